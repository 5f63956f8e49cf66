# Configures the project as a user does, in scratch folders, and checks what
# such a build gets: optimised code unless another type is asked for,
# warnings that do not stop it, and shared libraries (only a project that
# builds nkKivo inside its own gets archives: ci/consumer.sh); that a build embedding expat refuses a folder
# holding no expat release; and that the script replacing that release
# refuses a tarball it cannot vouch for.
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

# label | arguments | CMAKE_BUILD_TYPE | NKKIVO_WARNINGS_AS_ERRORS | NKKIVO_BUILD_STATIC
set(cases
    "no options||Release|OFF|OFF"
    "a build type chosen|-DCMAKE_BUILD_TYPE=Debug|Debug|OFF|OFF"
    "static asked for|-DNKKIVO_BUILD_STATIC=ON|Release|OFF|ON")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 label)
    list(GET fields 1 arguments)
    list(GET fields 2 expected_type)
    list(GET fields 3 expected_werror)
    list(GET fields 4 expected_static)
    string(MAKE_C_IDENTIFIER "${label}" folder)
    set(build "${WORK_DIR}/${folder}")
    configure_project("${build}" result output ${arguments})
    if(NOT result EQUAL 0)
        message(SEND_ERROR "[${label}] configure failed:\n${output}")
        continue()
    endif()
    file(STRINGS "${build}/CMakeCache.txt" type REGEX "^CMAKE_BUILD_TYPE:")
    file(STRINGS "${build}/CMakeCache.txt" werror REGEX "^NKKIVO_WARNINGS_AS_ERRORS:")
    file(STRINGS "${build}/CMakeCache.txt" static REGEX "^NKKIVO_BUILD_STATIC:")
    if(NOT type MATCHES "=${expected_type}$")
        message(SEND_ERROR "[${label}] expected build type ${expected_type}, got: ${type}")
    endif()
    if(NOT werror MATCHES "=${expected_werror}$")
        message(SEND_ERROR "[${label}] expected warnings as errors ${expected_werror}, got: ${werror}")
    endif()
    if(NOT static MATCHES "=${expected_static}$")
        message(SEND_ERROR "[${label}] expected static archives ${expected_static}, got: ${static}")
    endif()
    file(REMOVE_RECURSE "${build}")
endforeach()

# A build that embeds expat from its release must stop, saying why, rather
# than build from a folder that holds no expat release: one that is absent,
# or one without expat's sources.
file(WRITE "${WORK_DIR}/not-expat/README" "not an expat release")

# label | source folder | what the refusal must say
set(cases
    "absent|${WORK_DIR}/absent|does not hold one"
    "no sources|${WORK_DIR}/not-expat|does not hold one")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 label)
    list(GET fields 1 source)
    list(GET fields 2 expected)
    string(MAKE_C_IDENTIFIER "${label}" folder)
    configure_project("${WORK_DIR}/build-${folder}" result output
                      -DNKKIVO_VENDORED_EXPAT=ON "-DNKKIVO_EXPAT_SOURCE_DIR=${source}")
    string(REGEX REPLACE "[ \n]+" " " flat "${output}")
    if(result EQUAL 0)
        message(SEND_ERROR "[${label}] the configure succeeded")
    elseif(NOT flat MATCHES "${expected}")
        message(SEND_ERROR "[${label}] the configure failed without saying '${expected}':\n${output}")
    endif()
endforeach()

# The script that replaces the release must refuse a tarball it cannot vouch
# for before it touches the repository's copy: one whose SHA-256 is not the
# one given, one given no proper SHA-256, and one that holds no expat release.
set(update "${SOURCE_DIR}/third_party/expat/update.sh")
set(stranger "${WORK_DIR}/stranger/expat-9.9.9.tar.gz")
file(WRITE "${WORK_DIR}/stranger/payload/README" "not an expat release")
file(ARCHIVE_CREATE OUTPUT "${stranger}" PATHS "${WORK_DIR}/stranger/payload"
     FORMAT gnutar COMPRESSION GZip)
file(SHA256 "${stranger}" stranger_sum)
file(SHA256 "${SOURCE_DIR}/third_party/expat/RELEASE" release_before)

# label | tarball | SHA-256 given | what the refusal must say
set(cases
    "checksum differs|${stranger}|0000000000000000000000000000000000000000000000000000000000000000|refusing it"
    "no checksum|${stranger}|abc|is not a SHA-256"
    "absent tarball|${WORK_DIR}/absent.tar.gz|${stranger_sum}|does not exist"
    "no expat inside|${stranger}|${stranger_sum}|does not hold one expat source folder")

foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 label)
    list(GET fields 1 tarball)
    list(GET fields 2 sum)
    list(GET fields 3 expected)
    execute_process(COMMAND bash "${update}" "${tarball}" "${sum}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(result EQUAL 0)
        message(SEND_ERROR "[update: ${label}] the script accepted the tarball")
    elseif(NOT output MATCHES "${expected}")
        message(SEND_ERROR "[update: ${label}] the script failed without saying '${expected}':\n${output}")
    endif()
endforeach()
file(SHA256 "${SOURCE_DIR}/third_party/expat/RELEASE" release_after)
if(NOT release_after STREQUAL release_before
   OR NOT EXISTS "${SOURCE_DIR}/third_party/expat/release/lib/expat.h")
    message(SEND_ERROR "a refused update changed third_party/expat/")
endif()
