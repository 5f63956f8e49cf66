#!/usr/bin/env bash
# Installs what the build and the test suite need on a Debian machine, and
# takes the distribution's current expat security release. Safe and quick to
# run again: when everything is in place it makes no network request. Runs as
# root (apt-get) and needs no standard input.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "ci/setup.sh installs packages with apt-get: run it as root" >&2
    exit 1
fi

# python3-venv: virtual environments with pip, for the Python package's
# install test; python3-dev: the headers its compiled module is built with
# for Debian's python3.
# dpkg-dev and file: the Debian packages take their dependencies from
# dpkg-shlibdeps, which CPack runs on the files file recognises as ELF.
# libxml2-utils and w3c-sgml-lib: xmllint and the real DTDs with their XML
# catalog, the reference the known DTDs' entities are compared with.
# python3-mypy: the Python package's types, checked by its tests, and its
# compiled module's stub, checked against the module (stubtest).
packages=(cmake g++ clang clang-format clang-tidy make pkg-config libexpat1-dev libgtest-dev googletest binutils python3 python3-venv python3-dev
          dpkg-dev file libxml2-utils w3c-sgml-lib python3-mypy)
# apt-get update touches this too on Debian systems that keep it; a machine
# whose package lists were never updated has an image's old ones, or none.
updated_stamp=/var/lib/apt/periodic/update-success-stamp

# shellcheck source=ci/apt.sh
. "$(dirname "$0")/apt.sh"

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

# apt-cache reads the whole package lists (a second or two), so only once
# unless the lists are updated.
expat_candidate() {
    apt-cache policy libexpat1-dev | sed -n 's/^ *Candidate: //p'
}
candidate=$(expat_candidate)

if [ ${#missing[@]} -gt 0 ] || [ ! -e "$updated_stamp" ] || [ "$candidate" = "(none)" ]; then
    apt_get update -qq
    mkdir -p "$(dirname "$updated_stamp")"
    touch "$updated_stamp"
    candidate=$(expat_candidate)
fi
if [ ${#missing[@]} -gt 0 ]; then
    apt_get install -y -qq "${missing[@]}"
fi

# The library relies on expat's entity-expansion limits, and an image may
# carry an older build than the distribution's security release.
if dpkg --compare-versions "$(dpkg-query -W -f='${Version}' libexpat1-dev)" lt "$candidate"; then
    apt_get install -y -qq --only-upgrade libexpat1 libexpat1-dev
fi
