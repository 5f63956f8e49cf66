#!/usr/bin/env bash
# Cross-builds nkKivo.dll for 32-bit Windows with mingw-w64, checks its export
# and import tables, runs the whole test suite under wine through CTest, and
# packs the release zip: checks its files and import libraries, and links a C
# host against its nkKivo.lib, run under wine where 32-bit programs run.
#
# Works from a fresh Debian machine (needs root for apt-get) and again on one
# where it already ran: the target's expat and GoogleTest are built once into
# a prefix under the build folder and reused. The DLL's expat is built from
# the distribution's source of the very version the Linux build uses (the
# libexpat1-dev that ci/setup.sh installs, its newest security release), so
# the DLL carries the same fixes. Where the archive lists that source but
# cannot serve it, the DLL is built on the newest source it does serve; the
# script then says so loudly, names the fixes the DLL lacks, and leaves out
# only the tests written to catch those (see tests_needing_expat below).
#
# Where the kernel cannot start 32-bit processes at all (some virtual
# machines leave out 32-bit user mode, and 32-bit wine is itself a 32-bit
# Linux program), the 32-bit DLL is still built and checked, the release zip
# packed and checked and its host linked, and the suite is run from a 64-bit
# Windows build under 64-bit wine instead; the script says so loudly.
# Wherever the kernel does start them, the 32-bit suite and host run.
#
#   ci/windows.sh                    build folder: build-win beside this repo
#   NKKIVO_WIN_BUILD=<dir>           another build folder
#   NKKIVO_WIN_EXPAT_VERSION=<ver>   build the DLL on another expat source
#                                    version, to compare; said loudly
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${NKKIVO_WIN_BUILD:-$repo/build-win}
jobs=2
started=$(date +%s)

say() { printf '== %s\n' "$*"; }
die() {
    printf '== ERROR: %s\n' "$*" >&2
    exit 1
}

apt_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "installing ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends "${missing[@]}" >/dev/null
    fi
}

install_packages() {
    local updated=0
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        updated=1
    fi
    local policy
    policy=$(apt-cache policy wine32:i386)
    if [ $updated = 1 ] || [[ $policy != *"Candidate: "[0-9]* ]]; then
        apt-get -o DPkg::Lock::Timeout=600 update -qq
    fi
    apt_install cmake make dpkg-dev binutils googletest g++-mingw-w64-i686-posix \
        gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
}

# Sets kernel_runs_32bit to 1 when the kernel starts a 32-bit program, as
# 32-bit wine is one, else 0, and probe_verdict to what the probe saw. The
# probe is the smallest such program: static, no libraries, it only exits
# with 42. Any answer but that exit or the kernel's refusal stops the script,
# so a broken probe never passes for a kernel without 32-bit support.
probe_32bit_kernel() {
    local dir=$build/probe-32bit output status=0
    mkdir -p "$dir"
    printf '%s\n' '.globl _start' '_start:' '    movl $1, %eax' '    movl $42, %ebx' \
        '    int $0x80' >"$dir/exit42.s"
    as --32 -o "$dir/exit42.o" "$dir/exit42.s"
    ld -m elf_i386 -o "$dir/exit42" "$dir/exit42.o"
    output=$("$dir/exit42" 2>&1) || status=$?
    if [ $status = 42 ]; then
        kernel_runs_32bit=1
        probe_verdict="probe exited 42"
    elif [ $status = 126 ] && [[ $output == *"Exec format error"* ]]; then
        kernel_runs_32bit=0
        probe_verdict="probe: Exec format error"
    else
        die "the 32-bit probe $dir/exit42 exited $status (${output:-no output})"
    fi
}

# Sets expat_version to the libexpat1-dev version the Linux build compiles
# against, which must be the newest the package sources offer.
choose_expat_version() {
    dpkg-query -W -f='${Status}' libexpat1-dev 2>/dev/null | grep -q 'ok installed' ||
        die "libexpat1-dev is not installed; run ci/setup.sh first:" \
            "the DLL is built on the Linux build's expat"
    local installed candidate
    installed=$(dpkg-query -W -f='${Version}' libexpat1-dev)
    candidate=$(apt-cache policy libexpat1-dev | sed -n 's/^ *Candidate: //p')
    [ "$installed" = "$candidate" ] ||
        die "the Linux build has expat $installed but the package sources offer" \
            "$candidate; run ci/setup.sh"
    expat_version=${NKKIVO_WIN_EXPAT_VERSION:-$installed}
    if [ "$expat_version" = "$installed" ]; then
        expat_note="matches the Linux build"
    else
        expat_note="chosen by NKKIVO_WIN_EXPAT_VERSION; the Linux build has $installed"
    fi
}

# The expat source versions the deb-src entries offer, newest first.
offered_expat_sources() {
    apt-cache showsrc expat 2>/dev/null | sed -n 's/^Version: //p' | sort -u -V -r
}

# Tests written to catch an expat without a given fix, each with the first
# source version that has it. A DLL built on an older expat fails them by
# design, so they are left out, by name and loudly, only in that case.
tests_needing_expat=(
    "HostileShapes.AttributeDefaultsDeclaredInLinearTime 2.5.0-1+deb12u4"
)
excluded_tests=""

expat_source_offered() {
    local offered
    offered=$(offered_expat_sources)
    grep -qxF "$expat_version" <<<"$offered"
}

# apt-get source needs a deb-src entry that offers the wanted version, which
# for a security release is the security suite's. The entries are derived
# from every suite of the machine's own package sources, so the script names
# no archive itself.
enable_source_packages() {
    local derived=/etc/apt/sources.list.d/nkkivo-deb-src
    if expat_source_offered; then
        return
    fi
    say "adding deb-src entries derived from the configured sources"
    local file stanzas="" lines=""
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] && [ "$file" != "$derived.sources" ] || continue
        stanzas+=$(sed -e 's/^Types:.*/Types: deb-src/' "$file")$'\n\n'
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -e "$file" ] && [ "$file" != "$derived.list" ] || continue
        lines+=$(sed -n -e 's/^deb /deb-src /p' "$file")$'\n'
    done
    rm -f "$derived.sources" "$derived.list"
    [ -n "$stanzas" ] && printf '%s' "$stanzas" >"$derived.sources"
    [ -n "${lines//$'\n'/}" ] && printf '%s' "$lines" >"$derived.list"
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    expat_source_offered ||
        die "no deb-src entry offers expat $expat_version; offered:" $(offered_expat_sources)
}

# The distribution's expat source of expat_version, with its own patches
# applied, unpacked into a folder named after the version: another version
# is fetched anew, never taken from an older unpacked one.
unpack_expat_source() {
    local dir=$build/src/expat_$1
    [ -f "$dir/.unpacked" ] && return 0
    rm -rf "$dir"
    mkdir -p "$dir"
    say "fetching the expat $1 source package"
    if (cd "$dir" && apt-get source -qq "expat=$1" >/dev/null); then
        touch "$dir/.unpacked"
        return 0
    fi
    rm -rf "$dir"
    return 1
}

# Where the wanted source is listed but not served: takes the newest older
# one that is, says what the DLL then lacks, and leaves out the tests that
# check for exactly that.
fall_back_to_served_expat_source() {
    local wanted=$expat_version version entry name fixed_in
    for version in $(offered_expat_sources); do
        if dpkg --compare-versions "$version" lt "$wanted" && unpack_expat_source "$version"; then
            expat_version=$version
            break
        fi
    done
    [ "$expat_version" != "$wanted" ] || die "no expat source could be fetched"
    say "WARNING: the archive lists the expat $wanted source but does not serve it;"
    say "WARNING: the DLL is built on expat $expat_version, the newest source it serves,"
    say "WARNING: and lacks the fixes the distribution lists after that version:"
    { zcat /usr/share/doc/libexpat1-dev/changelog.Debian.gz |
        sed -n "/^expat ($expat_version)/q;p" | grep -E '^ +- CVE|^expat' | sed 's/^/     /'; } || true
    expat_note="WARNING: not the Linux build's $wanted, whose source is not served"
    for entry in "${tests_needing_expat[@]}"; do
        read -r name fixed_in <<<"$entry"
        if dpkg --compare-versions "$expat_version" lt "$fixed_in"; then
            excluded_tests+="${excluded_tests:+|}$name"
        fi
    done
}

fetch_expat_source() {
    enable_source_packages
    unpack_expat_source "$expat_version" || fall_back_to_served_expat_source
    local dir=$build/src/expat_$expat_version
    local changelog
    changelog=$(echo "$dir"/expat-*/debian/changelog)
    [ -f "$changelog" ] || die "no unpacked expat source in $dir"
    local unpacked
    unpacked=$(dpkg-parsechangelog -l "$changelog" -S Version)
    [ "$unpacked" = "$expat_version" ] ||
        die "the unpacked expat source is $unpacked, not $expat_version"
    expat_src=$(dirname "$(dirname "$changelog")")/expat
    say "expat for the DLL: $expat_version ($expat_note)"
    # The patched parser tests XML_DTD and XML_NS with "== 1", but the CMake
    # config template defines them without a value.
    sed -i -e 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' \
        -e 's/^#cmakedefine XML_NS$/#cmakedefine XML_NS 1/' "$expat_src/expat_config.h.cmake"
}

# build_dependencies <triplet>: static expat and GoogleTest for the target,
# installed into $build/<triplet>/prefix. expat is built again when its
# version changes; the prefix notes which one it holds.
build_dependencies() {
    local triplet=$1 dir=$build/$1
    local toolchain=$repo/cmake/toolchain-$triplet.cmake
    local prefix=$dir/prefix
    if [ ! -f "$prefix/lib/libexpat.a" ] ||
        [ "$(cat "$prefix/expat.version" 2>/dev/null)" != "$expat_version" ]; then
        say "building expat $expat_version for $triplet"
        rm -rf "$dir/expat" "$prefix/expat.version"
        cmake -S "$expat_src" -B "$dir/expat" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_TOOLS=OFF \
            -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
        cmake --build "$dir/expat" -j$jobs >/dev/null
        cmake --install "$dir/expat" >/dev/null
        printf '%s\n' "$expat_version" >"$prefix/expat.version"
    fi
    if [ ! -f "$prefix/lib/libgtest.a" ]; then
        say "building GoogleTest for $triplet"
        cmake -S /usr/src/googletest -B "$dir/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DBUILD_GMOCK=OFF -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON >/dev/null
        cmake --build "$dir/googletest" -j$jobs >/dev/null
        cmake --install "$dir/googletest" >/dev/null
    fi
}

# build_library <triplet> <emulator>: the DLL and the test suite. Every
# executable lands in one folder beside the DLL, where Windows looks for it,
# and links the C and C++ runtimes statically, as the DLL does. Test cases are
# listed when CTest runs, so building needs no wine.
build_library() {
    local triplet=$1 emulator=$2 dir=$build/$1
    say "building nkKivo for $triplet"
    cmake -S "$repo" -B "$dir/nkKivo" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$triplet.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$dir/prefix" -DCMAKE_BUILD_TYPE=Release -DNKKIVO_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
        -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$dir/nkKivo/bin" \
        -DCMAKE_EXE_LINKER_FLAGS=-static \
        -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
    cmake --build "$dir/nkKivo" -j$jobs >/dev/null
}

report_dll() {
    local dll=$1 objdump=$2
    say "$dll"
    "$objdump" -p "$dll" | grep 'DLL Name'
    "$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'
    cmake -DLIBRARY="$dll" -DEXPECTED="$repo/src/api/exports.txt" -DOBJDUMP="$objdump" \
        -P "$repo/tests/export_check.cmake"
}

# The release zip, made by CPack from the 32-bit build (cmake/Packaging.cmake)
# into $build/i686-w64-mingw32/release. It must hold exactly the files a user
# of the DLL needs; its DLL and both import libraries must carry exactly the
# interface's names, the import libraries with the 32-bit __cdecl C names
# (a leading underscore) that MSVC and MinGW link against. The host is
# tests/consumer/consumer.c, linked against nkKivo.lib alone as an MSVC user
# would, and must import only plain names of the interface from nkKivo.dll.
zip_files=(LICENSE README.md bin/nkKivo.dll include/nkKivo.h include/nkKivo.hpp
    lib/libnkKivo.dll.a lib/nkKivo.def lib/nkKivo.lib)

package_release() {
    local dir=$build/i686-w64-mingw32
    local release=$dir/release version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/nkKivo/CMakeCache.txt")
    release_zip=$release/nkKivo-$version-win32.zip
    say "packing $release_zip"
    rm -rf "$release"
    (cd "$dir/nkKivo" && cpack -B "$release" >/dev/null)
    [ -f "$release_zip" ] || die "cpack made no $release_zip"

    local listed
    listed=$(cmake -E tar tf "$release_zip" | grep -v '/$' | LC_ALL=C sort)
    diff -u <(printf '%s\n' "${zip_files[@]}" | LC_ALL=C sort) - <<<"$listed" ||
        die "the release zip holds other files than those listed above (- wanted, + found)"
    local unpacked=$release/unpacked
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$release_zip")
    cmp -s "$unpacked/bin/nkKivo.dll" "$dir/nkKivo/bin/nkKivo.dll" ||
        die "the zip's nkKivo.dll is not the one checked above"
    cmp -s "$unpacked/LICENSE" "$repo/LICENSE" || die "the zip's LICENSE is not the repository's"

    local implib
    for implib in nkKivo.lib libnkKivo.dll.a; do
        say "$implib"
        cmake -DLIBRARY="$unpacked/lib/$implib" -DEXPECTED="$repo/src/api/exports.txt" \
            -DNM="$(command -v i686-w64-mingw32-nm)" -DIMPORT_LIBRARY=ON -DDECORATION=_ \
            -P "$repo/tests/export_check.cmake"
    done

    say "linking a C host against the zip's nkKivo.lib"
    release_host=$release/host/consumer.exe
    mkdir -p "$release/host"
    i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$unpacked/include" \
        "$repo/tests/consumer/consumer.c" "$unpacked/lib/nkKivo.lib" -o "$release_host"
    cp "$unpacked/bin/nkKivo.dll" "$release/host/"
    # objdump lists each imported DLL's names under its "DLL Name" line, one
    # "<address> <hint> <name>" per line, up to a blank line.
    local imports unknown
    imports=$(i686-w64-mingw32-objdump -p "$release_host" |
        sed -n '/DLL Name: nkKivo\.dll/,/^$/p' | awk 'NR > 2 && NF == 3 { print $3 }')
    [ -n "$imports" ] || die "the host imports nothing from nkKivo.dll"
    unknown=$(grep -vxF -f "$repo/src/api/exports.txt" <<<"$imports" || true)
    [ -z "$unknown" ] || die "the host imports names nkKivo.dll does not export:" $unknown
    say "the host imports $(wc -l <<<"$imports") plain names from nkKivo.dll"
}

# Runs the host linked by package_release, with the DLL beside it, in the
# wine prefix the 32-bit suite ran in. The wine server is started first, as
# in run_suite, so that it does not hold the host's output pipe open.
run_release_host() {
    say "running the release zip's C host under wine"
    local log=$release/host/output.txt status=0
    wineserver -p
    trap 'wineserver -k || true' EXIT
    wine "$release_host" >"$log" 2>&1 || status=$?
    wineserver -k || true
    trap - EXIT
    cat "$log"
    [ $status = 0 ] || die "the release host exited $status"
    grep -q "document parsed and checked" "$log" || die "the release host printed no verdict"
}

# run_suite <triplet> <loader> <winearch>: CTest in a throwaway wine prefix.
# The wine server is started first and stopped last: one started by a test
# would inherit CTest's output pipe and keep CTest waiting after the tests.
run_suite() {
    local triplet=$1 loader=$2 dir=$build/$1
    export WINEPREFIX=$dir/wineprefix WINEARCH=$3 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    say "starting wine ($WINEARCH) in $WINEPREFIX"
    wineserver -p
    trap 'wineserver -k || true' EXIT
    "$loader" wineboot -i >/dev/null 2>&1
    say "running the test suite under wine"
    local exclude=()
    if [ -n "$excluded_tests" ]; then
        say "WARNING: left out, as the DLL's expat lacks the fix they check: $excluded_tests"
        exclude=(-E "$excluded_tests")
    fi
    ctest --test-dir "$dir/nkKivo" --output-on-failure -j$jobs "${exclude[@]}"
    wineserver -k || true
    trap - EXIT
}

install_packages
choose_expat_version
fetch_expat_source
probe_32bit_kernel
if [ $kernel_runs_32bit = 1 ]; then
    say "the kernel starts 32-bit programs ($probe_verdict): the suite runs as 32-bit code under 32-bit wine"
else
    say "WARNING: the kernel cannot start 32-bit programs ($probe_verdict), so 32-bit wine cannot start."
    say "WARNING: the 32-bit DLL is built and checked; the suite runs as 64-bit Windows code under 64-bit wine."
fi

build_dependencies i686-w64-mingw32
build_library i686-w64-mingw32 wine
report_dll "$build/i686-w64-mingw32/nkKivo/bin/nkKivo.dll" i686-w64-mingw32-objdump
package_release

if [ $kernel_runs_32bit = 1 ]; then
    run_suite i686-w64-mingw32 wine win32
    run_release_host
else
    say "WARNING: the release host is linked and its imports checked, but a 32-bit program cannot run here."
    apt_install wine64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine64=$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)
    export WINELOADER=$wine64
    build_dependencies x86_64-w64-mingw32
    build_library x86_64-w64-mingw32 "$wine64"
    report_dll "$build/x86_64-w64-mingw32/nkKivo/bin/nkKivo.dll" x86_64-w64-mingw32-objdump
    run_suite x86_64-w64-mingw32 "$wine64" win64
fi

say "release: $release_zip"
say "ci/windows.sh done in $(($(date +%s) - started)) s"
