# cmake -DZIP=<archive> -DDESTINATION=<dir> -P UnpackConformanceSuite.cmake
#
# Unpacks the W3C XML Conformance Test Suite into DESTINATION (its documents
# then sit under DESTINATION/xmlconf), once: a stamp records the archive it
# came from, so a second run is free and another archive replaces it. The
# suite's licence allows internal use only, so it lives in build folders and
# never in the repository. Without the archive this says so and unpacks
# nothing; the tests that read the suite then skip.
if(NOT EXISTS "${ZIP}")
    message("conformance suite not found at ${ZIP}: its tests skip")
    file(REMOVE_RECURSE "${DESTINATION}")
    return()
endif()

file(TIMESTAMP "${ZIP}" zip_time "%s" UTC)
file(SIZE "${ZIP}" zip_size)
set(origin "${ZIP} ${zip_size} ${zip_time}")
set(stamp "${DESTINATION}/.unpacked")
if(EXISTS "${stamp}")
    file(READ "${stamp}" unpacked_from)
    if(unpacked_from STREQUAL origin)
        return()
    endif()
endif()
file(REMOVE_RECURSE "${DESTINATION}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${DESTINATION}")
file(WRITE "${stamp}" "${origin}")
message("conformance suite unpacked into ${DESTINATION}")
