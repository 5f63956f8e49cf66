# Keeps an example on a page honest (the README, or a guide in docs/): the
# first ```c block (```LANGUAGE) under "## Using it from C" (SECTION) of PAGE
# must be SOURCE byte for byte, and the program must print exactly the
# ```text block that follows it and exit with status 0. With INPUT, the first
# ```xml block under SECTION must be that file byte for byte, and the program
# is given its name in its folder.
#   cmake -DPAGE=<README.md> -DSOURCE=<readme-example.c> -DPROGRAM=<program>
#         [-DSECTION=<heading>] [-DLANGUAGE=<fence tag>] [-DINPUT=<document>]
#         [-DEMULATOR=<runner>] -P readme-example-test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(PAGE SOURCE PROGRAM)

if(NOT DEFINED SECTION)
    set(SECTION "## Using it from C")
endif()
if(NOT DEFINED LANGUAGE)
    set(LANGUAGE c)
endif()
set(section "${SECTION}\n")

# A checkout may have turned line ends into CR LF, and a Windows program
# writes them; the comparison is of the text.
function(read_text file out)
    file(READ "${file}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# fenced_block(<text> <language> <out> <rest>): the body of the first block
# fenced as ```<language> in <text>, and the text after it.
function(fenced_block text language out rest)
    set(opening "```${language}\n")
    string(FIND "${text}" "${opening}" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "${PAGE}: no ```${language} block under ${section}")
    endif()
    string(LENGTH "${opening}" opening_length)
    math(EXPR start "${start} + ${opening_length}")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "\n```\n" end)
    if(end EQUAL -1)
        message(FATAL_ERROR "${PAGE}: the ```${language} block under ${section} is not closed")
    endif()
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${text}" 0 ${end} body)
    string(SUBSTRING "${text}" ${end} -1 after)
    set(${out} "${body}" PARENT_SCOPE)
    set(${rest} "${after}" PARENT_SCOPE)
endfunction()

read_text("${PAGE}" page)
string(FIND "${page}" "${section}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE}: no section ${section}")
endif()
string(SUBSTRING "${page}" ${at} -1 page)
if(DEFINED INPUT)
    fenced_block("${page}" xml shown_input ignored)
    read_text("${INPUT}" input)
    if(NOT shown_input STREQUAL input)
        message(SEND_ERROR "The xml document in ${PAGE} differs from ${INPUT}; copy the file "
            "into the page.\n--- ${PAGE} ---\n${shown_input}--- ${INPUT} ---\n${input}---")
    endif()
endif()

fenced_block("${page}" ${LANGUAGE} code page)
fenced_block("${page}" text expected_output page)

read_text("${SOURCE}" source)
if(NOT code STREQUAL source)
    message(SEND_ERROR "The ${LANGUAGE} example in ${PAGE} differs from ${SOURCE}; copy the file "
        "into the page.\n--- ${PAGE} ---\n${code}--- ${SOURCE} ---\n${source}---")
endif()

# Run beside the input and given its bare name, as the page shows it, so
# that what the program prints of the name is the same on every machine.
set(arguments)
set(folder "${CMAKE_CURRENT_BINARY_DIR}")
if(DEFINED INPUT)
    get_filename_component(folder "${INPUT}" DIRECTORY)
    get_filename_component(arguments "${INPUT}" NAME)
endif()
execute_process(COMMAND ${EMULATOR} "${PROGRAM}" ${arguments}
    WORKING_DIRECTORY "${folder}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REPLACE "\r\n" "\n" output "${output}")
if(NOT status EQUAL 0)
    message(SEND_ERROR "${PROGRAM} exited with ${status}:\n${errors}")
endif()
if(NOT output STREQUAL expected_output)
    message(SEND_ERROR "${PROGRAM} does not print what ${PAGE} shows.\n"
        "--- ${PAGE} ---\n${expected_output}--- program ---\n${output}---")
endif()
