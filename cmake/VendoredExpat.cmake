# Builds expat from an upstream release tarball instead of taking the
# system's, and provides it as the imported target EXPAT::EXPAT (a static
# archive) with EXPAT_VERSION_STRING, as find_package(EXPAT) would.
#
# The Windows DLL always embeds expat built this way: no distribution's
# expat is at hand there, and the release must carry expat's current
# security fixes. A Linux build may use it too (NKKIVO_VENDORED_EXPAT=ON),
# so that the whole suite runs natively against the very expat the DLL holds.
#
# The tarball's SHA-256 must match its line in the SHA256SUMS file beside it.
# The release is unpacked and built at configure time, once per tarball, with
# the same compilers, toolchain file and sanitizer flags as this project, into
# <build>/vendored-expat. On Windows a shared build (libexpat-1.dll with its
# import libraries for mingw-w64 and MSVC) is made as well: the C++ layer runs
# expat itself, and the release zip hands that DLL to C++ hosts.

set(NKKIVO_EXPAT_TARBALL "${PROJECT_SOURCE_DIR}/../shared/vendor/expat-2.8.3.tar.gz"
    CACHE FILEPATH "The upstream expat release tarball that a vendored-expat build uses")

set(nkkivo_expat_root ${PROJECT_BINARY_DIR}/vendored-expat)

function(nkkivo_verify_expat_tarball out_hash)
    if(NOT EXISTS "${NKKIVO_EXPAT_TARBALL}")
        message(FATAL_ERROR
            "This build embeds expat built from its upstream release, and the tarball "
            "${NKKIVO_EXPAT_TARBALL} does not exist. Pass "
            "-DNKKIVO_EXPAT_TARBALL=<path to expat-2.8.3.tar.gz>, with the SHA256SUMS file "
            "that lists it in the same folder.")
    endif()
    get_filename_component(folder "${NKKIVO_EXPAT_TARBALL}" DIRECTORY)
    get_filename_component(name "${NKKIVO_EXPAT_TARBALL}" NAME)
    if(NOT EXISTS "${folder}/SHA256SUMS")
        message(FATAL_ERROR "No SHA256SUMS beside ${NKKIVO_EXPAT_TARBALL} to check it against")
    endif()
    file(STRINGS "${folder}/SHA256SUMS" listed REGEX "^[0-9a-fA-F]+ [ *]${name}$")
    list(LENGTH listed count)
    if(NOT count EQUAL 1)
        message(FATAL_ERROR "${folder}/SHA256SUMS lists ${name} ${count} times, not once")
    endif()
    string(REGEX MATCH "^[0-9a-fA-F]+" expected "${listed}")
    string(TOLOWER "${expected}" expected)
    file(SHA256 "${NKKIVO_EXPAT_TARBALL}" actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${NKKIVO_EXPAT_TARBALL} has SHA-256 ${actual}, "
            "but SHA256SUMS says ${expected}: refusing to build from it")
    endif()
    set(${out_hash} ${actual} PARENT_SCOPE)
endfunction()

# The unpacked release's source folder: the tarball holds one top folder.
function(nkkivo_unpack_expat hash out_source)
    set(unpacked ${nkkivo_expat_root}/source-${hash})
    if(NOT EXISTS ${unpacked}/.complete)
        file(REMOVE_RECURSE ${unpacked})
        file(ARCHIVE_EXTRACT INPUT "${NKKIVO_EXPAT_TARBALL}" DESTINATION ${unpacked})
        file(TOUCH ${unpacked}/.complete)
    endif()
    file(GLOB top LIST_DIRECTORIES true ${unpacked}/*)
    list(FILTER top EXCLUDE REGEX "/\\.complete$")
    list(LENGTH top count)
    if(NOT count EQUAL 1 OR NOT EXISTS "${top}/lib/expat.h")
        message(FATAL_ERROR "${NKKIVO_EXPAT_TARBALL} does not hold one expat source folder")
    endif()
    set(${out_source} ${top} PARENT_SCOPE)
endfunction()

# nkkivo_build_expat(<source> <hash> <kind> <shared>): configures, builds and
# installs expat into ${nkkivo_expat_root}/<kind>, unless the same tarball
# was already built there with the same settings.
function(nkkivo_build_expat source hash kind shared)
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
    string(SHA256 stamp "${hash};${settings}")
    if(EXISTS ${prefix}/stamp AND EXISTS ${prefix}/include/expat.h)
        file(READ ${prefix}/stamp built)
        if(built STREQUAL stamp)
            return()
        endif()
    endif()
    message(STATUS "Building expat (${kind}) from ${NKKIVO_EXPAT_TARBALL}")
    file(REMOVE_RECURSE ${build} ${prefix})
    foreach(step IN ITEMS configure build install)
        if(step STREQUAL "configure")
            set(command ${CMAKE_COMMAND} -S ${source} -B ${build} -G ${CMAKE_GENERATOR} ${settings})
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

nkkivo_verify_expat_tarball(nkkivo_expat_hash)
nkkivo_unpack_expat(${nkkivo_expat_hash} NKKIVO_EXPAT_SOURCE_DIR)
nkkivo_build_expat(${NKKIVO_EXPAT_SOURCE_DIR} ${nkkivo_expat_hash} static OFF)
set(NKKIVO_EXPAT_STATIC_PREFIX ${nkkivo_expat_root}/static)
nkkivo_read_expat_version(${NKKIVO_EXPAT_STATIC_PREFIX}/include/expat.h EXPAT_VERSION_STRING)
message(STATUS "Using expat ${EXPAT_VERSION_STRING} built from ${NKKIVO_EXPAT_TARBALL}")

add_library(EXPAT::EXPAT STATIC IMPORTED)
set_target_properties(EXPAT::EXPAT PROPERTIES
    IMPORTED_LOCATION ${NKKIVO_EXPAT_STATIC_PREFIX}/lib/${CMAKE_STATIC_LIBRARY_PREFIX}expat${CMAKE_STATIC_LIBRARY_SUFFIX}
    INTERFACE_INCLUDE_DIRECTORIES ${NKKIVO_EXPAT_STATIC_PREFIX}/include)
if(WIN32)
    # Without it expat.h would declare expat's functions as imports from a DLL.
    set_property(TARGET EXPAT::EXPAT PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NKKIVO_EXPAT_TARBALL}")

if(WIN32)
    nkkivo_build_expat(${NKKIVO_EXPAT_SOURCE_DIR} ${nkkivo_expat_hash} shared ON)
    set(NKKIVO_EXPAT_SHARED_PREFIX ${nkkivo_expat_root}/shared)
endif()

# The release zip's expat for C++ hosts: libexpat-1.dll, its import libraries
# (libexpat.dll.a for mingw-w64; libexpat.lib for MSVC, which dlltool writes
# from expat's own module definition file, as for nkKivo.lib), its headers,
# and EXPAT.txt naming the release both DLLs hold, with expat's licence.
function(nkkivo_install_vendored_expat)
    set(prefix ${NKKIVO_EXPAT_SHARED_PREFIX})
    install(FILES ${prefix}/bin/libexpat-1.dll DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT Runtime EXCLUDE_FROM_ALL)
    install(FILES ${prefix}/include/expat.h ${prefix}/include/expat_external.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development EXCLUDE_FROM_ALL)
    install(FILES ${prefix}/lib/libexpat.dll.a DESTINATION ${CMAKE_INSTALL_LIBDIR}
        COMPONENT Development EXCLUDE_FROM_ALL)
    if(CMAKE_DLLTOOL)
        set(msvc_import_library ${nkkivo_expat_root}/libexpat.lib)
        add_custom_command(OUTPUT ${msvc_import_library}
            COMMAND ${CMAKE_DLLTOOL} -m ${nkkivo_dlltool_machine}
                    -d ${nkkivo_expat_root}/build-shared/lib/libexpat.def
                    -D libexpat-1.dll -l ${msvc_import_library}
            DEPENDS ${nkkivo_expat_root}/build-shared/lib/libexpat.def
            COMMENT "Writing the MSVC import library libexpat.lib")
        add_custom_target(nkkivo_expat_msvc_import_library ALL DEPENDS ${msvc_import_library})
        install(FILES ${msvc_import_library} DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Development EXCLUDE_FROM_ALL)
    endif()
    file(READ ${NKKIVO_EXPAT_SOURCE_DIR}/COPYING licence)
    get_filename_component(tarball_name "${NKKIVO_EXPAT_TARBALL}" NAME)
    file(CONFIGURE OUTPUT ${nkkivo_expat_root}/EXPAT.txt CONTENT [[
expat @EXPAT_VERSION_STRING@

bin/nkKivo.dll holds expat @EXPAT_VERSION_STRING@, linked in statically, built
from the upstream release @tarball_name@ (SHA-256 @nkkivo_expat_hash@).
bin/libexpat-1.dll is the same expat as a DLL of its own, for C++ hosts:
nkKivo.hpp runs expat itself to say where a refused document goes wrong.
Its headers are include/expat.h and include/expat_external.h, its import
libraries lib/libexpat.lib (MSVC) and lib/libexpat.dll.a (mingw-w64).

expat's licence:

@licence@]] @ONLY)
    install(FILES ${nkkivo_expat_root}/EXPAT.txt DESTINATION . COMPONENT Documents EXCLUDE_FROM_ALL)
endfunction()
