# Release packages, made by `cpack` from the install rules' components:
#
#   Runtime      the shared library with its SONAME link, or the DLL
#   Development  the headers, the link libraries, the module definition file
#   Config       the CMake package and the pkg-config files
#
# A Windows build packs nkKivo-<version>-win32.zip (win64 for a 64-bit build)
# from Runtime and Development (both DLLs, nkKivo and its companion
# nkKivoCheck, with their headers and import libraries) with the README and
# the licence at its top, and EXPAT.txt, which names the expat release both
# DLLs hold and carries its licence (cmake/VendoredExpat.cmake).
# It leaves Config out: that package names the MinGW import library, which an
# MSVC build must not link. Any other build packs two Debian packages:
# libnkkivo<major> from Runtime and libnkkivo-dev from Development and Config.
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

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # Component install, all in one archive: the only way to choose which
    # components an archive holds.
    set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
    set(CPACK_COMPONENTS_ALL Runtime Development Documents)
    install(FILES README.md LICENSE DESTINATION . COMPONENT Documents EXCLUDE_FROM_ALL)
else()
    set(nkkivo_runtime_package libnkkivo${PROJECT_VERSION_MAJOR})
    # A rebuild by someone else names its own maintainer with
    # -DCPACK_DEBIAN_PACKAGE_MAINTAINER="name <address>".
    set(CPACK_PACKAGE_CONTACT "nkKivo maintainers <maintainers@nkkivo.org>")
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL Runtime Development Config)
    set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
    set(CPACK_COMPONENT_CONFIG_GROUP dev)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # The packaging's own revision of this release: the version reads
    # 1.0.0-1, as a package made apart from the upstream source does.
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(nkkivo_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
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
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
    # The shlibs file that tells packages linking the library what to depend
    # on; only the runtime package holds a shared object, so only it gets one.
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
    set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
    # The loader's cache is refreshed by dpkg's ldconfig trigger.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/shlibs.local
        CONTENT "libexpat 1 libexpat1 (>= ${EXPAT_VERSION_STRING})\n")
    install(FILES ${PROJECT_BINARY_DIR}/debian/shlibs.local DESTINATION /debian
        COMPONENT Runtime EXCLUDE_FROM_ALL)

    set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnkkivo-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_DESCRIPTION
        "The development files of nkKivo: the C headers nkKivo.h and nkKivoCheck.h,\nthe C++ layer nkKivo.hpp with its parts in nkKivo/, the links to the shared\nlibraries, the CMake package nkKivo and the pkg-config files nkKivo.pc,\nnkKivoCheck.pc and nkKivo-cxx.pc.")
    # The shared libraries keep expat to themselves: no header installed here
    # includes expat.h, so a consumer needs no expat development files.
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${nkkivo_runtime_package} (= ${nkkivo_deb_version})")

    # Debian keeps each package's licence as /usr/share/doc/<package>/copyright
    # and its history as changelog.Debian.gz there, compressed as Debian
    # wants it: at the highest level and without a name or time stamp, so
    # that the same source gives the same package. The newest entry must be
    # this version's, or the packages would describe another release.
    set(nkkivo_changelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nkkivo_changelog})
    file(STRINGS ${nkkivo_changelog} nkkivo_changelog_head LIMIT_COUNT 1)
    if(NOT nkkivo_changelog_head MATCHES "^nkkivo \\(${nkkivo_deb_version}\\) ")
        message(FATAL_ERROR "cmake/debian/changelog: the newest entry is not version "
            "${nkkivo_deb_version}: ${nkkivo_changelog_head}")
    endif()
    execute_process(COMMAND gzip -9n -c ${nkkivo_changelog}
        OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz
        RESULT_VARIABLE nkkivo_gzip_result)
    if(NOT nkkivo_gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress cmake/debian/changelog")
    endif()
    foreach(component_package IN ITEMS Runtime:${nkkivo_runtime_package}
                                       Development:${CPACK_DEBIAN_DEV_PACKAGE_NAME})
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
