# A build that embeds expat from its release tarball must stop, saying why,
# rather than build from a tarball it cannot vouch for: one that is absent,
# one with no checksum list beside it, or one whose SHA-256 differs from its
# listed sum.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -DGENERATOR=<name>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -P vendored_expat_refusals.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER)

file(REMOVE_RECURSE "${WORK_DIR}")
set(unlisted "${WORK_DIR}/unlisted/expat-9.9.9.tar.gz")
set(tampered "${WORK_DIR}/tampered/expat-9.9.9.tar.gz")
file(WRITE "${unlisted}" "not an expat release")
file(WRITE "${tampered}" "not an expat release either")
file(WRITE "${WORK_DIR}/tampered/SHA256SUMS"
     "0000000000000000000000000000000000000000000000000000000000000000  expat-9.9.9.tar.gz\n")

# label | tarball | what the refusal must say
set(cases
    "absent|${WORK_DIR}/absent/expat-9.9.9.tar.gz|Pass -DNKKIVO_EXPAT_TARBALL="
    "no checksum list|${unlisted}|No SHA256SUMS beside"
    "checksum differs|${tampered}|refusing to build from it")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 label)
    list(GET fields 1 tarball)
    list(GET fields 2 expected)
    string(MAKE_C_IDENTIFIER "${label}" folder)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build-${folder}" -G "${GENERATOR}"
                "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                -DNKKIVO_BUILD_TESTS=OFF -DNKKIVO_BUILD_EXAMPLES=OFF -DNKKIVO_INSTALL=OFF
                -DNKKIVO_VENDORED_EXPAT=ON "-DNKKIVO_EXPAT_TARBALL=${tarball}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    if(result EQUAL 0)
        message(SEND_ERROR "[${label}] the configure succeeded")
    elseif(NOT flat MATCHES "${expected}")
        message(SEND_ERROR "[${label}] the configure failed without saying '${expected}':\n${output}")
    endif()
endforeach()
