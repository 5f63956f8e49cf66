# Checks tests/report_skips.cmake on a report written here: each skipped
# test's reason, and only a skipped test's, on its own line; the exit status
# that of the command before it, so that a skip never hides a failure.
#   cmake -DWORK_DIR=<dir> -P report_skips_test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(WORK_DIR)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/junit.xml" [=[<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="2">
	<testcase name="Conformance.Suite" classname="Conformance.Suite" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from gmock_main.cc
Note: Google Test filter = Conformance.Suite
[==========] Running 1 test from 1 test suite.
[ RUN      ] Conformance.Suite
conformance_test.cpp:40: Skipped
no suite at &lt;build&gt;/xmlts; a &amp; b; "quoted"

[  SKIPPED ] Conformance.Suite (0 ms)
</system-out>
	</testcase>
	<testcase name="large_document_test" classname="large_document_test" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>too little free memory: 3 GiB of the 8 GiB needed
</system-out>
	</testcase>
	<testcase name="tag_test" classname="tag_test" time="0.01" status="run">
		<system-out>Skipped nothing, passed
</system-out>
	</testcase>
	<testcase name="quiet_test" classname="quiet_test" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
	</testcase>
</testsuite>
]=])

set(expected_report [=[-- skipped Conformance.Suite: no suite at <build>/xmlts; a & b; "quoted"
-- skipped large_document_test (exit status 77): too little free memory: 3 GiB of the 8 GiB needed
-- skipped quiet_test, without a word of why
-- 3 tests skipped
]=])

set(failures 0)
# check(<label> <junit> <ctest exit> <expected status: 0 or 1> <expected output>)
function(check label junit ctest_exit status expected)
    execute_process(COMMAND ${CMAKE_COMMAND} -DJUNIT=${junit} -DCTEST_EXIT=${ctest_exit}
            -P ${CMAKE_CURRENT_LIST_DIR}/report_skips.cmake
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT result EQUAL status OR NOT output STREQUAL expected)
        message(SEND_ERROR "[${label}] status ${result} (wanted ${status}), output:\n"
            "${output}\n--- wanted ---\n${expected}\n--- standard error ---\n${error}")
    endif()
endfunction()

check("all passed or skipped" "${WORK_DIR}/junit.xml" 0 0 "${expected_report}")
check("a test failed" "${WORK_DIR}/junit.xml" 8 1 "${expected_report}")
check("the build failed before ctest" "${WORK_DIR}/missing.xml" 2 1
    "-- no test report at ${WORK_DIR}/missing.xml: no test ran\n")
