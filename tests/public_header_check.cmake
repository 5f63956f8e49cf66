# Fails when a one-line program including nkKivo.hpp reads expat's header
# or one of the standard headers that only machinery now kept in compiled
# code needed: a C++ host links nkKivo and its companion, never expat, and
# every includer pays for what the header reads. Fails too when a program
# that throws and catches the layer's errors and reads typed values defines
# a copy of what the library compiles: an exception's type information or
# virtual table, or anything of nkKivo::detail.
#
#   cmake -DCOMPILER=<c++> -DINCLUDE_DIR=<include> -DWORK_DIR=<dir> [-DNM=<nm>]
#         -P public_header_check.cmake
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

if(NOT NM)
    message(STATUS "no nm: what an includer's object defines is not checked")
    return()
endif()
file(WRITE "${WORK_DIR}/user.cpp" [=[
#include <nkKivo.hpp>

#include <cstdio>

int main() {
    try {
        const nkKivo::Tree tree = nkKivo::parse("<a n='1'><b>2.5</b></a>");
        const int n = tree->attrAs<int>("n", 0);
        const double b = tree->find("b").valueAs<double>(0.0);
        const auto found = nkKivo::select(tree.root(), "//b");
        std::printf("%d %g %zu %s\n", n, b, found.size(), nkKivo::toXml(tree.root()).c_str());
    } catch (const nkKivo::ParseError& error) {
        std::printf("%s\n", error.what());
    } catch (const nkKivo::ConversionError& error) {
        std::printf("%s\n", error.what());
    } catch (const nkKivo::PathError& error) {
        std::printf("%s\n", error.what());
    } catch (const nkKivo::WriteError& error) {
        std::printf("%s\n", error.what());
    }
    return 0;
}
]=])
execute_process(COMMAND "${COMPILER}" -std=c++17 -O2 -I "${INCLUDE_DIR}" -c "${WORK_DIR}/user.cpp"
                        -o "${WORK_DIR}/user.o"
                ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "a program using nkKivo.hpp does not compile:\n${errors}")
endif()
execute_process(COMMAND "${NM}" -C --defined-only "${WORK_DIR}/user.o"
                OUTPUT_VARIABLE defined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${WORK_DIR}/user.o")
endif()
# mingw-w64 puts the type information of every class a function catches
# into that function's object, whatever the class's key function; there
# the virtual tables and nkKivo::detail still tell a copy of the library.
set(copied "vtable for nkKivo::|nkKivo::detail::")
execute_process(COMMAND "${COMPILER}" -dumpmachine OUTPUT_VARIABLE machine)
if(NOT machine MATCHES "mingw|cygwin|windows")
    string(APPEND copied "|typeinfo for nkKivo::|typeinfo name for nkKivo::")
endif()
string(REGEX MATCHALL "[^\n]*(${copied})[^\n]*" copies "${defined}")
if(copies)
    list(JOIN copies "\n  " copies)
    message(FATAL_ERROR "a program using nkKivo.hpp defines what the library holds:\n  ${copies}")
endif()
message(STATUS "a program using nkKivo.hpp defines none of the library's own")

