# Builds expat from the upstream release kept in third_party/expat/ instead
# of taking the system's, and provides it as the imported target EXPAT::EXPAT
# (a static archive) with EXPAT_VERSION_STRING, as find_package(EXPAT) would.
#
# The Windows DLL always embeds expat built this way: no distribution's
# expat is at hand there, and the release must carry expat's current
# security fixes. A Linux build may use it too (NKKIVO_VENDORED_EXPAT=ON),
# so that the whole suite runs natively against the very expat the DLL holds.
#
# The release's files the build reads sit in the repository, their code
# unchanged, so a clone builds its releases alone; third_party/expat/RELEASE
# names the version and the SHA-256 of the tarball they came from, and
# third_party/expat/update.sh replaces them from a newer one. The release is built at configure time,
# once per release, with the same compilers, toolchain file and sanitizer
# flags as this project, into <build>/vendored-expat.

set(nkkivo_expat_release_file ${PROJECT_SOURCE_DIR}/third_party/expat/RELEASE)
set(NKKIVO_EXPAT_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/expat/release"
    CACHE PATH "The expat release source folder that a vendored-expat build uses")

set(nkkivo_expat_root ${PROJECT_BINARY_DIR}/vendored-expat)

# The release's identity for the build stamp and the release zip: what
# third_party/expat/RELEASE says of the repository's own copy, which must be
# the version its expat.h declares; for another folder, its version alone.
function(nkkivo_check_expat_source out_version out_origin)
    set(source "${NKKIVO_EXPAT_SOURCE_DIR}")
    if(NOT EXISTS "${source}/lib/expat.h" OR NOT EXISTS "${source}/COPYING"
       OR NOT EXISTS "${source}/CMakeLists.txt")
        message(FATAL_ERROR
            "This build embeds expat built from its upstream release, and "
            "${source} does not hold one (lib/expat.h, COPYING and CMakeLists.txt). "
            "Restore third_party/expat/ from the repository, or pass "
            "-DNKKIVO_EXPAT_SOURCE_DIR=<an unpacked expat release>.")
    endif()
    nkkivo_read_expat_version("${source}/lib/expat.h" version)
    get_filename_component(source "${source}" REALPATH)
    get_filename_component(own "${PROJECT_SOURCE_DIR}/third_party/expat/release" REALPATH)
    if(source STREQUAL own)
        file(STRINGS ${nkkivo_expat_release_file} release_lines)
        set(listed "")
        set(tarball "")
        set(sha256 "")
        foreach(line IN LISTS release_lines)
            if(line MATCHES "^version (.+)$")
                set(listed ${CMAKE_MATCH_1})
            elseif(line MATCHES "^tarball (.+)$")
                set(tarball ${CMAKE_MATCH_1})
            elseif(line MATCHES "^sha256 ([0-9a-f]+)$")
                set(sha256 ${CMAKE_MATCH_1})
            endif()
        endforeach()
        if(NOT listed STREQUAL version)
            message(FATAL_ERROR "third_party/expat/RELEASE names expat ${listed}, but "
                "release/lib/expat.h is ${version}: rerun third_party/expat/update.sh")
        endif()
        set(origin "the upstream release ${tarball} (SHA-256 ${sha256})")
    else()
        set(origin "the expat ${version} source folder ${NKKIVO_EXPAT_SOURCE_DIR}")
    endif()
    set(${out_version} ${version} PARENT_SCOPE)
    set(${out_origin} "${origin}" PARENT_SCOPE)
endfunction()

# nkkivo_build_expat(<source> <identity> <kind> <shared>): configures, builds
# and installs expat into ${nkkivo_expat_root}/<kind>, unless the same release
# was already built there with the same settings.
function(nkkivo_build_expat source identity kind shared)
    set(build ${nkkivo_expat_root}/build-${kind})
    set(prefix ${nkkivo_expat_root}/${kind})
    set(c_flags "${CMAKE_C_FLAGS}")
    set(link_flags "")
    if(NKKIVO_SANITIZE)
        string(APPEND c_flags " -fsanitize=address,undefined -fno-sanitize-recover=all"
                              " -fno-omit-frame-pointer")
        set(link_flags "-fsanitize=address,undefined")
    elseif(NKKIVO_TSAN)
        string(APPEND c_flags " -fsanitize=thread -fno-omit-frame-pointer")
        set(link_flags "-fsanitize=thread")
    elseif(NKKIVO_FUZZ)
        string(APPEND c_flags " -fsanitize=address,undefined -fno-omit-frame-pointer")
        set(link_flags "-fsanitize=address,undefined")
    endif()
    if(MINGW AND shared)
        # Released DLLs carry no symbol tables; and like nkKivo.dll, this one
        # needs no DLL of the compiler's beside it.
        string(APPEND link_flags " -s -static")
    endif()
    set(settings
        -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        "-DCMAKE_C_FLAGS=${c_flags}"
        "-DCMAKE_SHARED_LINKER_FLAGS=${link_flags}"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_INSTALL_PREFIX=${prefix}
        -DCMAKE_INSTALL_LIBDIR=lib
        -DEXPAT_SHARED_LIBS=${shared}
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF
        -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF -DEXPAT_BUILD_FUZZERS=OFF)
    if(CMAKE_TOOLCHAIN_FILE)
        list(APPEND settings "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}")
    endif()
    string(SHA256 stamp "${identity};${source};${settings}")
    if(EXISTS ${prefix}/stamp AND EXISTS ${prefix}/include/expat.h)
        file(READ ${prefix}/stamp built)
        if(built STREQUAL stamp)
            return()
        endif()
    endif()
    message(STATUS "Building expat (${kind}) from ${source}")
    file(REMOVE_RECURSE ${build} ${prefix})
    # The repository keeps only the release's files the build reads, but
    # expat's build copies its change log to install beside the library: it
    # builds from a copy that has one, empty where the folder has none.
    set(staged ${nkkivo_expat_root}/source-${kind})
    file(REMOVE_RECURSE ${staged})
    file(COPY ${source}/ DESTINATION ${staged})
    if(NOT EXISTS ${staged}/Changes)
        file(WRITE ${staged}/Changes "")
    endif()
    foreach(step IN ITEMS configure build install)
        if(step STREQUAL "configure")
            set(command ${CMAKE_COMMAND} -S ${staged} -B ${build} -G ${CMAKE_GENERATOR} ${settings})
        elseif(step STREQUAL "build")
            set(command ${CMAKE_COMMAND} --build ${build} -j2)
        else()
            set(command ${CMAKE_COMMAND} --install ${build})
        endif()
        execute_process(COMMAND ${command} RESULT_VARIABLE status
            OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "expat's ${step} step (${kind}) failed:\n${output}")
        endif()
    endforeach()
    file(WRITE ${prefix}/stamp "${stamp}")
endfunction()

function(nkkivo_read_expat_version header out)
    file(STRINGS ${header} lines REGEX "# *define XML_(MAJOR|MINOR|MICRO)_VERSION ")
    set(version "")
    foreach(part IN ITEMS MAJOR MINOR MICRO)
        string(REGEX MATCH "XML_${part}_VERSION ([0-9]+)" found "${lines}")
        list(APPEND version ${CMAKE_MATCH_1})
    endforeach()
    list(JOIN version . version)
    set(${out} ${version} PARENT_SCOPE)
endfunction()

nkkivo_check_expat_source(nkkivo_expat_version nkkivo_expat_origin)
nkkivo_build_expat(${NKKIVO_EXPAT_SOURCE_DIR} "${nkkivo_expat_origin}" static OFF)
set(NKKIVO_EXPAT_STATIC_PREFIX ${nkkivo_expat_root}/static)
nkkivo_read_expat_version(${NKKIVO_EXPAT_STATIC_PREFIX}/include/expat.h EXPAT_VERSION_STRING)
message(STATUS "Using expat ${EXPAT_VERSION_STRING} built from ${nkkivo_expat_origin}")

add_library(EXPAT::EXPAT STATIC IMPORTED)
set_target_properties(EXPAT::EXPAT PROPERTIES
    IMPORTED_LOCATION ${NKKIVO_EXPAT_STATIC_PREFIX}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}expat${CMAKE_STATIC_LIBRARY_SUFFIX}
    INTERFACE_INCLUDE_DIRECTORIES ${NKKIVO_EXPAT_STATIC_PREFIX}/include)
if(WIN32)
    # Without it expat.h would declare expat's functions as imports from a DLL.
    set_property(TARGET EXPAT::EXPAT PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${nkkivo_expat_release_file} ${NKKIVO_EXPAT_SOURCE_DIR}/lib/expat.h)

# The release zip's EXPAT.txt: the expat release nkKivo.dll and
# nkKivoCheck.dll hold, with expat's licence, which they carry with it.
function(nkkivo_install_vendored_expat)
    file(READ ${NKKIVO_EXPAT_SOURCE_DIR}/COPYING licence)
    file(CONFIGURE OUTPUT ${nkkivo_expat_root}/EXPAT.txt CONTENT [[
expat @EXPAT_VERSION_STRING@

bin/nkKivo.dll and bin/nkKivoCheck.dll hold expat @EXPAT_VERSION_STRING@, linked in
statically, built from @nkkivo_expat_origin@.

expat's licence:

@licence@]] @ONLY)
    install(FILES ${nkkivo_expat_root}/EXPAT.txt DESTINATION . COMPONENT Documents EXCLUDE_FROM_ALL)
endfunction()
