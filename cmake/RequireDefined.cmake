# For scripts run with cmake -P: stops with a message naming the script and
# the first of the given variables that no -D defined.
#   include(<path>/cmake/RequireDefined.cmake)
#   nkkivo_require_defined(NAME ...)
function(nkkivo_require_defined)
    foreach(required IN LISTS ARGN)
        if(NOT DEFINED ${required})
            get_filename_component(script "${CMAKE_SCRIPT_MODE_FILE}" NAME)
            message(FATAL_ERROR "${script} needs -D${required}=...")
        endif()
    endforeach()
endfunction()
