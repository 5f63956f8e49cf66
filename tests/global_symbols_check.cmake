# Fails unless every C++ name the given libraries define for the linker
# stands inside a namespace: nkKivo:: (the library's own, nkKivo::internal
# and the C++ layer's), or the standard library's (std::, __gnu_cxx::),
# whose template instantiations over the library's types are defined here
# too. A name at global scope could clash with one a host linking the
# library statically defines itself. The C functions, expat's among them,
# are not C++ names and are not judged.
#
#   cmake "-DLIBRARIES=<library>[;<library>...]" -DNM=<nm> -P global_symbols_check.cmake
#
# It reads an archive's defined external symbols and an ELF shared library's
# dynamic ones, keeps the mangled C++ names (_Z..., __Z... where the target
# prefixes C names) and judges each as nm demangles it, by the rule in
# global_symbols_rules.cmake. A DLL holds the C++ runtime linked into it and
# gives a host only its exports, which export_check reads; the archive of
# the same objects stands for it here.
#
# Without nm, or when no library is of a format it reads, it prints
# NKKIVO_SKIP, which the test registration maps to a skipped test. An nm
# named by a path that does not exist fails the check.

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(LIBRARIES NM)

include(${CMAKE_CURRENT_LIST_DIR}/global_symbols_rules.cmake)

# read_symbols(library format demangle out): the defined external symbols
# of `library` (an "archive" or an "elf" shared library), in nm's table
# order, demangled when `demangle` is true.
function(read_symbols library format demangle out)
    set(options --extern-only --defined-only --no-sort)
    if(format STREQUAL "elf")
        list(APPEND options --dynamic)
    endif()
    if(demangle)
        list(APPEND options --demangle)
    endif()
    execute_process(COMMAND "${NM}" ${options} "${library}"
                    OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "global_symbols_check: ${NM} failed on ${library} (${status}): ${errors}")
    endif()
    # Each symbol's line is "<address> <type> <name>"; an archive adds a
    # "<member>:" line and a blank one before each member's symbols.
    string(REPLACE ";" "\\;" output "${output}")
    string(REPLACE "\n" ";" lines "${output}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(NOT NM)
    message("NKKIVO_SKIP: no nm to read the symbols of the libraries")
    return()
endif()
# An nm named but absent is a broken caller, not a reason to skip.
if(NOT EXISTS "${NM}")
    message(FATAL_ERROR "global_symbols_check: ${NM} does not exist; pass nm's full path")
endif()

set(offenders "")
set(readCount 0)
set(cxxCount 0)
foreach(library IN LISTS LIBRARIES)
    file(READ "${library}" magic LIMIT 4 HEX)
    if(magic STREQUAL "213c6172")
        set(format archive)
    elseif(magic STREQUAL "7f454c46")
        set(format elf)
    else()
        message(STATUS "global_symbols_check: ${library} is neither an archive nor an ELF "
                       "shared library; not read")
        continue()
    endif()
    read_symbols("${library}" ${format} FALSE mangled)
    read_symbols("${library}" ${format} TRUE demangled)
    list(LENGTH mangled count)
    list(LENGTH demangled demangledCount)
    if(NOT count EQUAL demangledCount)
        message(FATAL_ERROR "global_symbols_check: ${NM} listed ${count} symbols of ${library}, "
                            "but ${demangledCount} when demangling")
    endif()
    math(EXPR readCount "${readCount} + 1")
    set(at 0)
    while(at LESS count)
        list(GET mangled ${at} name)
        if(name MATCHES "^_?_Z")
            list(GET demangled ${at} readable)
            math(EXPR cxxCount "${cxxCount} + 1")
            nkkivo_symbol_allowed("${readable}" ok)
            if(NOT ok)
                get_filename_component(file "${library}" NAME)
                list(APPEND offenders "${file}: ${readable}")
            endif()
        endif()
        math(EXPR at "${at} + 1")
    endwhile()
endforeach()

if(readCount EQUAL 0)
    message("NKKIVO_SKIP: none of ${LIBRARIES} is an archive or an ELF shared library")
    return()
endif()
if(offenders)
    list(REMOVE_DUPLICATES offenders)
    list(LENGTH offenders offenderCount)
    string(REPLACE ";" "\n  " offendersText "${offenders}")
    message(FATAL_ERROR "global_symbols_check: ${offenderCount} C++ names defined outside "
                        "nkKivo::, std:: and __gnu_cxx::\n  ${offendersText}")
endif()
message(STATUS "global_symbols_check: all ${cxxCount} C++ symbols of ${readCount} libraries "
               "stand in a namespace")
