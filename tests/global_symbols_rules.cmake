# The rule global_symbols_check.cmake judges a demangled C++ name by, and
# global_symbols_check_test.cmake checks on a table of names:
#   include(global_symbols_rules.cmake)
#   nkkivo_symbol_allowed(<demangled name> <out>)
# sets <out> to TRUE when the name stands in nkKivo::, std:: or
# __gnu_cxx::, judged by its qualified name as the demangler writes it: for a
# function, the name before its parameters, after any return type, so that
# `void std::sort<Foo*>(Foo*, Foo*)` counts as std's; for "vtable for",
# "typeinfo for" and the like, the type they name. Template arguments do not
# count: `std::vector<nkKivo::internal::KivoTag*>::push_back` is std's.

# The first name of a qualified name that may stand first. "(anonymous
# namespace)" reads as @anonymous@ below.
set(nkkivo_allowed_scopes nkKivo std __gnu_cxx @anonymous@)
# The standard library's own names at global scope: the placement forms of
# new and delete, inline in <new>, which an unoptimised build defines where
# it uses them. A host cannot define them itself (the replaceable forms,
# which it can, stay refused).
set(nkkivo_standard_globals
    "^operator (new|new\\[\\]|delete|delete\\[\\])\\((unsigned int|unsigned long|unsigned long long|void\\*), void\\*\\)$")

# The special names whose rest is a type, and those whose rest is a
# declaration, as the demangler words them.
set(nkkivo_type_prefixes "vtable for" "VTT for" "construction vtable for" "typeinfo for"
    "typeinfo name for" "typeinfo fn for")
set(nkkivo_declaration_prefixes "guard variable for" "reference temporary #[0-9]+ for"
    "TLS init function for" "TLS wrapper function for" "non-virtual thunk to"
    "virtual thunk to" "covariant return thunk to" "transaction clone for"
    "non-transaction clone for" "hidden alias for" "template parameter object for")

# nkkivo_collapse_groups(text out): `text` with every bracketed group taken
# out, innermost first, so that only the names outside all brackets remain:
# a template's arguments vanish, a parameter list becomes #P#, a braced
# local name ({lambda(int)#1}) #B#.
function(nkkivo_collapse_groups text out)
    string(REGEX REPLACE "\\[[^][]*\\]" "" text "${text}")
    set(before "")
    while(NOT text STREQUAL before)
        set(before "${text}")
        string(REGEX REPLACE "<[^<>(){}]*>" "" text "${text}")
        string(REGEX REPLACE "\\([^<>(){}]*\\)" "#P#" text "${text}")
        string(REGEX REPLACE "{[^<>(){}]*}" "#B#" text "${text}")
    endwhile()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# nkkivo_judged_names(demangled out): the qualified names whose first scope decides
# whether `demangled` is allowed, or "?" for a name the check cannot read.
function(nkkivo_judged_names demangled out)
    set(text "${demangled}")
    set(kind declaration)
    set(stripped TRUE)
    while(stripped)
        set(stripped FALSE)
        foreach(prefix IN LISTS nkkivo_type_prefixes nkkivo_declaration_prefixes)
            if(text MATCHES "^${prefix} (.*)$")
                set(text "${CMAKE_MATCH_1}")
                if(prefix IN_LIST nkkivo_type_prefixes)
                    set(kind type)
                endif()
                set(stripped TRUE)
                break()
            endif()
        endforeach()
    endwhile()
    string(REPLACE "(anonymous namespace)" "@anonymous@" text "${text}")
    # clang writes operator< with template arguments as "operator<<T>":
    # "<<" then a name is that, where the shift stands before "(", " <" or
    # "<" and its assignment before "=".
    string(REGEX REPLACE "operator<(<[^ =<(])" "operator@\\1" text "${text}")
    # Operator names hold brackets that pair with nothing.
    string(REGEX REPLACE "operator *(<<=|>>=|<=>|->\\*|<<|>>|<=|>=|->|\\(\\)|\\[\\]|<|>) *"
           "operator@" text "${text}")
    nkkivo_collapse_groups("${text}" text)
    if(text MATCHES "[][<>(){}]")
        set(${out} "?" PARENT_SCOPE)
        return()
    endif()
    # A return type written as decltype(...) stands before the name.
    string(REGEX REPLACE "^decltype#P# " "" text "${text}")
    # A conversion operator's name is a type: operator@ stands for it.
    string(REGEX REPLACE "operator [^#]*" "operator@" text "${text}")

    set(names "")
    if(kind STREQUAL "type")
        # "construction vtable for Base-in-Derived" names two types.
        string(REPLACE "-in-" ";" types "${text}")
        foreach(type IN LISTS types)
            # A function type, whose type information the sanitizers emit
            # for their checks of calls, names nothing of its own.
            if(type MATCHES "#P#")
                continue()
            endif()
            string(REGEX REPLACE "^((const|volatile) )+" "" type "${type}")
            if(type MATCHES "^([^ ]+)")
                list(APPEND names "${CMAKE_MATCH_1}")
            else()
                list(APPEND names "?")
            endif()
        endforeach()
    else()
        # A function's name stands before its parameters and after its
        # return type, if any; a variable's is all there is.
        string(FIND "${text}" "#P#" parameters)
        if(parameters GREATER_EQUAL 0)
            string(SUBSTRING "${text}" 0 ${parameters} text)
        endif()
        if(text MATCHES "([^ ]+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        else()
            list(APPEND names "?")
        endif()
    endif()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# nkkivo_symbol_allowed(demangled out): whether every name judged in
# `demangled` stands in an allowed scope.
function(nkkivo_symbol_allowed demangled out)
    if(demangled MATCHES "${nkkivo_standard_globals}")
        set(${out} TRUE PARENT_SCOPE)
        return()
    endif()
    nkkivo_judged_names("${demangled}" names)
    foreach(name IN LISTS names)
        if(NOT name MATCHES "^[*&]*([^:*&]+)::" OR NOT CMAKE_MATCH_1 IN_LIST nkkivo_allowed_scopes)
            set(${out} FALSE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} TRUE PARENT_SCOPE)
endfunction()
