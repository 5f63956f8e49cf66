# Configures the project as a user does, in scratch folders, and checks what
# such a build gets: optimised code unless another type is asked for, and
# warnings that do not stop it; and that a build embedding expat from its
# release tarball refuses a tarball it cannot vouch for.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -DGENERATOR=<name>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -P configure_defaults.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER)

# configure_project(<build> <result var> <output var> <arguments>...): the
# project configured into a fresh <build> as a user would, without tests,
# examples or install rules.
function(configure_project build result_var output_var)
    file(REMOVE_RECURSE "${build}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
                "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                -DNKKIVO_BUILD_TESTS=OFF -DNKKIVO_BUILD_EXAMPLES=OFF -DNKKIVO_INSTALL=OFF
                ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(${result_var} "${result}" PARENT_SCOPE)
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

# label | arguments | CMAKE_BUILD_TYPE | NKKIVO_WARNINGS_AS_ERRORS
set(cases
    "no options||Release|OFF"
    "a build type chosen|-DCMAKE_BUILD_TYPE=Debug|Debug|OFF")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 label)
    list(GET fields 1 arguments)
    list(GET fields 2 expected_type)
    list(GET fields 3 expected_werror)
    string(MAKE_C_IDENTIFIER "${label}" folder)
    set(build "${WORK_DIR}/${folder}")
    configure_project("${build}" result output ${arguments})
    if(NOT result EQUAL 0)
        message(SEND_ERROR "[${label}] configure failed:\n${output}")
        continue()
    endif()
    file(STRINGS "${build}/CMakeCache.txt" type REGEX "^CMAKE_BUILD_TYPE:")
    file(STRINGS "${build}/CMakeCache.txt" werror REGEX "^NKKIVO_WARNINGS_AS_ERRORS:")
    if(NOT type MATCHES "=${expected_type}$")
        message(SEND_ERROR "[${label}] expected build type ${expected_type}, got: ${type}")
    endif()
    if(NOT werror MATCHES "=${expected_werror}$")
        message(SEND_ERROR "[${label}] expected warnings as errors ${expected_werror}, got: ${werror}")
    endif()
    file(REMOVE_RECURSE "${build}")
endforeach()

# A build that embeds expat from its release tarball must stop, saying why,
# rather than build from a tarball it cannot vouch for: one that is absent,
# one with no checksum list beside it, or one whose SHA-256 differs from its
# listed sum.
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
    configure_project("${WORK_DIR}/build-${folder}" result output
                      -DNKKIVO_VENDORED_EXPAT=ON "-DNKKIVO_EXPAT_TARBALL=${tarball}")
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    if(result EQUAL 0)
        message(SEND_ERROR "[${label}] the configure succeeded")
    elseif(NOT flat MATCHES "${expected}")
        message(SEND_ERROR "[${label}] the configure failed without saying '${expected}':\n${output}")
    endif()
endforeach()
