# nkkivo_package_version(<source dir> <release> <prefix>): what a package
# built from <source dir> says it is, in <prefix>_VERSION, and the commit
# it comes from in <prefix>_COMMIT, empty for a release:
#
#   1.0.0                        the release <release> itself: a commit
#                                tagged v<release> with no tracked file
#                                changed, or a source without git (a tarball)
#   1.0.0~git20270105.1a2b3c4    any other commit: the day it was committed
#                                (UTC) and its short hash
#
# Debian sorts "~" before everything, even the end of the version, so the
# release supersedes each of its own snapshots, and a later day's snapshot
# supersedes an earlier one. <prefix>_DATE is the commit's time as a Debian
# changelog writes it (RFC 5322, UTC), for a snapshot's changelog entry.
# A checkout whose commit git cannot read must not pass for the release:
# <prefix>_ERROR then says why, and no package may be made.
#
# Used where the packages are configured (cmake/Packaging.cmake) and again
# when cpack makes them (cmake/PackageVersionCurrent.cmake).
function(nkkivo_package_version source_dir release prefix)
    set(${prefix}_VERSION ${release} PARENT_SCOPE)
    set(${prefix}_COMMIT "" PARENT_SCOPE)
    set(${prefix}_DATE "" PARENT_SCOPE)
    set(${prefix}_ERROR "" PARENT_SCOPE)
    if(NOT EXISTS ${source_dir}/.git)
        return()
    endif()
    find_program(NKKIVO_GIT git)
    if(NOT NKKIVO_GIT)
        set(${prefix}_ERROR "${source_dir} is a git checkout, but git is not installed" PARENT_SCOPE)
        return()
    endif()
    set(nkkivo_git_failed "")
    # Not a parent folder's checkout, which git would read for a .git it
    # cannot use.
    nkkivo_git(${source_dir} top rev-parse --show-toplevel)
    file(REAL_PATH "${source_dir}" source_real)
    if(NOT nkkivo_git_failed)
        file(REAL_PATH "${top}" top_real)
        if(NOT top_real STREQUAL source_real)
            set(nkkivo_git_failed "git reads ${top}, not ${source_dir}, as the checkout")
        endif()
    endif()
    nkkivo_git(${source_dir} commit rev-parse --short=7 HEAD)
    nkkivo_git(${source_dir} release_tag tag --points-at HEAD --list v${release})
    # Without the optional lock, so that a build never holds up a commit.
    nkkivo_git(${source_dir} changed --no-optional-locks status --porcelain --untracked-files=no)
    nkkivo_git(${source_dir} day show -s --format=%cd --date=format-local:%Y%m%d HEAD)
    nkkivo_git(${source_dir} date show -s --format=%cd
               "--date=format-local:%a, %d %b %Y %H:%M:%S +0000" HEAD)
    if(nkkivo_git_failed)
        set(${prefix}_ERROR "${nkkivo_git_failed}" PARENT_SCOPE)
    elseif(NOT release_tag OR changed)
        set(${prefix}_VERSION ${release}~git${day}.${commit} PARENT_SCOPE)
        set(${prefix}_COMMIT ${commit} PARENT_SCOPE)
        set(${prefix}_DATE ${date} PARENT_SCOPE)
    endif()
endfunction()

# nkkivo_git(<source dir> <output var> <git arguments>...): git's output,
# with times in UTC and English day and month names. The first failure is
# kept in nkkivo_git_failed.
function(nkkivo_git source_dir output_var)
    foreach(name IN ITEMS TZ LC_ALL)
        if(DEFINED ENV{${name}})
            set(saved_${name} "$ENV{${name}}")
        endif()
    endforeach()
    set(ENV{TZ} UTC)
    set(ENV{LC_ALL} C)
    execute_process(COMMAND ${NKKIVO_GIT} -C ${source_dir} ${ARGN}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    foreach(name IN ITEMS TZ LC_ALL)
        if(DEFINED saved_${name})
            set(ENV{${name}} "${saved_${name}}")
        else()
            unset(ENV{${name}})
        endif()
    endforeach()
    if(NOT result EQUAL 0 AND NOT nkkivo_git_failed)
        list(JOIN ARGN " " command)
        set(nkkivo_git_failed "git ${command} failed in ${source_dir}: ${error}" PARENT_SCOPE)
    endif()
    set(${output_var} "${output}" PARENT_SCOPE)
endfunction()
