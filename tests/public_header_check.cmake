# Fails when a one-line program including nkKivo.hpp reads expat's header
# or one of the standard headers that only machinery now kept in compiled
# code needed: a C++ host links nkKivo and its companion, never expat, and
# every includer pays for what the header reads.
#
#   cmake -DCOMPILER=<c++> -DINCLUDE_DIR=<include> -DWORK_DIR=<dir> -P public_header_check.cmake
cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(COMPILER INCLUDE_DIR WORK_DIR)

file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/one-line.cpp" "#include <nkKivo.hpp>\nint main() { return 0; }\n")
execute_process(COMMAND "${COMPILER}" -std=c++17 -E -I "${INCLUDE_DIR}" "${WORK_DIR}/one-line.cpp"
                OUTPUT_VARIABLE preprocessed ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nkKivo.hpp does not preprocess alone:\n${errors}")
endif()
string(REGEX MATCHALL "# [0-9]+ \"[^\"]*\"" markers "${preprocessed}")
set(read "")
foreach(marker IN LISTS markers)
    string(REGEX REPLACE "^# [0-9]+ \"(.*)\"$" "\\1" file "${marker}")
    get_filename_component(name "${file}" NAME)
    list(APPEND read "${name}")
endforeach()
list(REMOVE_DUPLICATES read)
set(banned expat.h filesystem fstream sstream ostream memory algorithm unordered_set)
set(found "")
foreach(header IN LISTS banned)
    if(header IN_LIST read)
        list(APPEND found "${header}")
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "nkKivo.hpp reads ${found}")
endif()
list(LENGTH read count)
message(STATUS "nkKivo.hpp reads ${count} headers, none of: ${banned}")
