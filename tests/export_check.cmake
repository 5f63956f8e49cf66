# Fails unless a built library exports exactly the interface's names, one per
# line in src/api/exports.txt: an ELF shared library's defined dynamic symbols
# as nm reads them, or a Windows DLL's export names (undecorated) as objdump
# reads them, together with its imports, which must come from system DLLs
# only. Given a DLL's import library with -DIMPORT_LIBRARY=ON (an archive,
# as MinGW's libnkKivo.dll.a and the MSVC nkKivo.lib are), it checks the
# names a linker resolves there instead, as nm reads them: each function's
# import pointer (__imp_ and the C name) and its call thunk (the C name). The
# C name is the interface's name behind DECORATION, the compiler's prefix for
# C names: "_" on 32-bit x86, none elsewhere.
#
#   cmake -DLIBRARY=<library> -DEXPECTED=<list> [-DNM=<nm>] [-DOBJDUMP=<objdump>]
#         [-DIMPORT_LIBRARY=ON [-DDECORATION=<prefix>]] -P export_check.cmake
#
# Where the check cannot run (no tool named for the library's format, a
# format it does not know, or a static archive, which exports nothing by
# itself) it prints NKKIVO_SKIP, which the test registration maps to a skipped
# test. A tool named by a path that does not exist fails the check.

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(LIBRARY EXPECTED)

function(run_tool tool)
    if(NOT tool)
        message("NKKIVO_SKIP: no tool to read the symbols of ${LIBRARY}")
        set(output "" PARENT_SCOPE)
        return()
    endif()
    # A tool named but absent is a broken caller, not a reason to skip.
    if(NOT EXISTS "${tool}")
        message(FATAL_ERROR "export_check: ${tool} does not exist; pass the tool's full path")
    endif()
    execute_process(COMMAND "${tool}" ${ARGN} "${LIBRARY}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "export_check: ${tool} failed (${status}): ${errors}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

set(exported "")
set(imported "")
file(READ "${LIBRARY}" magic LIMIT 4 HEX)
if(magic STREQUAL "7f454c46")
    run_tool("${NM}" -D --defined-only)
    # Each line is "<address> <type> <name>[@version]".
    string(REPLACE "\n" ";" lines "${output}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)")
            list(APPEND exported "${CMAKE_MATCH_1}")
        endif()
    endforeach()
elseif(magic MATCHES "^4d5a")
    run_tool("${OBJDUMP}" -p)
    # The export names follow the "[Ordinal/Name Pointer] Table" line, one
    # "[ n] name" per line, up to the first blank line. A decorated name
    # (_name or name@8) is a different string and so counts as both missing
    # and unexpected.
    set(inExportNames FALSE)
    string(REPLACE "\n" ";" lines "${output}")
    foreach(line IN LISTS lines)
        if(line MATCHES "Ordinal/Name Pointer\\] Table")
            set(inExportNames TRUE)
        elseif(inExportNames AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
            list(APPEND exported "${CMAKE_MATCH_1}")
        elseif(inExportNames)
            set(inExportNames FALSE)
        endif()
        if(line MATCHES "^[ \t]*DLL Name: (.+)$")
            list(APPEND imported "${CMAKE_MATCH_1}")
        endif()
    endforeach()
elseif(magic STREQUAL "213c6172" AND IMPORT_LIBRARY)
    run_tool("${NM}" --defined-only)
    # Lines are "<address> <type> <name>", with import pointers of type I and
    # thunks of type T. A __stdcall function's C name would end in @<bytes>,
    # so its pointer and thunk count as unexpected and its name as missing.
    set(thunks "")
    string(REPLACE "\n" ";" lines "${output}")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]* I __imp_${DECORATION}(.+)$")
            list(APPEND exported "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^[0-9a-fA-F]* T (.+)$")
            list(APPEND thunks "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(TRANSFORM exported PREPEND "${DECORATION}" OUTPUT_VARIABLE wanted_thunks)
    list(SORT wanted_thunks)
    list(SORT thunks)
    if(NOT thunks STREQUAL wanted_thunks)
        message(FATAL_ERROR "export_check: the thunks of ${LIBRARY} are not the import "
                            "pointers' C names\nthunks: ${thunks}\npointers: ${wanted_thunks}")
    endif()
else()
    message("NKKIVO_SKIP: ${LIBRARY} is not a shared library, a DLL or (with -DIMPORT_LIBRARY=ON) an import library")
    return()
endif()
if(output STREQUAL "")
    return()
endif()
list(REMOVE_DUPLICATES exported)

file(STRINGS "${EXPECTED}" expected REGEX "^[A-Za-z_]")
set(missing "")
foreach(name IN LISTS expected)
    if(NOT name IN_LIST exported)
        list(APPEND missing "${name}")
    endif()
endforeach()
set(extra "")
foreach(name IN LISTS exported)
    if(NOT name IN_LIST expected)
        list(APPEND extra "${name}")
    endif()
endforeach()

# What every Windows installation has; a MinGW runtime DLL (libstdc++-6.dll,
# libgcc_s_*.dll, libwinpthread-1.dll) here means the runtime was not linked
# in and hosts would have to ship it.
set(foreign "")
foreach(dll IN LISTS imported)
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\\.dll$")
        list(APPEND foreign "${dll}")
    endif()
endforeach()

list(LENGTH expected expectedCount)
list(LENGTH exported exportedCount)
if(missing OR extra OR foreign)
    string(REPLACE ";" "\n  " missingText "${missing}")
    string(REPLACE ";" "\n  " extraText "${extra}")
    string(REPLACE ";" "\n  " foreignText "${foreign}")
    message(FATAL_ERROR "export_check: ${exportedCount} exported names, ${expectedCount} expected\n"
                        "missing:\n  ${missingText}\nunexpected:\n  ${extraText}\n"
                        "non-system DLLs imported:\n  ${foreignText}")
endif()
message(STATUS "export_check: exactly the ${expectedCount} expected names are exported")
