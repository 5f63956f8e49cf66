#!/usr/bin/env bash
# ci/with-i386.sh CACHE CMD...: runs CMD where 32-bit x86 Linux programs (and
# so 32-bit wine) start, on a machine whose processor or kernel refuses them.
#
# qemu-i386 is taken from Debian's bookworm-backports (qemu 8.1 or later:
# bookworm's own 7.2 runs wine about 50 times slower and crashes in
# wineboot). It is downloaded with apt-get through a private sources list and
# cache folder under CACHE and unpacked with dpkg-deb: nothing is installed
# and apt's own sources stay as they are. CMD then runs in a new user and
# mount namespace whose own binfmt_misc instance (Linux 6.7 or later) hands
# i386 ELF files to that qemu. Nothing outside the namespace sees the
# registration, so other programs on the machine never believe they can start
# 32-bit programs.
#
# Install packages before, not inside: apt cannot drop privileges there.
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: ci/with-i386.sh CACHE CMD..." >&2
    exit 2
fi
cache=$(mkdir -p "$1" && cd "$1" && pwd)
shift
qemu=$cache/root/usr/bin/qemu-i386

# The Debian archive apt is configured with, in either sources format.
debian_mirror() {
    local mirror
    mirror=$(sed -n 's/^URIs: *\([^ ]*\/debian\)\/\?$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        head -n 1)
    [ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\/debian\)\/\? bookworm .*/\2/p' \
        /etc/apt/sources.list 2>/dev/null | head -n 1)
    printf '%s' "$mirror"
}

fetch_qemu() {
    local mirror
    mirror=$(debian_mirror)
    if [ -z "$mirror" ]; then
        echo "with-i386: no Debian archive found in apt's sources" >&2
        exit 1
    fi
    echo "== with-i386: fetching qemu-i386 from bookworm-backports"
    mkdir -p "$cache/lists/partial" "$cache/archives/partial"
    printf '%s\n' "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm-backports main" \
        >"$cache/sources.list"
    local apt_options=(-o Dir::Etc::sourcelist="$cache/sources.list" -o Dir::Etc::sourceparts=-
        -o Dir::State::lists="$cache/lists" -o Dir::Cache::archives="$cache/archives"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Architectures::=amd64
        -o APT::Sandbox::User=root -o Acquire::Retries=3)
    apt-get "${apt_options[@]}" update -qq
    (cd "$cache" && rm -f qemu-user_*.deb &&
        apt-get "${apt_options[@]}" download -qq qemu-user/bookworm-backports)
    rm -rf "$cache/root" && mkdir -p "$cache/root"
    dpkg-deb --fsys-tarfile "$cache"/qemu-user_*.deb | tar -x -C "$cache/root" ./usr/bin/qemu-i386
    rm -rf "$cache"/qemu-user_*.deb "$cache/lists" "$cache/archives"
}

[ -x "$qemu" ] || fetch_qemu
echo "== with-i386: $("$qemu" --version | head -n 1)"

# The magic and mask select 32-bit little-endian x86 executables and shared
# objects (e_machine 3); flags P, O and F keep argv[0], open the binary for
# qemu and load qemu now, before the namespace could hide its file.
export NKKIVO_QEMU_I386=$qemu
exec unshare --user --map-root-user --mount --propagation private bash -euc '
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
printf "%s" ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$NKKIVO_QEMU_I386:POF" \
    >/proc/sys/fs/binfmt_misc/register
exec "$@"' with-i386 "$@"
