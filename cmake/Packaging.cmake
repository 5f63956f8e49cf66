# Release packages, made by `cpack` from the install rules' components:
#
#   Runtime      the shared library with its SONAME link, or the DLL
#   Development  the headers, the link libraries, the module definition file
#   Config       the CMake package and the pkg-config files
#
# A Windows build packs nkKivo-<version>-win32.zip (win64 for a 64-bit build)
# from Runtime and Development with the README and the licence at its top,
# and expat for C++ hosts with EXPAT.txt, which names expat's release and
# carries its licence (cmake/VendoredExpat.cmake).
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
    set(CPACK_PACKAGE_CONTACT "nkKivo maintainers" CACHE STRING
        "Maintainer field of the Debian packages: name <address>")
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL Runtime Development Config)
    set(CPACK_COMPONENT_DEVELOPMENT_GROUP dev)
    set(CPACK_COMPONENT_CONFIG_GROUP dev)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${nkkivo_runtime_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
    # The first line of each package's description is the summary above.
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
        "nkKivo parses XML with expat into an in-memory tree of tags that a host\nreads, edits, moves, clones and destroys through 24 C functions.\nThis package holds the shared library.")
    # dpkg-shlibdeps names libc and the C++ runtime from the symbols used. It
    # would accept any expat with those symbols, but the library relies on the
    # entity-expansion limits of the expat it was built against.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libexpat1 (>= ${EXPAT_VERSION_STRING})")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)

    set(CPACK_DEBIAN_DEV_PACKAGE_NAME libnkkivo-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEV_DESCRIPTION
        "The development files of nkKivo: the C header nkKivo.h, the C++ layer\nnkKivo.hpp, the link to the shared library, the CMake package nkKivo and\nthe pkg-config files nkKivo.pc and nkKivo-cxx.pc.")
    set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
        "${nkkivo_runtime_package} (= ${PROJECT_VERSION}), libexpat1-dev")

    # Debian keeps each package's licence as /usr/share/doc/<package>/copyright.
    install(FILES LICENSE RENAME copyright COMPONENT Runtime EXCLUDE_FROM_ALL
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${nkkivo_runtime_package})
    install(FILES LICENSE RENAME copyright COMPONENT Development EXCLUDE_FROM_ALL
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_DEV_PACKAGE_NAME})
endif()

include(CPack)
