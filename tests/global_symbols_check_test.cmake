# Checks global_symbols_check.cmake itself: its rule on a table of demangled
# names, and the whole check on an archive planted with names at global
# scope beside names it must let pass.
#
#   cmake -DCOMPILER=<c++> -DAR=<ar> -DNM=<nm> -DWORK_DIR=<dir>
#         -P global_symbols_check_test.cmake

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RequireDefined.cmake)
nkkivo_require_defined(COMPILER AR NM WORK_DIR)
include(${CMAKE_CURRENT_LIST_DIR}/global_symbols_rules.cmake)
if(NOT NM OR NOT AR)
    message("NKKIVO_SKIP: no nm or no ar to build and read the planted archive")
    return()
endif()

# Each case: the verdict, then a name as nm demangles it.
set(cases
    TRUE "nkKivo::internal::KivoTag::Clone() const"
    TRUE "nkKivo::internal::kTable"
    TRUE "void std::sort<nkKivo::internal::X*>(nkKivo::internal::X*, nkKivo::internal::X*)"
    TRUE "std::vector<nkKivo::internal::X, std::allocator<nkKivo::internal::X> >::push_back(nkKivo::internal::X const&)"
    TRUE "nkKivo::internal::X* std::__copy_move<false, true, std::random_access_iterator_tag>::__copy_m<nkKivo::internal::X>(nkKivo::internal::X const*, nkKivo::internal::X const*, nkKivo::internal::X*)"
    TRUE "__gnu_cxx::__normal_iterator<char const**, std::vector<char const*, std::allocator<char const*> > >::operator++()"
    TRUE "unsigned long nkKivo::internal::Count<int>(std::vector<int, std::allocator<int> > const&)"
    TRUE "nkKivo::internal::EntityReferences::InUtf8[abi:cxx11](std::basic_string_view<char, std::char_traits<char> >)"
    TRUE "vtable for nkKivo::internal::EntityReferences::Refused"
    TRUE "typeinfo name for nkKivo::internal::EntityReferences::Refused"
    TRUE "typeinfo for nkKivo::internal::X const*"
    TRUE "guard variable for nkKivo::internal::Table()::entries"
    TRUE "non-virtual thunk to nkKivo::internal::X::~X()"
    TRUE "construction vtable for std::basic_ostream<char, std::char_traits<char> >-in-nkKivo::Writer"
    TRUE "nkKivo::internal::Less::operator()(char const*, char const*) const"
    TRUE "nkKivo::Tag::operator<(nkKivo::Tag const&) const"
    TRUE "bool nkKivo::operator<< <int>(nkKivo::Tag const&, int)"
    TRUE "nkKivo::Tag::operator std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >() const"
    TRUE "nkKivo::internal::Walk(nkKivo::internal::KivoTag*)::{lambda(nkKivo::internal::KivoTag*)#1}::operator()(nkKivo::internal::KivoTag*) const"
    TRUE "(anonymous namespace)::Helper(int)"
    TRUE "operator new(unsigned long, void*)"
    TRUE "operator delete[](void*, void*)"
    TRUE "bool __gnu_cxx::operator<<unsigned int*, std::vector<unsigned int, std::allocator<unsigned int> > >(__gnu_cxx::__normal_iterator<unsigned int*, std::vector<unsigned int, std::allocator<unsigned int> > > const&, __gnu_cxx::__normal_iterator<unsigned int*, std::vector<unsigned int, std::allocator<unsigned int> > > const&)"
    TRUE "bool std::operator<<char, std::char_traits<char> >(std::basic_string_view<char, std::char_traits<char> >, std::basic_string_view<char, std::char_traits<char> >)"
    TRUE "decltype(__miter_base(fp.base())) std::__miter_base<nkKivo::internal::EncodingName*>(std::move_iterator<nkKivo::internal::EncodingName*>)"
    TRUE "typeinfo for bool (KivoCheck*, std::basic_string_view<char, std::char_traits<char> >, bool)"
    TRUE "typeinfo name for char const* ()"
    FALSE "Foo::Bar()"
    FALSE "Baz(int)"
    FALSE "Foo::kTable"
    FALSE "SingleByteEncodingNames()"
    FALSE "std::pair<int, int> Foo<int>(int)"
    FALSE "std::vector<int, std::allocator<int> > Foo(nkKivo::internal::X const&)"
    FALSE "TreeArray<nkKivo::internal::KivoTagAttr>::Clear()"
    FALSE "nkKivoFoo::Bar()"
    FALSE "stdx::Bar()"
    FALSE "vtable for Foo"
    FALSE "typeinfo for Foo::Inner"
    FALSE "typeinfo name for Foo const*"
    FALSE "guard variable for Foo::Instance()::instance"
    FALSE "non-virtual thunk to Foo::~Foo()"
    FALSE "construction vtable for std::basic_ostream<char, std::char_traits<char> >-in-Foo"
    FALSE "operator<<(std::ostream&, nkKivo::Tag const&)"
    FALSE "operator new(unsigned long)"
    FALSE "operator new(unsigned long, std::align_val_t)"
    FALSE "operator delete(void*)"
    FALSE "Foo::operator()(int) const"
    FALSE "Foo::operator std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >() const"
    FALSE "Foo::Each(int)::{lambda(int)#1}::operator()(int) const"
    FALSE "bool operator<<Foo>(Foo const&, Foo const&)"
    FALSE "decltype(foo()) Bar<int>(int)"
    FALSE "void (*Foo())(int)")
while(cases)
    list(POP_FRONT cases expected name)
    nkkivo_symbol_allowed("${name}" verdict)
    if(NOT verdict STREQUAL expected)
        message(SEND_ERROR "allowed is ${verdict}, expected ${expected}: ${name}")
    endif()
endwhile()

# The planted archive: what the compiler really defines and nm really lists,
# names that must pass (nkKivo's own, std's instantiations over them, a C
# function) beside names at global scope that must be listed.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/planted.cpp" [=[
#include <algorithm>
#include <utility>
#include <vector>

namespace nkKivo::internal {
struct Kept {
    int value;
};
std::size_t Grow(std::vector<Kept>& kept) {
    kept.push_back(Kept{1});
    std::sort(kept.begin(), kept.end(),
              [](const Kept& left, const Kept& right) { return left.value < right.value; });
    return kept.size();
}
} // namespace nkKivo::internal

extern "C" int planted_c_function(int value) {
    return value;
}

struct Planted {
    int Member() const;
};
int Planted::Member() const {
    return 1;
}

struct PlantedBase {
    virtual ~PlantedBase();
};
PlantedBase::~PlantedBase() = default;

int PlantedFunction(int value) {
    return value + 1;
}

template <typename T> std::pair<T, T> PlantedPair(T value) {
    return {value, value};
}
template std::pair<int, int> PlantedPair<int>(int);
]=])
execute_process(COMMAND "${COMPILER}" -std=c++17 -c planted.cpp -o planted.o
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the planted source does not compile: ${errors}")
endif()
execute_process(COMMAND "${AR}" rcs libplanted.a planted.o
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${AR} failed: ${errors}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" "-DLIBRARIES=${WORK_DIR}/libplanted.a" "-DNM=${NM}"
                        -P ${CMAKE_CURRENT_LIST_DIR}/global_symbols_check.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
    message(FATAL_ERROR "the check passed the planted archive:\n${output}")
endif()
string(REPLACE "\n" ";" lines "${output}")
set(listed "")
foreach(line IN LISTS lines)
    if(line MATCHES "^ *libplanted\\.a: (.+)$")
        list(APPEND listed "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(planted "Planted::Member() const" "PlantedBase::~PlantedBase()" "vtable for PlantedBase"
    "typeinfo for PlantedBase" "typeinfo name for PlantedBase" "PlantedFunction(int)"
    "std::pair<int, int> PlantedPair<int>(int)")
list(SORT listed)
list(SORT planted)
if(NOT listed STREQUAL planted)
    string(REPLACE ";" "\n  " listedText "${listed}")
    string(REPLACE ";" "\n  " plantedText "${planted}")
    message(FATAL_ERROR "the check listed\n  ${listedText}\nbut the names planted at global "
                        "scope are\n  ${plantedText}\nIts whole output:\n${output}")
endif()
message(STATUS "global_symbols_check_test: the rule holds on every case, and the check lists "
               "exactly the planted names")
