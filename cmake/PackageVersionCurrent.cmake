# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE). The packages'
# version is worked out when the build is configured; a commit, a tag or an
# edit since then would have cpack label the source it packs with another
# commit's version, so it stops and asks for the build to be configured
# again, which works the version out anew. Where git cannot say which
# commit the source is, it makes no package at all.
include(${CMAKE_CURRENT_LIST_DIR}/PackageVersion.cmake)
nkkivo_package_version(${CPACK_NKKIVO_SOURCE_DIR} ${CPACK_NKKIVO_RELEASE} current)
if(current_ERROR)
    message(FATAL_ERROR "No package is made: the packages' version names the commit they are "
        "built from, and ${current_ERROR}")
endif()
if(NOT current_VERSION STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "This build was configured to make packages of version "
        "${CPACK_PACKAGE_VERSION}, but its source is now version ${current_VERSION}: "
        "configure the build again (cmake <build folder>), then run cpack.")
endif()
