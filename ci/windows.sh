#!/usr/bin/env bash
# Cross-builds nkKivo.dll and its companion nkKivoCheck.dll for 32-bit Windows
# with mingw-w64, checks their export and import tables, packs the release zip
# and checks it, then runs, as 32-bit code under 32-bit wine: the whole test
# suite through CTest, a C host linked against the zip's nkKivo.lib, and the
# README's C and C++ examples built against the unpacked zip alone. A 64-bit Windows build's suite then runs
# under 64-bit wine as an extra.
#
# Both DLLs embed expat built from the upstream release kept in
# third_party/expat/ (cmake/VendoredExpat.cmake): the build reads nothing
# outside the repository, and no host, C or C++, links expat.
#
# 32-bit programs start natively on some machines. Where the processor or
# kernel refuses them, they run under qemu-i386 in a namespace of their own
# (ci/with-i386.sh). Which way is used is decided by what actually starts: a
# tiny static 32-bit program must exit 42. If neither way starts it, or any
# 32-bit step fails, the script fails. Every wine step has a time limit and
# shows wine's own output when it fails or times out.
#
# Works from a fresh Debian machine (needs root for apt-get) and again on one
# where it already ran: GoogleTest for the target and expat are built once
# into the build folder and reused.
#
#   ci/windows.sh                    build folder: build-win beside this repo
#   NKKIVO_WIN_BUILD=<dir>           another build folder
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${NKKIVO_WIN_BUILD:-$repo/build-win}
jobs=2
started=$(date +%s)
# Seconds each wine step may take before it counts as hung.
wineboot_limit=600
suite_limit=3600
program_limit=300
# Records beyond the address space: a file whose tree would take more than
# the 4 GiB a 32-bit process can address at all (a tree takes about three
# times its text), read record by record within a small fraction of it.
records_gib=1.5
records_limit=1800
records_peak_kib=$((512 * 1024))

say() { printf '== %s\n' "$*"; }
die() {
    printf '== ERROR: %s\n' "$*" >&2
    exit 1
}

# shellcheck source=ci/apt.sh
. "$repo/ci/apt.sh"

install_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        apt_update
    fi
    apt_install cmake make dpkg-dev binutils googletest util-linux coreutils time python3 \
        g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 \
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
        wine wine32:i386 wine64
}

tool() {
    command -v "$1" || die "$1 is not installed"
}

# build_googletest <triplet>: static GoogleTest for the target, installed into
# $build/<triplet>/prefix, where the project's build finds it.
build_googletest() {
    local triplet=$1 dir=$build/$1
    local prefix=$dir/prefix
    [ -f "$prefix/lib/libgtest.a" ] && return 0
    say "building GoogleTest for $triplet"
    cmake -S /usr/src/googletest -B "$dir/googletest" \
        -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchain-$triplet.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_GMOCK=OFF -DBUILD_SHARED_LIBS=OFF -DINSTALL_GTEST=ON >/dev/null
    cmake --build "$dir/googletest" -j$jobs >/dev/null
    cmake --install "$dir/googletest" >/dev/null
}

# build_library <triplet> <preset> <emulator>: the DLL and the test suite.
# Every executable lands in one folder beside the DLL, where Windows looks
# for it, and links the C and C++ runtimes statically, as the DLL does (the
# preset says so). Test cases are listed when CTest runs, so building needs
# no wine.
build_library() {
    local triplet=$1 preset=$2 emulator=$3 dir=$build/$1
    say "building nkKivo for $triplet"
    (cd "$repo" && cmake --preset "$preset" -B "$dir/nkKivo" -DCMAKE_FIND_ROOT_PATH="$dir/prefix" \
        -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$dir/nkKivo/bin") \
        >"$dir/configure.log" ||
        { cat "$dir/configure.log"; die "configuring nkKivo for $triplet failed"; }
    grep '^-- Using expat' "$dir/configure.log" || true
    cmake --build "$dir/nkKivo" -j$jobs >/dev/null
}

# The DLLs of a build and each one's list of exports.
dll_exports=(nkKivo:exports.txt nkKivoCheck:check-exports.txt)

# report_dlls <folder> <triplet>: each DLL's export and import tables against
# its interface's list, and no debug or symbol sections left in it.
report_dlls() {
    local dir=$1 objdump pair dll
    objdump=$(tool "$2-objdump")
    for pair in "${dll_exports[@]}"; do
        dll=$dir/${pair%%:*}.dll
        say "$dll: $(stat -c %s "$dll") bytes"
        "$objdump" -p "$dll" | grep 'DLL Name'
        "$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'
        cmake -DLIBRARY="$dll" -DEXPECTED="$repo/src/api/${pair#*:}" -DOBJDUMP="$objdump" \
            -P "$repo/tests/export_check.cmake" | tee "$build/export_check.log"
        ! grep -q NKKIVO_SKIP "$build/export_check.log" || die "the export check of $dll did not run"
        check_release_dll "$dll" "$2"
    done
}

# check_release_dll <dll> <triplet>: imports from Windows' own DLLs only, and
# no debug sections or symbol table.
check_release_dll() {
    local dll=$1 objdump foreign
    objdump=$(tool "$2-objdump")
    foreign=$("$objdump" -p "$dll" | sed -n 's/^\tDLL Name: //p' | grep -vixE 'KERNEL32.dll|msvcrt.dll' || true)
    [ -z "$foreign" ] || die "$dll imports from other DLLs than KERNEL32.dll and msvcrt.dll:" $foreign
    if "$objdump" -h "$dll" | grep -qE ' \.debug_|\.stab'; then
        die "$dll carries debug sections"
    fi
    if "$objdump" -t "$dll" | grep -q '^\[ *[0-9]'; then
        die "$dll carries a symbol table"
    fi
}

# The release zip, made by CPack from the 32-bit build (cmake/Packaging.cmake)
# into $release. It must hold exactly the files a user of the DLLs needs, C and
# C++ hosts alike, and nothing of expat but its licence; each DLL and both its
# import libraries must carry exactly its interface's names, the import libraries with the 32-bit __cdecl C names
# (a leading underscore) that MSVC and MinGW link against. The host is
# tests/consumer/consumer.c, linked against nkKivo.lib alone as an MSVC user
# would, and must import only plain names of the interface from nkKivo.dll.
zip_files=(EXPAT.txt LICENSE README.md bin/nkKivo.dll bin/nkKivoCheck.dll
    include/nkKivo.h include/nkKivoCheck.h include/nkKivo.hpp
    include/nkKivo/convert.hpp include/nkKivo/error.hpp include/nkKivo/file.hpp
    include/nkKivo/parse.hpp include/nkKivo/parser.hpp include/nkKivo/path.hpp
    include/nkKivo/places.hpp include/nkKivo/records.hpp include/nkKivo/result.hpp
    include/nkKivo/tree.hpp include/nkKivo/writer.hpp
    lib/libnkKivo.dll.a lib/nkKivo.def lib/nkKivo.lib
    lib/libnkKivoCheck.dll.a lib/nkKivoCheck.def lib/nkKivoCheck.lib
    lib/libnkKivoCxx.a)
# The C++ layer's sources, for the toolchains that cannot link the archive.
mapfile -t cxx_sources < <(cd "$repo" && git ls-files src/cxx)
zip_files+=("${cxx_sources[@]}")
release=$build/i686-w64-mingw32/release
unpacked=$release/unpacked

package_release() {
    local dir=$build/i686-w64-mingw32 version name
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/nkKivo/CMakeCache.txt")
    # The zip carries the packages' version (cmake/PackageVersion.cmake):
    # nkKivo-1.0.0-win32.zip for the release, a snapshot's names its commit.
    name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$dir/nkKivo/CPackConfig.cmake")
    [[ $name =~ ^nkKivo-"$version"(~git[0-9]{8}\.[0-9a-f]{7,})?-win32$ ]] ||
        die "cpack would name the zip $name.zip, not nkKivo-$version[~git<day>.<commit>]-win32.zip"
    release_zip=$release/$name.zip
    say "packing $release_zip"
    rm -rf "$release"
    (cd "$dir/nkKivo" && cpack -B "$release" >/dev/null)
    [ -f "$release_zip" ] || die "cpack made no $release_zip"

    local listed
    listed=$(cmake -E tar tf "$release_zip" | grep -v '/$' | LC_ALL=C sort)
    diff -u <(printf '%s\n' "${zip_files[@]}" | LC_ALL=C sort) - <<<"$listed" ||
        die "the release zip holds other files than those listed above (- wanted, + found)"
    mkdir -p "$unpacked"
    (cd "$unpacked" && cmake -E tar xf "$release_zip")
    local pair name
    for pair in "${dll_exports[@]}"; do
        name=${pair%%:*}
        cmp -s "$unpacked/bin/$name.dll" "$dir/nkKivo/bin/$name.dll" ||
            die "the zip's $name.dll is not the one checked above"
    done
    cmp -s "$unpacked/LICENSE" "$repo/LICENSE" || die "the zip's LICENSE is not the repository's"
    say "the zip names its expat: $(head -n 1 "$unpacked/EXPAT.txt")"
    grep -q 'Permission is hereby granted' "$unpacked/EXPAT.txt" ||
        die "the zip's EXPAT.txt carries no licence"

    local implib
    for pair in "${dll_exports[@]}"; do
        name=${pair%%:*}
        for implib in "$name.lib" "lib$name.dll.a"; do
            say "$implib"
            cmake -DLIBRARY="$unpacked/lib/$implib" -DEXPECTED="$repo/src/api/${pair#*:}" \
                -DNM="$(tool i686-w64-mingw32-nm)" -DIMPORT_LIBRARY=ON -DDECORATION=_ \
                -P "$repo/tests/export_check.cmake"
        done
    done
}

# Links the hosts that run from the zip: tests/consumer/consumer.c against
# nkKivo.lib alone, as an MSVC user would; and the README's two examples,
# each built with the very command line docs/windows.md gives for mingw-w64,
# in a folder that holds nothing but the unpacked zip.
link_zip_hosts() {
    local hosts=$release/hosts
    rm -rf "$hosts" && mkdir -p "$hosts"
    say "linking a C host against the zip's nkKivo.lib"
    "$(tool i686-w64-mingw32-gcc-posix)" -std=c99 -Wall -Wextra -Wpedantic -Werror \
        -I"$unpacked/include" "$repo/tests/consumer/consumer.c" "$unpacked/lib/nkKivo.lib" \
        -o "$hosts/consumer.exe"
    # objdump lists each imported DLL's names under its "DLL Name" line, one
    # "<address> <hint> <name>" per line, up to a blank line.
    local imports unknown
    imports=$("$(tool i686-w64-mingw32-objdump)" -p "$hosts/consumer.exe" |
        sed -n '/DLL Name: nkKivo\.dll/,/^$/p' | awk 'NR > 2 && NF == 3 { print $3 }')
    [ -n "$imports" ] || die "the host imports nothing from nkKivo.dll"
    unknown=$(grep -vxF -f "$repo/src/api/exports.txt" <<<"$imports" || true)
    [ -z "$unknown" ] || die "the host imports names nkKivo.dll does not export:" $unknown
    say "the host imports $(wc -l <<<"$imports") plain names from nkKivo.dll"

    # cpp-sources builds the C++ example from the layer's sources in the
    # zip, as an MSVC host must, so that the zip is known to hold them all.
    local lines language source extension
    for language in c cpp cpp-sources; do
        extension=${language%-sources}
        source=$repo/examples/readme-example.$extension
        # The Windows page's line for this language, with its words for the
        # unpacked zip, the source and the program replaced by this run's.
        lines=$(sed -n "/^<!-- windows-mingw-$language -->/,/^<!-- \/windows-mingw-$language -->/p" \
            "$repo/docs/windows.md" | grep -E '^i686-w64-mingw32-')
        [ "$(wc -l <<<"$lines")" = 1 ] ||
            die "docs/windows.md: expected one mingw-w64 build line for $language, found: $lines"
        say "building the README's $language example against the zip: $lines"
        cp "$source" "$hosts/app.$extension"
        cp -r "$unpacked" "$hosts/nkKivo"
        (cd "$hosts" && bash -euc "$lines" && mv app.exe "readme-example-$language.exe" &&
            rm -rf nkKivo "app.$extension")
    done
    # The C++ layer reaches expat only through the two DLLs, so its host
    # imports both and no expat of its own.
    local dlls
    dlls=$("$(tool i686-w64-mingw32-objdump)" -p "$hosts/readme-example-cpp.exe" |
        sed -n 's/^\tDLL Name: //p')
    grep -qx nkKivo.dll <<<"$dlls" && grep -qx nkKivoCheck.dll <<<"$dlls" ||
        die "the README's C++ example does not import both nkKivo.dll and nkKivoCheck.dll:" $dlls
    ! grep -qi expat <<<"$dlls" || die "the README's C++ example imports expat:" $dlls
    cp "$unpacked"/bin/*.dll "$hosts/"
}

# Exits 42 where 32-bit x86 programs start: the smallest such program, static,
# no libraries. Built once; run by choose_32bit_runner and, in the namespace,
# before anything else.
probe=$build/probe-32bit/exit42
build_probe() {
    local dir
    dir=$(dirname "$probe")
    mkdir -p "$dir"
    printf '%s\n' '.globl _start' '_start:' '    movl $1, %eax' '    movl $42, %ebx' \
        '    int $0x80' >"$dir/exit42.s"
    as --32 -o "$dir/exit42.o" "$dir/exit42.s"
    ld -m elf_i386 -o "$probe" "$dir/exit42.o"
}

# Sets runner to the command prefix under which 32-bit programs start: none
# where they start natively, else ci/with-i386.sh. Stops the script where
# neither way starts them.
choose_32bit_runner() {
    local status=0
    "$probe" >/dev/null 2>&1 || status=$?
    if [ $status = 42 ]; then
        say "32-bit programs start natively here (the probe exited 42)"
        runner=()
        return
    fi
    say "32-bit programs do not start natively here (the probe gave $status); trying qemu-i386"
    runner=(bash "$repo/ci/with-i386.sh" "$build/qemu-i386")
    status=0
    "${runner[@]}" "$probe" || status=$?
    [ $status = 42 ] ||
        die "32-bit programs start neither natively nor under qemu-i386 here (the probe gave $status)"
    say "32-bit programs start under qemu-i386 in a namespace of their own"
}

# wine_step <limit> <log> <command...>: runs a wine command with a time limit,
# its output in <log>; shows that output and stops when it fails or hangs.
wine_step() {
    local limit=$1 log=$2 status=0
    shift 2
    timeout --kill-after=30 "$limit" "$@" >"$log" 2>&1 || status=$?
    if [ $status != 0 ]; then
        printf -- '-- output of %s --\n' "$*" >&2
        tail -n 200 "$log" >&2
        [ $status != 124 ] || die "$* did not finish within $limit s"
        die "$* exited $status"
    fi
}

# start_wine <triplet> <loader> <winearch>: a fresh prefix with its server
# started first: a server started by a test would inherit CTest's output
# pipe and keep CTest waiting after the tests.
start_wine() {
    export WINEPREFIX=$build/$1/wineprefix WINEARCH=$3 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    say "starting wine ($WINEARCH) in $WINEPREFIX"
    wineserver -p
    trap 'wineserver -k || true' EXIT
    local booted=$(date +%s)
    wine_step $wineboot_limit "$build/$1/wineboot.log" "$2" wineboot -i
    say "wine is up after $(($(date +%s) - booted)) s"
}

stop_wine() {
    wineserver -k || true
    trap - EXIT
}

run_suite() {
    local dir=$build/$1
    say "running the test suite under wine ($WINEARCH)"
    local suite_started=$(date +%s)
    # Now and then wine fails to start a program at all (it exits at once,
    # printing nothing); a test that failed runs once more, so that such a
    # start is told apart from a test that fails, which fails both times.
    timeout --kill-after=30 $suite_limit \
        ctest --test-dir "$dir/nkKivo" --output-on-failure -j$jobs --timeout 1800 \
        --repeat until-pass:2 ||
        die "the $1 test suite failed under wine (or took over $suite_limit s)"
    say "the $1 suite took $(($(date +%s) - suite_started)) s"
}

# run_zip_hosts: the consumer and the README's examples, with the zip's DLLs
# beside them; each README example must print what the README shows.
run_zip_hosts() {
    local hosts=$release/hosts
    say "running the release zip's C host under wine"
    wine_step $program_limit "$hosts/consumer.log" wine "$hosts/consumer.exe"
    cat "$hosts/consumer.log"
    grep -q "document parsed and checked" "$hosts/consumer.log" || die "the release host printed no verdict"
    local language section extension
    for language in c cpp cpp-sources; do
        extension=${language%-sources}
        section="## Using it from C"
        [ $extension = c ] || section="## Using the C++ layer"
        say "running the README's $language example, built against the zip alone"
        timeout --kill-after=30 $program_limit cmake -DPAGE="$repo/README.md" \
            -DSOURCE="$repo/examples/readme-example.$extension" -DLANGUAGE=$extension \
            "-DSECTION=$section" -DEMULATOR=wine -DPROGRAM="$hosts/readme-example-$language.exe" \
            -P "$repo/examples/readme-example-test.cmake" ||
            die "the README's $language example built against the zip failed"
    done
}

# The 32-bit steps, run where 32-bit programs start (see choose_32bit_runner).
large_records=$build/records-beyond-address-space.xml
write_large_records() {
    say "writing $records_gib GiB of records for the 32-bit record reader"
    large_record_count=$(python3 "$repo/bench/records/records_bench.py" --write "$large_records" --gib $records_gib)
    export large_record_count
}

# kivo-dump --records on the file: every record read, in bounded memory.
run_large_records() {
    local tool=$build/i686-w64-mingw32/nkKivo/bin/kivo-dump.exe log=$build/records-large.log
    local bytes started=$(date +%s)
    bytes=$(stat -c %s "$large_records")
    say "reading $bytes bytes record by record with the 32-bit kivo-dump"
    wine_step $records_limit "$log" /usr/bin/time -f 'peak %M KiB' \
        wine "$tool" --records node --quiet --stats "Z:${large_records//\//\\}"
    cat "$log"
    grep -q ": $((2 * large_record_count + 1)) tags, .* $bytes bytes" "$log" ||
        die "the 32-bit record reader did not read all $large_record_count records"
    local peak
    peak=$(sed -n 's/^peak \([0-9]*\) KiB$/\1/p' "$log")
    [ -n "$peak" ] && [ "$peak" -lt $records_peak_kib ] ||
        die "the 32-bit record reader's peak, ${peak:-unknown} KiB, is not under $records_peak_kib KiB"
    say "read in $(($(date +%s) - started)) s, peak $peak KiB (the runner's included)"
}

run_32bit() {
    "$probe" >/dev/null 2>&1 || [ $? = 42 ] || die "the 32-bit probe does not start here"
    start_wine i686-w64-mingw32 wine win32
    run_suite i686-w64-mingw32
    run_zip_hosts
    run_large_records
    stop_wine
}

if [ "${1:-}" = "--run-32bit" ]; then
    run_32bit
    exit 0
fi

install_packages
build_probe
build_googletest i686-w64-mingw32
build_library i686-w64-mingw32 mingw-i686 wine
report_dlls "$build/i686-w64-mingw32/nkKivo/bin" i686-w64-mingw32
package_release
link_zip_hosts

choose_32bit_runner
write_large_records
"${runner[@]}" env NKKIVO_WIN_BUILD="$build" bash "$repo/ci/windows.sh" --run-32bit
rm -f "$large_records"

say "the 64-bit build's suite under 64-bit wine, as an extra"
wine64=$(dpkg -L wine64 | grep -E '/wine64$' | head -n 1)
export WINELOADER=$wine64
build_googletest x86_64-w64-mingw32
build_library x86_64-w64-mingw32 mingw-x86_64 "$wine64"
report_dlls "$build/x86_64-w64-mingw32/nkKivo/bin" x86_64-w64-mingw32
start_wine x86_64-w64-mingw32 "$wine64" win64
run_suite x86_64-w64-mingw32
stop_wine

say "release: $release_zip ($(head -n 1 "$unpacked/EXPAT.txt"); nkKivo.dll $(stat -c %s "$unpacked/bin/nkKivo.dll") bytes)"
say "ci/windows.sh done in $(($(date +%s) - started)) s"
