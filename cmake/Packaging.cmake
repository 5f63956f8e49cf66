# Release packages, made by `cpack` from the install rules' components:
#
#   Runtime      the shared library with its SONAME link, or the DLL
#   Development  the headers, the link libraries, the module definition file
#   Config       the CMake package and the pkg-config files
#   Tools        kivo-dump, the example host, as a program (examples/)
#   Manual       its manual page, uncompressed (examples/)
#
# Every package carries the version cmake/PackageVersion.cmake gives: the
# release's own (1.0.0) only when built from the commit tagged v1.0.0 or from
# a source tarball, else one that names the commit and sorts before the
# release (1.0.0~git20270105.1a2b3c4); cpack stops if the source has moved
# on since the build was configured (cmake/PackageVersionCurrent.cmake).
#
# A Windows build packs nkKivo-<version>-win32.zip (win64 for a 64-bit build)
# from Runtime and Development (both DLLs, nkKivo and its companion
# nkKivoCheck, with their headers and import libraries) with the README and
# the licence at its top, and EXPAT.txt, which names the expat release both
# DLLs hold and carries its licence (cmake/VendoredExpat.cmake).
# It leaves Config out: that package names the MinGW import library, which an
# MSVC build must not link, and Tools and Manual: the zip is what a host
# builds against, the library alone; `cmake --install` puts kivo-dump.exe
# beside the DLLs for whoever wants the tool. Any other build packs two
# Debian packages:
# libnkkivo<major> from Runtime and libnkkivo-dev from Development and Config,
# and, when the examples are built, a third, nkkivo-tools, from Tools with
# kivo-dump's manual page compressed (Manual's uncompressed copy stays out).
# Configure it with -DCMAKE_INSTALL_PREFIX=/usr so that GNUInstallDirs
# chooses Debian's multiarch library folder.
#
# Files only a package carries are installed with EXCLUDE_FROM_ALL: cpack asks
# for each component by name, a plain `cmake --install` never puts them in.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${PROJECT_NAME})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_SOURCE_GENERATOR "")

include(${CMAKE_CURRENT_LIST_DIR}/PackageVersion.cmake)
nkkivo_package_version(${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} nkkivo_package)
if(nkkivo_package_ERROR)
    # The build itself needs no version of the packages; cpack refuses them.
    message(WARNING "cpack will make no package: ${nkkivo_package_ERROR}")
endif()
set(CPACK_PACKAGE_VERSION ${nkkivo_package_VERSION})
set(CPACK_NKKIVO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_NKKIVO_RELEASE ${PROJECT_VERSION})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageVersionCurrent.cmake)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # Component install, all in one archive: the only way to choose which
    # components an archive holds.
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENTS_ALL Runtime Development Documents)
    install(FILES README.md LICENSE DESTINATION . COMPONENT Documents EXCLUDE_FROM_ALL)
else()
    # Compresses `source` into `output` as Debian wants its documents: at the
    # highest level and without a name or time stamp, so that the same source
    # gives the same package.
    function(nkkivo_gzip_for_debian source output)
        execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${output} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "gzip could not compress ${source}")
        endif()
    endfunction()

    set(nkkivo_runtime_package libnkkivo${PROJECT_VERSION_MAJOR})
    # A rebuild by someone else names its own maintainer with
    # -DCPACK_DEBIAN_PACKAGE_MAINTAINER="name <address>".
    set(CPACK_PACKAGE_CONTACT "nkKivo maintainers <maintainers@nkkivo.org>")
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL Runtime Development Config)
    if(TARGET kivo-dump)
        list(APPEND CPACK_COMPONENTS_ALL Tools)
    endif()
    set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
    set(CPACK_COMPONENT_CONFIG_GROUP dev)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # The packaging's own revision of this release: the version reads
    # 1.0.0-1 (1.0.0~git20270105.1a2b3c4-1 for another commit), as a package
    # made apart from the upstream source does.
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(nkkivo_deb_version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
    set(nkkivo_release_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
    # Debian ships libraries without their symbol tables.
    set(CPACK_STRIP_FILES ON)

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${nkkivo_runtime_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    # The first line of each package's description is the summary above.
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
        "nkKivo parses XML with expat into an in-memory tree of tags that a host\nreads, edits, moves, clones and destroys through 24 C functions.\nThis package holds the shared library and its companion nkKivoCheck,\nwhich says where and why a text is refused.")
    # dpkg-shlibdeps names libc, the C++ runtime and expat from the symbols
    # used. From its symbols it would accept an expat older than the library
    # relies on for its entity-expansion limits, so a debian/shlibs.local,
    # which dpkg-shlibdeps reads before any symbols file, gives expat the
    # floor of the one built against: a single libexpat1 in Depends. CPack
    # runs dpkg-shlibdeps in the component's staging folder and removes
    # debian/ from it before packing, so the file never reaches the package.
    # The same file maps the two libraries to exactly this build of the
    # runtime package, for kivo-dump: the tool is built and tested with it.
    # dpkg-shlibdeps finds them in the build folder, as the runtime package
    # is not installed while the packages are made.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
    # The shlibs file that tells packages linking the library what to depend
    # on; only the runtime package holds a shared object, so only it gets one.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The loader's cache is refreshed by dpkg's ldconfig trigger.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/shlibs.local
        CONTENT "libexpat 1 libexpat1 (>= ${EXPAT_VERSION_STRING})
libnkKivo ${PROJECT_VERSION_MAJOR} ${nkkivo_runtime_package} (= ${nkkivo_deb_version})
libnkKivoCheck ${PROJECT_VERSION_MAJOR} ${nkkivo_runtime_package} (= ${nkkivo_deb_version})\n")
    install(FILES ${PROJECT_BINARY_DIR}/debian/shlibs.local DESTINATION /debian
        COMPONENT Runtime EXCLUDE_FROM_ALL)

    set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnkkivo-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_DESCRIPTION
        "The development files of nkKivo: the C headers nkKivo.h and nkKivoCheck.h,\nthe C++ layer nkKivo.hpp with its parts in nkKivo/, the links to the shared\nlibraries, the CMake package nkKivo and the pkg-config files nkKivo.pc,\nnkKivoCheck.pc and nkKivo-cxx.pc.")
    # The shared libraries keep expat to themselves: no header installed here
    # includes expat.h, so a consumer needs no expat development files.
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${nkkivo_runtime_package} (= ${nkkivo_deb_version})")

    if(TARGET kivo-dump)
        set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME nkkivo-tools)
        set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION text)
        set(CPACK_DEBIAN_TOOLS_DESCRIPTION
            "kivo-dump parses XML files, or standard input, with nkKivo and prints each\ntree as an outline, one tag per line with its attributes and value; with\n--records it prints each record of a large document as soon as it ends.\nIt reports where and why a document is refused, and with --stats how\nfast it parsed. This package holds the program and its manual page.")
        # Depends from the symbols used, as for the runtime package; the
        # shlibs.local above names the runtime package at this very version.
        set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
        if(CMAKE_LIBRARY_OUTPUT_DIRECTORY)
            set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
        else()
            set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
        endif()
        install(FILES ${PROJECT_BINARY_DIR}/debian/shlibs.local DESTINATION /debian
            COMPONENT Tools EXCLUDE_FROM_ALL)
        # Debian wants manual pages compressed, as the changelog below.
        set(nkkivo_manual ${PROJECT_SOURCE_DIR}/examples/kivo-dump.1)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nkkivo_manual})
        nkkivo_gzip_for_debian(${nkkivo_manual} ${PROJECT_BINARY_DIR}/debian/kivo-dump.1.gz)
        install(FILES ${PROJECT_BINARY_DIR}/debian/kivo-dump.1.gz COMPONENT Tools
            EXCLUDE_FROM_ALL DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()

    # Debian keeps each package's licence as /usr/share/doc/<package>/copyright
    # and its history as changelog.Debian.gz there, compressed as Debian
    # wants it. The newest entry must be
    # this release's, or the packages would describe another release; a
    # snapshot's packages get an entry of their own above it, which says
    # which commit they come from.
    set(nkkivo_changelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nkkivo_changelog})
    file(STRINGS ${nkkivo_changelog} nkkivo_changelog_head LIMIT_COUNT 1)
    if(NOT nkkivo_changelog_head MATCHES "^nkkivo \\(${nkkivo_release_deb_version}\\) ")
        message(FATAL_ERROR "cmake/debian/changelog: the newest entry is not version "
            "${nkkivo_release_deb_version}: ${nkkivo_changelog_head}")
    endif()
    if(nkkivo_package_COMMIT)
        if(CPACK_DEBIAN_PACKAGE_MAINTAINER)
            set(nkkivo_snapshot_maintainer ${CPACK_DEBIAN_PACKAGE_MAINTAINER})
        else()
            set(nkkivo_snapshot_maintainer ${CPACK_PACKAGE_CONTACT})
        endif()
        file(READ ${nkkivo_changelog} nkkivo_release_entries)
        file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog CONTENT
"nkkivo (${nkkivo_deb_version}) UNRELEASED; urgency=medium

  * A snapshot, built from commit ${nkkivo_package_COMMIT}, not from the ${PROJECT_VERSION} release.

 -- ${nkkivo_snapshot_maintainer}  ${nkkivo_package_DATE}

${nkkivo_release_entries}")
        set(nkkivo_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
    endif()
    nkkivo_gzip_for_debian(${nkkivo_changelog} ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz)
    set(nkkivo_component_packages Runtime:${nkkivo_runtime_package}
                                  Development:${CPACK_DEBIAN_DEV_PACKAGE_NAME})
    if(TARGET kivo-dump)
        list(APPEND nkkivo_component_packages Tools:${CPACK_DEBIAN_TOOLS_PACKAGE_NAME})
    endif()
    foreach(component_package IN LISTS nkkivo_component_packages)
        string(REPLACE ":" ";" component_package ${component_package})
        list(GET component_package 0 component)
        list(GET component_package 1 package)
        install(FILES LICENSE RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
        install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz COMPONENT ${component}
            EXCLUDE_FROM_ALL DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package})
    endforeach()
endif()

include(CPack)
