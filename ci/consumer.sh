#!/usr/bin/env bash
# Builds tests/consumer/consumer.c and consumer.cpp with nkKivo inside their
# own build, by add_subdirectory and by FetchContent from an archive of the
# source (tests/consumer/subproject), and runs them once installed, from the
# install prefix. Installs nkKivo into scratch prefixes
# and builds tests/consumer/consumer.c, check_consumer.c (the companion
# nkKivoCheck alone) and consumer.cpp (the C++ layer, which must not need
# expat) against each, once through find_package and once through
# pkg-config: first the shared libraries, then the static archives
# (NKKIVO_BUILD_STATIC). Each program must parse and check
# its document, and the installed kivo-dump must run with its manual page
# beside it. Then, as root, the same against the Debian packages, the
# library's installed with apt-get and the tool's, nkkivo-tools, with dpkg
# beside them, all removed again at the end.
# Usage: ci/consumer.sh [work-dir]   (default: build-consumer in the repository)
set -Eeuo pipefail
trap 'echo "ci/consumer.sh: failed at line $LINENO" >&2' ERR
repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=ci/apt.sh
. "$repo/ci/apt.sh"
mkdir -p "${1:-$repo/build-consumer}"
work="$(cd "${1:-$repo/build-consumer}" && pwd)"
jobs=2

# Each installed shared library must export exactly the committed list of
# its interface's functions (nkKivo's 24, nkKivoCheck's 19): nothing of expat
# or the C++ runtime. check_exports <nkKivo's file> <nkKivoCheck's file>.
check_exports() {
    cmake -DLIBRARY="$1" -DEXPECTED="$repo/src/api/exports.txt" -DNM="$(command -v nm)" \
        -P "$repo/tests/export_check.cmake"
    cmake -DLIBRARY="$2" -DEXPECTED="$repo/src/api/check-exports.txt" -DNM="$(command -v nm)" \
        -P "$repo/tests/export_check.cmake"
}

# check_links_installed <exe> <static> <libdir> [library...]: a shared
# consumer must load each installed library it uses (libnkKivo by default)
# through its SONAME; a static one must not depend on any shared nkKivo.
check_links_installed() {
    local exe="$1" static="$2" libdir="$3" libraries=("${@:4}")
    [ ${#libraries[@]} -gt 0 ] || libraries=(libnkKivo)
    if [ "$static" = ON ]; then
        if readelf -d "$exe" | grep 'NEEDED.*libnkKivo' >/dev/null; then
            echo "$exe depends on a shared nkKivo" >&2
            return 1
        fi
        return 0
    fi
    local library loaded
    for library in "${libraries[@]}"; do
        loaded="$(ldd "$exe" | awk -v so="$library.so.1" '$1 == so { print $3 }')"
        if [ -z "$loaded" ] || [ "$(realpath "$loaded")" != "$(realpath "$libdir/$library.so.1")" ]; then
            echo "$exe does not load the installed $library.so.1 (loads: ${loaded:-nothing})" >&2
            return 1
        fi
    done
}

# no_expat <what> <text>: a shared nkKivo keeps expat to itself, so neither
# the compile nor the link of a C++ consumer may name it: the consumer builds
# where no expat development files are visible at all.
no_expat() {
    if grep -qi expat <<<"$2"; then
        printf '%s names expat:\n%s\n' "$1" "$2" >&2
        return 1
    fi
}

# project_version <build>: the version the build was configured for.
project_version() {
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# check_tool <kivo-dump> <version> <static> <libdir>: the installed tool
# runs where it was installed, with no search path set for it, loads the
# installed libraries (a shared build's), says its version and prints a
# small document, from a file and from standard input.
check_tool() {
    local tool="$1" version="$2" static="$3" libdir="$4" doc="$work/tool-check.xml"
    check_links_installed "$tool" "$static" "$libdir" libnkKivo libnkKivoCheck || return 1
    [ "$("$tool" --version)" = "kivo-dump (nkKivo) $version" ] || {
        echo "$tool --version says: $("$tool" --version)" >&2
        return 1
    }
    printf '<a x="1"><b>text</b><c/></a>\n' >"$doc"
    local expected
    expected="$(printf 'a x="1"\n  b = "text"\n  c')"
    [ "$("$tool" "$doc")" = "$expected" ] || {
        printf '%s prints for a small document:\n%s\n' "$tool" "$("$tool" "$doc")" >&2
        return 1
    }
    [ "$("$tool" - <"$doc")" = "$expected" ]
}

# check_manual <page>: the page, plain or compressed, is the committed
# examples/kivo-dump.1, and man renders it without a warning.
check_manual() {
    local page="$1" warnings
    case "$page" in
        *.gz) zcat "$page" | cmp - "$repo/examples/kivo-dump.1" || return 1 ;;
        *) cmp "$page" "$repo/examples/kivo-dump.1" || return 1 ;;
    esac
    if ! command -v man >/dev/null; then
        echo "== WARNING: $page is not rendered: man is not installed" >&2
        return 0
    fi
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    if [ -n "$warnings" ]; then
        printf 'man warns about %s:\n%s\n' "$page" "$warnings" >&2
        return 1
    fi
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" | grep -q -- '--records NAME'
}

run_kind() {
    local kind="$1" static="$2"
    local dir="$work/$kind" prefix="$work/$kind/prefix"
    echo "== $kind: build and install into $prefix"
    rm -rf "$prefix"
    # The examples too, without their tests, for kivo-dump's install rules.
    cmake -S "$repo" -B "$dir/lib" -DCMAKE_BUILD_TYPE=Release -DNKKIVO_BUILD_TESTS=OFF \
        -DNKKIVO_BUILD_EXAMPLES=ON -DNKKIVO_BUILD_STATIC="$static" -DNKKIVO_WARNINGS_AS_ERRORS=ON \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
    cmake --build "$dir/lib" -j"$jobs"
    cmake --install "$dir/lib" >/dev/null
    test -f "$prefix/include/nkKivo.h"
    test -f "$prefix/lib/cmake/nkKivo/nkKivoConfigVersion.cmake"
    echo "== $kind: the installed kivo-dump and its manual page"
    # Of the examples only the tool is installed, with its page.
    diff -u <(echo kivo-dump) <(ls "$prefix/bin") || {
        echo "$prefix/bin holds other files than kivo-dump (- wanted, + found)" >&2
        return 1
    }
    test -x "$prefix/bin/kivo-dump"
    check_tool "$prefix/bin/kivo-dump" "$(project_version "$dir/lib")" "$static" "$prefix/lib"
    check_manual "$prefix/share/man/man1/kivo-dump.1"

    if [ "$static" = OFF ]; then
        local version real soname
        version="$(project_version "$dir/lib")"
        real="libnkKivo.so.$version"
        soname="libnkKivo.so.${version%%.*}"
        test -f "$prefix/lib/$real"
        test "$(readlink "$prefix/lib/$soname")" = "$real"
        test "$(readlink "$prefix/lib/libnkKivo.so")" = "$soname"
        readelf -d "$prefix/lib/$real" | grep SONAME | grep -F "[$soname]" >/dev/null
        test -f "$prefix/lib/libnkKivoCheck.so.$version"
        test "$(readlink "$prefix/lib/libnkKivoCheck.so.${version%%.*}")" = "libnkKivoCheck.so.$version"
        test "$(readlink "$prefix/lib/libnkKivoCheck.so")" = "libnkKivoCheck.so.${version%%.*}"
        check_exports "$prefix/lib/$real" "$prefix/lib/libnkKivoCheck.so.$version"
    else
        test -f "$prefix/lib/libnkKivo.a"
        test -f "$prefix/lib/libnkKivoCheck.a"
        grep -q '^Requires.private: expat' "$prefix/lib/pkgconfig/nkKivo.pc"
        grep -q '^Requires.private: expat' "$prefix/lib/pkgconfig/nkKivoCheck.pc"
    fi
    test -f "$prefix/include/nkKivoCheck.h"
    # The C++ layer is an archive in both kinds (nkKivo::cxx).
    test -f "$prefix/lib/libnkKivoCxx.a"
    consume "$kind" "$static" "$dir" "$prefix/lib" -DCMAKE_PREFIX_PATH="$prefix"
}

# consume <kind> <static> <dir> <libdir> [cmake hint]: builds and runs the
# consumer against the package installed in libdir, found through the hint
# and libdir/pkgconfig, or with no hint through the system's own paths.
consume() {
    local kind="$1" static="$2" dir="$3" libdir="$4" hint=("${@:5}")
    echo "== $kind: consumer through find_package"
    rm -rf "$dir/cmake-consumer"
    cmake -S "$repo/tests/consumer" -B "$dir/cmake-consumer" "${hint[@]}" >/dev/null
    cmake --build "$dir/cmake-consumer" -j"$jobs"
    check_links_installed "$dir/cmake-consumer/consumer" "$static" "$libdir"
    if readelf -d "$dir/cmake-consumer/consumer" | grep -q 'NEEDED.*libnkKivoCheck'; then
        echo "a C program naming nkKivo::nkKivo was given the companion it does not use" >&2
        return 1
    fi
    "$dir/cmake-consumer/consumer"
    check_links_installed "$dir/cmake-consumer/check-consumer" "$static" "$libdir" libnkKivoCheck
    "$dir/cmake-consumer/check-consumer"
    check_links_installed "$dir/cmake-consumer/consumer-cxx" "$static" "$libdir" libnkKivo libnkKivoCheck
    "$dir/cmake-consumer/consumer-cxx"
    check_links_installed "$dir/cmake-consumer/consumer-cxx-natural" "$static" "$libdir" libnkKivo libnkKivoCheck
    "$dir/cmake-consumer/consumer-cxx-natural"
    if [ "$static" = OFF ]; then
        no_expat "nkKivo::cxx's compile command" \
            "$(grep -F consumer.cpp "$dir/cmake-consumer/compile_commands.json")"
        no_expat "nkKivo::cxx's link command" \
            "$(cat "$dir/cmake-consumer/CMakeFiles/consumer-cxx.dir/link.txt")"
    fi

    echo "== $kind: a major version the package does not offer is refused"
    local refusal
    if refusal="$(cmake -S "$repo/tests/consumer" -B "$dir/cmake-wrong-major" \
        "${hint[@]}" -DNKKIVO_CONSUMER_WANTS=2.0 2>&1)"; then
        echo "find_package(nkKivo 2.0) accepted version 1" >&2
        return 1
    fi
    grep -q 'considered but not accepted' <<<"$refusal"
    rm -rf "$dir/cmake-wrong-major"

    echo "== $kind: consumer through pkg-config"
    local pc_static=() expect=() cc="${CC:-cc}" exe="$dir/pkgconfig-consumer"
    if [ "$static" = ON ]; then
        pc_static=(--static)
        expect=(-DCONSUMER_LINKS_STATIC)
    fi
    if [ ${#hint[@]} -gt 0 ]; then
        export PKG_CONFIG_PATH="$libdir/pkgconfig"
    fi
    # shellcheck disable=SC2046
    "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "${expect[@]}" $(pkg-config --cflags nkKivo) \
        "$repo/tests/consumer/consumer.c" -o "$exe" \
        $(pkg-config "${pc_static[@]}" --libs nkKivo) \
        -Wl,-rpath,"$(pkg-config --variable=libdir nkKivo)"
    check_links_installed "$exe" "$static" "$libdir"
    "$exe"
    # shellcheck disable=SC2046
    "$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror "${expect[@]}" $(pkg-config --cflags nkKivoCheck) \
        "$repo/tests/consumer/check_consumer.c" -o "$exe-check" \
        $(pkg-config "${pc_static[@]}" --libs nkKivoCheck) \
        -Wl,-rpath,"$(pkg-config --variable=libdir nkKivoCheck)"
    check_links_installed "$exe-check" "$static" "$libdir" libnkKivoCheck
    "$exe-check"
    local cxx_flags
    cxx_flags="$(pkg-config "${pc_static[@]}" --cflags --libs nkKivo-cxx)"
    [ "$static" = ON ] || no_expat "pkg-config's nkKivo-cxx" "$cxx_flags"
    # shellcheck disable=SC2086
    "${CXX:-c++}" -std=c++17 -Wall -Wextra -Wpedantic -Werror "$repo/tests/consumer/consumer.cpp" \
        -o "$exe-cxx" $cxx_flags -Wl,-rpath,"$(pkg-config --variable=libdir nkKivo)"
    check_links_installed "$exe-cxx" "$static" "$libdir" libnkKivo libnkKivoCheck
    "$exe-cxx"
    unset PKG_CONFIG_PATH
}

# source_archive <file>: a tarball of the source as it stands, edits not yet
# committed included, taken by git when this is a checkout.
source_archive() {
    if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        local tree
        tree="$(git -C "$repo" stash create)"
        git -C "$repo" archive --format=tar.gz --prefix=nkKivo/ -o "$1" "${tree:-HEAD}"
    else
        tar -czf "$1" -C "$(dirname "$repo")" --exclude='build*' "$(basename "$repo")"
    fi
}

# build_subproject <way> <dir> <prefix> <cmake arguments>...: the two
# consumers with nkKivo inside their build, which must define no test of
# nkKivo's, built, run, then installed into <prefix> and run from there.
build_subproject() {
    local way="$1" dir="$2" prefix="$3"
    echo "== subproject: consumers with nkKivo by $way"
    rm -rf "$dir"
    cmake -S "$repo/tests/consumer/subproject" -B "$dir" -DNKKIVO_CONSUMER_WAY="$way" \
        "${@:4}" >/dev/null
    cmake --build "$dir" -j"$jobs"
    if ! ctest --test-dir "$dir" -N | grep -qx 'Total Tests: 0'; then
        echo "nkKivo by $way adds tests to the project that uses it" >&2
        return 1
    fi
    "$dir/consumer"
    "$dir/consumer-cxx"
    run_installed_subproject "$way" "$dir" "$prefix"
}

# run_installed_subproject <way> <build> <prefix>: the project's install
# into a fresh prefix holds its two programs and nothing of nkKivo's, and
# each runs from there and says it checked its document, with no folder of
# the build on any search path: none in its own, none in LD_LIBRARY_PATH.
run_installed_subproject() {
    local way="$1" build="$2" prefix="$3" program expected output
    echo "== subproject: consumers with nkKivo by $way, installed into $prefix"
    rm -rf "$prefix"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    diff -u <(printf '%s\n' bin/consumer bin/consumer-cxx) \
        <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) || {
        echo "the install of nkKivo by $way holds other files than its programs (- wanted, + found)" >&2
        return 1
    }
    for program in consumer consumer-cxx; do
        if readelf -d "$prefix/bin/$program" | grep -E '\((RPATH|RUNPATH)\)' | grep -qF "$build"; then
            echo "the installed $program searches the build folder for libraries" >&2
            return 1
        fi
        expected="nkKivo consumer: document parsed and checked"
        [ "$program" = consumer ] || expected="nkKivo C++ consumer: document parsed and checked"
        if ! output="$(env -u LD_LIBRARY_PATH "$prefix/bin/$program" 2>&1)"; then
            printf 'the installed %s (nkKivo by %s) fails:\n%s\n' "$program" "$way" "$output" >&2
            return 1
        fi
        [ "$output" = "$expected" ] || {
            printf 'the installed %s (nkKivo by %s) prints:\n%s\n' "$program" "$way" "$output" >&2
            return 1
        }
    done
}

run_subprojects() {
    local dir="$work/subproject"
    build_subproject subdirectory "$dir/subdirectory" "$dir/installed/subdirectory" \
        -DNKKIVO_SOURCE="$repo"
    mkdir -p "$dir"
    source_archive "$dir/nkKivo.tar.gz"
    build_subproject fetch "$dir/fetch" "$dir/installed/fetch" -DNKKIVO_ARCHIVE="$dir/nkKivo.tar.gz"
}

# package_version <release>: the Debian version the packages must carry
# (cmake/PackageVersion.cmake): the release's, <release>-1, when the source
# is its commit, tagged v<release> with no tracked file changed, or is no
# git checkout at all; else <release>~git<day>.<commit>-1, the commit's day
# in UTC and its short hash.
package_version() {
    local release="$1"
    if [ ! -e "$repo/.git" ] || { [ -n "$(git -C "$repo" tag --points-at HEAD --list "v$release")" ] &&
        [ -z "$(git -C "$repo" --no-optional-locks status --porcelain --untracked-files=no)" ]; }; then
        echo "$release-1"
        return
    fi
    local day commit
    day="$(TZ=UTC git -C "$repo" show -s --format=%cd --date=format-local:%Y%m%d HEAD)"
    commit="$(git -C "$repo" rev-parse --short=7 HEAD)"
    echo "$release~git$day.$commit-1"
}

# list_deb <package>: its files and links, one per line, as dpkg-deb -c shows
# them ("./usr/lib/x/libnkKivo.so -> libnkKivo.so.1"), without folders.
list_deb() {
    dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | LC_ALL=C sort
}

# expect_deb <package> <file>...: the package holds exactly these files.
expect_deb() {
    local deb="$1"
    shift
    diff -u <(printf '%s\n' "$@" | LC_ALL=C sort) <(list_deb "$deb") || {
        echo "$deb holds other files than expected (- wanted, + found)" >&2
        return 1
    }
}

# Purges whichever of the three packages dpkg knows, installed or left with
# its configuration by an earlier removal; apt-get refuses a package name it
# has never heard of, so the others are left out (dpkg-query fails on them,
# which is expected here).
remove_debian_packages() {
    local known
    mapfile -t known < <({ dpkg-query -W -f='${Package} ${Status}\n' nkkivo-tools libnkkivo-dev \
        libnkkivo1 2>/dev/null || true; } | awk '$NF != "not-installed" { print $1 }')
    if [ ${#known[@]} -eq 0 ]; then
        return 0
    fi
    apt_get purge -y -qq "${known[@]}" >/dev/null
}

# The Debian packages (cmake/Packaging.cmake), built from a /usr build so
# that the library goes into Debian's multiarch folder, checked, installed
# with apt-get, consumed through the system's own search paths, and removed
# again, also when a step fails, so that no other build on the machine finds
# them.
run_debian_packages() {
    local dir="$work/debian" packages="$work/debian/packages"
    echo "== debian: build the packages"
    rm -rf "$packages"
    # The examples too, without their tests, for the tool's package.
    cmake -S "$repo" -B "$dir/lib" -DCMAKE_BUILD_TYPE=Release -DNKKIVO_BUILD_TESTS=OFF \
        -DNKKIVO_BUILD_EXAMPLES=ON -DNKKIVO_WARNINGS_AS_ERRORS=ON -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
    cmake --build "$dir/lib" -j"$jobs"
    (cd "$dir/lib" && cpack -B "$packages" >/dev/null)

    local release version arch lib runtime dev tools real soname
    # The release, and the version of the packages made from it or from
    # another commit (cmake/Packaging.cmake). A snapshot's must sort before
    # the release's, so that the release replaces it.
    release="$(project_version "$dir/lib")"
    version="$(package_version "$release")"
    echo "== debian: packages of version $version"
    if [ "$version" != "$release-1" ] && ! dpkg --compare-versions "$version" lt "$release-1"; then
        echo "the snapshot's version $version does not sort before the release's, $release-1" >&2
        return 1
    fi
    real="libnkKivo.so.$release"
    soname="libnkKivo.so.${release%%.*}"
    arch="$(dpkg --print-architecture)"
    lib="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
    runtime="$packages/libnkkivo1_${version}_$arch.deb"
    dev="$packages/libnkkivo-dev_${version}_$arch.deb"
    tools="$packages/nkkivo-tools_${version}_$arch.deb"
    dpkg-deb -I "$runtime"
    dpkg-deb -I "$dev"
    dpkg-deb -I "$tools"
    # Exactly these three: the tool is in a package of its own.
    diff -u <(printf '%s\n' "$dev" "$runtime" "$tools" | LC_ALL=C sort) \
        <(printf '%s\n' "$packages"/*.deb | LC_ALL=C sort) || {
        echo "cpack made other packages than expected (- wanted, + found)" >&2
        return 1
    }
    expect_deb "$runtime" ".$lib/$soname -> $real" ".$lib/$real" \
        ".$lib/libnkKivoCheck.so.${release%%.*} -> libnkKivoCheck.so.$release" \
        ".$lib/libnkKivoCheck.so.$release" \
        ./usr/share/doc/libnkkivo1/changelog.Debian.gz ./usr/share/doc/libnkkivo1/copyright
    expect_deb "$dev" ./usr/include/nkKivo.h ./usr/include/nkKivoCheck.h ./usr/include/nkKivo.hpp \
        ./usr/include/nkKivo/convert.hpp ./usr/include/nkKivo/error.hpp ./usr/include/nkKivo/file.hpp \
        ./usr/include/nkKivo/parse.hpp ./usr/include/nkKivo/parser.hpp ./usr/include/nkKivo/path.hpp \
        ./usr/include/nkKivo/places.hpp ./usr/include/nkKivo/records.hpp ./usr/include/nkKivo/result.hpp \
        ./usr/include/nkKivo/tree.hpp ./usr/include/nkKivo/writer.hpp ".$lib/libnkKivoCxx.a" \
        ".$lib/libnkKivo.so -> $soname" ".$lib/libnkKivoCheck.so -> libnkKivoCheck.so.${release%%.*}" \
        ".$lib/cmake/nkKivo/nkKivoConfig.cmake" ".$lib/cmake/nkKivo/nkKivoConfigVersion.cmake" \
        ".$lib/cmake/nkKivo/nkKivoTargets.cmake" ".$lib/cmake/nkKivo/nkKivoTargets-release.cmake" \
        ".$lib/pkgconfig/nkKivo.pc" ".$lib/pkgconfig/nkKivo-cxx.pc" ".$lib/pkgconfig/nkKivoCheck.pc" \
        ./usr/share/doc/libnkkivo-dev/changelog.Debian.gz ./usr/share/doc/libnkkivo-dev/copyright
    # The program and its manual page compressed, as Debian wants it, the
    # uncompressed copy of a plain install left out.
    expect_deb "$tools" ./usr/bin/kivo-dump ./usr/share/man/man1/kivo-dump.1.gz \
        ./usr/share/doc/nkkivo-tools/changelog.Debian.gz ./usr/share/doc/nkkivo-tools/copyright
    [ "$(dpkg-deb -f "$tools" Section)" = text ]
    # The runtime's expat must be at least the one built against, for its
    # entity-expansion limits, named once; the development files must come
    # with exactly this build of the library, and need no expat of their
    # own: the shared libraries keep expat to themselves.
    local expat
    expat="$(dpkg-query -W -f='${Version}' libexpat1-dev | sed 's/-[^-]*$//')"
    dpkg-deb -f "$runtime" Depends | grep -oE "(^|, )libexpat1 [^,]*" | grep -qxE "(, )?libexpat1 \(>= $expat\)"
    [ "$(dpkg-deb -f "$runtime" Depends | grep -oE "(^|, )libexpat1[ ,]" | wc -l)" -eq 1 ] || {
        echo "$runtime names libexpat1 more than once in Depends" >&2
        return 1
    }
    dpkg-deb -f "$runtime" Depends | grep -qE "(^|, )libstdc\+\+6 "
    dpkg-deb -f "$dev" Depends | grep -qF "libnkkivo1 (= $version)"
    if dpkg-deb -f "$dev" Depends | grep -qE "(^|, )libexpat1-dev"; then
        echo "$dev depends on libexpat1-dev, which no consumer of the shared libraries needs" >&2
        return 1
    fi
    # The tool is built and tested with exactly this build of the library,
    # named once; expat it leaves to the library, as any host does.
    dpkg-deb -f "$tools" Depends | grep -oE "(^|, )libnkkivo1 [^,]*" | grep -qxE "(, )?libnkkivo1 \(= $version\)"
    [ "$(dpkg-deb -f "$tools" Depends | grep -oE "(^|, )libnkkivo1[ ,]" | wc -l)" -eq 1 ] || {
        echo "$tools names libnkkivo1 more than once in Depends" >&2
        return 1
    }
    dpkg-deb -f "$tools" Depends | grep -qE "(^|, )libstdc\+\+6 "
    if dpkg-deb -f "$tools" Depends | grep -qE "(^|, )libexpat1"; then
        echo "$tools depends on libexpat1, which only the library uses" >&2
        return 1
    fi
    # Each package's history starts with its own version: the release's
    # entry, or a snapshot's above it.
    local head
    for deb in "$runtime" "$dev" "$tools"; do
        [ "$(dpkg-deb -f "$deb" Maintainer)" = "nkKivo maintainers <maintainers@nkkivo.org>" ]
        head="$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - --wildcards './usr/share/doc/*/changelog.Debian.gz' |
            zcat | head -n 1)"
        [[ "$head" == "nkkivo ($version) "* ]] || {
            echo "$deb: its changelog's newest entry is not version $version: $head" >&2
            return 1
        }
    done
    # The manual page the package carries, read from the package itself.
    local manual="$dir/kivo-dump.1.gz"
    dpkg-deb --fsys-tarfile "$tools" | tar -xOf - ./usr/share/man/man1/kivo-dump.1.gz >"$manual"
    check_manual "$manual"

    # Debian's own package checker must find no error. The warnings it
    # still gives, each accepted here:
    #   initial-upload-closes-no-bugs   the first changelog entry closes no
    #       bug: the packages are not uploaded to Debian's archive, so there
    #       is no request-for-packaging bug to close;
    #   maintscript-calls-ldconfig      CPack writes a postinst and a postrm
    #       that run ldconfig for any library under /usr/lib; the package's
    #       ldconfig trigger does the same job, so the calls are redundant,
    #       not wrong, and replacing CPack's scripts would mean keeping
    #       maintainer scripts by hand.
    echo "== debian: lintian"
    apt_install lintian
    local findings
    findings="$(lintian "$runtime" "$dev" "$tools" 2>/dev/null)" || true
    printf '%s\n' "$findings"
    if grep -E '^E: ' <<<"$findings" >/dev/null; then
        echo "lintian finds errors in the Debian packages" >&2
        return 1
    fi
    if grep -E '^W: ' <<<"$findings" | grep -vE ': (initial-upload-closes-no-bugs|maintscript-calls-ldconfig) ' >/dev/null; then
        echo "lintian gives a warning not accepted above" >&2
        return 1
    fi

    echo "== debian: install the packages with apt-get"
    trap remove_debian_packages EXIT
    remove_debian_packages
    apt_get install -y -qq "$runtime" "$dev" >/dev/null
    check_exports "$lib/$real" "$lib/libnkKivoCheck.so.$release"
    ldconfig -p | grep -F "$soname (" >/dev/null || {
        echo "the loader's cache does not list $soname after installing the package" >&2
        return 1
    }
    consume debian OFF "$dir" "$lib"

    # dpkg, unlike apt-get, fetches nothing: the tool's Depends must be met
    # by the library's package just installed and what the system has.
    echo "== debian: install the tool's package with dpkg"
    dpkg -i "$tools" >/dev/null
    [ "$(dpkg-query -W -f='${Status}' nkkivo-tools)" = "install ok installed" ]
    [ "$(command -v kivo-dump)" = /usr/bin/kivo-dump ]
    check_tool /usr/bin/kivo-dump "$release" OFF "$lib"
    dpkg -L nkkivo-tools | grep -qx /usr/share/man/man1/kivo-dump.1.gz
    # Where dpkg's configuration leaves manual pages out, as in some
    # container images, the file is not on disk; the package's copy is
    # checked above.
    if [ -e /usr/share/man/man1/kivo-dump.1.gz ]; then
        check_manual /usr/share/man/man1/kivo-dump.1.gz
    fi

    echo "== debian: purge the tool's package with dpkg"
    dpkg --purge nkkivo-tools >/dev/null
    local left
    for left in /usr/bin/kivo-dump /usr/share/man/man1/kivo-dump.1.gz /usr/share/doc/nkkivo-tools; do
        if [ -e "$left" ]; then
            echo "$left is left after dpkg --purge nkkivo-tools" >&2
            return 1
        fi
    done
    local status
    status="$(dpkg-query -W -f='${Status}' nkkivo-tools 2>/dev/null || true)"
    if [ -n "$status" ] && [ "${status##* }" != not-installed ]; then
        echo "dpkg still has nkkivo-tools as \"$status\" after dpkg --purge" >&2
        return 1
    fi

    echo "== debian: remove the packages"
    remove_debian_packages
    trap - EXIT
    if dpkg-query -W -f='${Status}' libnkkivo1 libnkkivo-dev nkkivo-tools 2>/dev/null | grep -q 'ok installed'; then
        echo "the packages are still installed after apt-get purge" >&2
        return 1
    fi
}

# man renders kivo-dump's manual page (check_manual); without root it is
# used if present.
if [ "$(id -u)" -eq 0 ]; then
    apt_install man-db
fi
run_subprojects
echo "== consumers built and ran with nkKivo by add_subdirectory and by FetchContent"
run_kind shared OFF
run_kind static ON
echo "== consumers built and ran through find_package and pkg-config, shared and static"
if [ "$(id -u)" -eq 0 ]; then
    run_debian_packages
    echo "== consumers built and ran against the installed Debian packages, which are removed again"
else
    echo "== WARNING: the Debian packages are not tested: installing them needs root" >&2
fi
