# kivo-outline must print exactly kivo-dump's outline of the same file, and
# report a refused document as kivo-dump does.
#   cmake -DKIVO_OUTLINE=<tool> -DKIVO_DUMP=<tool> -DEXAMPLES_DIR=<dir>
#         -DWORK_DIR=<dir> [-DEMULATOR=<runner>] -P kivo-outline-test.cmake
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(KIVO_OUTLINE KIVO_DUMP EXAMPLES_DIR WORK_DIR)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${EXAMPLES_DIR}/sample.xml" DESTINATION "${WORK_DIR}")
file(WRITE "${WORK_DIR}/mismatch.xml" "<a>\n  <b>\n</a>\n")

# run(<tool> <file> <prefix>): sets <prefix>_out, <prefix>_err and
# <prefix>_rc, with line ends as text.
function(run tool file prefix)
    execute_process(COMMAND ${EMULATOR} "${tool}" "${file}" WORKING_DIRECTORY "${WORK_DIR}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r\n" "\n" out "${out}")
    string(REPLACE "\r\n" "\n" err "${err}")
    set(${prefix}_out "${out}" PARENT_SCOPE)
    set(${prefix}_err "${err}" PARENT_SCOPE)
    set(${prefix}_rc "${rc}" PARENT_SCOPE)
endfunction()

function(expect_equal what actual expected)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${what}:\n--- expected ---\n${expected}\n--- actual ---\n${actual}\n---")
    endif()
endfunction()

run("${KIVO_DUMP}" sample.xml dump)
run("${KIVO_OUTLINE}" sample.xml outline)
expect_equal("kivo-dump's exit status" "${dump_rc}" 0)
expect_equal("exit status" "${outline_rc}" 0)
expect_equal("outline of sample.xml" "${outline_out}" "${dump_out}")
expect_equal("standard error" "${outline_err}" "")

run("${KIVO_OUTLINE}" mismatch.xml refused)
expect_equal("exit status of a refused document" "${refused_rc}" 1)
expect_equal("standard output of a refused document" "${refused_out}" "")
expect_equal("message of a refused document" "${refused_err}"
    "kivo-outline: mismatch.xml: not well-formed: line 3, column 3: mismatched tag\n")
