# Checks the exit codes of a program linked with the skip-aware GoogleTest
# main (testkit/SkipAwareMain.cpp), which CTest reads as pass, skip or
# failure: a skip together with a failure must still fail.
#   cmake -DPROGRAM=<skip_exit_test> -DSKIPPED=<code> [-DEMULATOR=<runner>]
#         -P skip_exit_check.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(PROGRAM SKIPPED)

# Each case: a GoogleTest filter, then the exit code it must give.
set(cases
    "Outcome.Skips" ${SKIPPED}
    "Outcome.Skips:Outcome.Fails" 1
    "Outcome.Fails" 1
    "Outcome.Skips:Outcome.Passes" 0
    "Outcome.Passes" 0)
while(cases)
    list(POP_FRONT cases filter expected)
    execute_process(COMMAND ${EMULATOR} "${PROGRAM}" "--gtest_filter=${filter}"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status STREQUAL expected)
        message(SEND_ERROR "${filter}: exit code ${status}, expected ${expected}")
    endif()
endwhile()
