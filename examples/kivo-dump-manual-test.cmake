# Keeps the manual page kivo-dump.1 in step with what kivo-dump --help says:
#   cmake -DKIVO_DUMP=<tool> -DMANUAL=<kivo-dump.1> [-DEMULATOR=<runner>]
#         -P kivo-dump-manual-test.cmake
# The page is written by hand, so nothing else notices when an option is
# added, renamed or dropped on one side only. Checked:
#   - the options the help's table lists (each with its value, as
#     "--piece N") are exactly the ones the page's OPTIONS section describes;
#   - the page's first SYNOPSIS line is the help's usage line;
#   - each "--option=value" example the help gives is on the page too.
# Every difference is reported; the script then exits non-zero.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(KIVO_DUMP MANUAL)

execute_process(COMMAND ${EMULATOR} "${KIVO_DUMP}" --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE error)
if(NOT rc STREQUAL "0" OR NOT error STREQUAL "")
    message(FATAL_ERROR "kivo-dump --help exited with ${rc}:\n${error}")
endif()
# A Windows tool's text may end its lines with CR LF.
string(REPLACE "\r" "" help "${help}")
file(READ "${MANUAL}" manual)

# Semicolons and square brackets would cut or join CMake's list elements;
# both texts hold them, so they travel hidden as placeholders while lines and
# words are lists.
function(hide variable text)
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<open>" text "${text}")
    string(REPLACE "]" "<close>" text "${text}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()
function(unhide variable text)
    string(REPLACE "<semicolon>" ";" text "${text}")
    string(REPLACE "<open>" "[" text "${text}")
    string(REPLACE "<close>" "]" text "${text}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()
function(split_lines variable text)
    hide(text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

# The text a line of the page prints, roughly as man shows it (a hidden
# line in, a hidden text out): the font macros' words, joined by spaces
# (.B, .I) or alternating fonts without them (.BR, .IR and the others);
# nothing for any other request; plain text as it is. Escapes for fonts,
# the hyphen, the zero-width break and the double quote are spelled out.
function(roff_text variable line)
    set(text "")
    if(line MATCHES "^\\.([A-Z]+)( +(.*))?$")
        set(macro "${CMAKE_MATCH_1}")
        string(REGEX MATCHALL "\"[^\"]*\"|[^ \"]+" words "${CMAKE_MATCH_3}")
        list(TRANSFORM words REPLACE "^\"(.*)\"$" "\\1")
        if(macro MATCHES "^(B|I|SM)$")
            list(JOIN words " " text)
        elseif(macro MATCHES "^(BI|BR|IB|IR|RB|RI)$")
            list(JOIN words "" text)
        endif()
    elseif(NOT line MATCHES "^[.']")
        set(text "${line}")
    endif()
    string(REGEX REPLACE "\\\\f[BIRP]" "" text "${text}")
    string(REPLACE "\\-" "-" text "${text}")
    string(REPLACE "\\&" "" text "${text}")
    string(REPLACE "\\(dq" "\"" text "${text}")
    string(REPLACE "\\ " " " text "${text}")
    string(REPLACE "\\e" "\\" text "${text}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

set(failed FALSE)
macro(fail what)
    message(SEND_ERROR "${what}")
    set(failed TRUE)
endmacro()

# The help: its usage line, and its table of options, whose lines start
# with two spaces and the option; the option and its value run up to the
# next two spaces. "-h, --help" is one entry, as on the page.
split_lines(help_lines "${help}")
list(GET help_lines 0 usage)
unhide(usage "${usage}")
if(NOT usage MATCHES "^usage: (.+)$")
    fail("kivo-dump --help does not start with a usage line: ${usage}")
endif()
set(usage "${CMAKE_MATCH_1}")
set(help_options "")
foreach(line IN LISTS help_lines)
    if(line MATCHES "^  (-([^ ]| [^ ])*)")
        list(APPEND help_options "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_DUPLICATES help_options)
if(NOT help_options)
    fail("kivo-dump --help lists no options")
endif()

# The page: the tag of each .TP paragraph in OPTIONS, and the words of
# SYNOPSIS up to its first line break.
split_lines(manual_lines "${manual}")
set(section "")
set(tag_next FALSE)
set(synopsis "")
set(synopsis_done FALSE)
set(manual_options "")
foreach(line IN LISTS manual_lines)
    if(line MATCHES "^\\.SH +\"?([^\"]*)\"?$")
        set(section "${CMAKE_MATCH_1}")
        continue()
    endif()
    if(section STREQUAL "OPTIONS")
        if(tag_next)
            roff_text(tag "${line}")
            list(APPEND manual_options "${tag}")
            set(tag_next FALSE)
        elseif(line MATCHES "^\\.TP")
            set(tag_next TRUE)
        endif()
    elseif(section STREQUAL "SYNOPSIS" AND NOT synopsis_done)
        if(line MATCHES "^\\.br")
            set(synopsis_done TRUE)
        else()
            roff_text(words "${line}")
            string(APPEND synopsis " ${words}")
        endif()
    endif()
endforeach()
if(NOT manual_options)
    fail("${MANUAL} has no OPTIONS section with .TP paragraphs")
endif()

foreach(option IN LISTS help_options)
    if(NOT option IN_LIST manual_options)
        unhide(shown "${option}")
        fail("kivo-dump --help lists \"${shown}\", which ${MANUAL} does not describe under OPTIONS")
    endif()
endforeach()
foreach(option IN LISTS manual_options)
    if(NOT option IN_LIST help_options)
        unhide(shown "${option}")
        fail("${MANUAL} describes \"${shown}\" under OPTIONS, which kivo-dump --help does not list")
    endif()
endforeach()

string(REGEX REPLACE "[ \t]+" " " synopsis "${synopsis}")
string(STRIP "${synopsis}" synopsis)
unhide(synopsis "${synopsis}")
if(NOT synopsis STREQUAL usage)
    fail("the SYNOPSIS of ${MANUAL} is not the usage line of kivo-dump --help:\n  page: ${synopsis}\n  help: ${usage}")
endif()

# "--piece=4096": an option's value given after "=", shown by an example.
string(REGEX MATCHALL "--[a-z-]+=[^ ,.\n]+" attached_examples "${help}")
string(REPLACE "\\-" "-" plain_manual "${manual}")
string(REGEX REPLACE "\\\\f[BIRP]" "" plain_manual "${plain_manual}")
foreach(example IN LISTS attached_examples)
    string(FIND "${plain_manual}" "${example}" at)
    if(at EQUAL -1)
        fail("kivo-dump --help shows ${example}; ${MANUAL} does not")
    endif()
endforeach()

if(failed)
    message(FATAL_ERROR "${MANUAL} and kivo-dump --help disagree")
endif()
list(LENGTH help_options count)
message(STATUS "${MANUAL} agrees with the ${count} options and the usage line of kivo-dump --help")
