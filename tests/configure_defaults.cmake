# Configures the project as a user does, in scratch folders, and checks what
# such a build gets: optimised code unless another type is asked for, and
# warnings that do not stop it.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<dir> -DGENERATOR=<name>
#         -DC_COMPILER=<cc> -DCXX_COMPILER=<c++> -P configure_defaults.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER)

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
    file(REMOVE_RECURSE "${build}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${build}" -G "${GENERATOR}"
                "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
                -DNKKIVO_BUILD_TESTS=OFF -DNKKIVO_BUILD_EXAMPLES=OFF -DNKKIVO_INSTALL=OFF
                ${arguments}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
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
