# Says why each skipped test skipped, which `ctest --output-on-failure` never
# shows, and keeps ctest's verdict. Run it right after ctest:
#   ctest --test-dir build --output-junit ctest-junit.xml ...; cmake -DJUNIT=build/ctest-junit.xml -DCTEST_EXIT=$? -P tests/report_skips.cmake
# JUNIT is the report ctest wrote (--output-junit, a path relative to the
# build folder); CTEST_EXIT is ctest's exit status, or that of whatever
# stopped the command line before it. The script fails when that status is
# not 0, so a skip never hides a failure; it also fails on a report it cannot
# read.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(JUNIT CTEST_EXIT)

# The lines of a skipped test's output that say why: GoogleTest's framing
# lines (all in brackets, its banner and filter notes, and the "FILE:LINE:
# Skipped" that heads a skip's message) say nothing of it.
function(print_reasons test how output)
    string(REPLACE "\n" ";" lines "${output}")
    set(printed 0)
    foreach(line IN LISTS lines)
        if(line MATCHES "^(\\[|Running main\\(\\)|Note: Google Test filter|[ \t]*$)" OR
           line MATCHES "^.+:[0-9]+: Skipped$")
            continue()
        endif()
        string(REPLACE "<semicolon>" ";" line "${line}")
        string(REPLACE "&lt;" "<" line "${line}")
        string(REPLACE "&gt;" ">" line "${line}")
        string(REPLACE "&quot;" "\"" line "${line}")
        string(REPLACE "&apos;" "'" line "${line}")
        string(REPLACE "&amp;" "&" line "${line}")
        message(STATUS "skipped ${test}${how}: ${line}")
        set(printed 1)
    endforeach()
    if(NOT printed)
        message(STATUS "skipped ${test}${how}, without a word of why")
    endif()
endfunction()

if(NOT EXISTS "${JUNIT}")
    message(STATUS "no test report at ${JUNIT}: no test ran")
else()
    file(READ "${JUNIT}" report)
    string(REPLACE ";" "<semicolon>" report "${report}")
    string(REPLACE "<testcase " ";" cases "${report}")
    list(POP_FRONT cases)
    set(skipped 0)
    foreach(case IN LISTS cases)
        if(NOT case MATCHES "<skipped message=\"([^\"]*)\"")
            continue()
        endif()
        set(how "")
        if(CMAKE_MATCH_1 MATCHES "^SKIP_RETURN_CODE=([0-9]+)")
            set(how " (exit status ${CMAKE_MATCH_1})")
        endif()
        if(NOT case MATCHES "^name=\"([^\"]*)\"")
            message(FATAL_ERROR "${JUNIT}: a test case without a name")
        endif()
        set(test "${CMAKE_MATCH_1}")
        set(output "")
        string(FIND "${case}" "<system-out>" start)
        string(FIND "${case}" "</system-out>" end)
        if(start GREATER -1 AND end GREATER start)
            math(EXPR start "${start} + 12")
            math(EXPR length "${end} - ${start}")
            string(SUBSTRING "${case}" ${start} ${length} output)
        endif()
        print_reasons("${test}" "${how}" "${output}")
        math(EXPR skipped "${skipped} + 1")
    endforeach()
    message(STATUS "${skipped} tests skipped")
endif()

if(NOT CTEST_EXIT EQUAL 0)
    message(FATAL_ERROR "the tests failed (exit status ${CTEST_EXIT}); see above")
endif()
