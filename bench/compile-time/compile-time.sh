#!/usr/bin/env bash
# What including the C++ layer costs a program: a one-line program including
# <nkKivo.hpp>, and the same including <pugixml.hpp> and <tinyxml2.h> (from
# Debian's libpugixml-dev and libtinyxml2-dev, when installed), and a file
# including only the standard headers nkKivo.hpp includes (the floor no
# body moved out of the headers can go under), compiled
# side by side with the same compiler and flags, each the median processor
# time (user and system) of RUNS compilations taking turns, and the lines
# each preprocesses to.
#
#   bench/compile-time/compile-time.sh [RUNS]
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
compiler="${CXX:-g++}"
flags=(-std=c++17 -O2 -I"$repo/include")

declare -A headers=([nkKivo]="nkKivo.hpp" [pugixml]="pugixml.hpp" [tinyxml2]="tinyxml2.h"
    [standard]="the standard headers nkKivo.hpp includes")
names=()
# The floor under nkKivo.hpp: the standard headers it includes, alone.
grep -ho '^#include <[a-z_]*>' "$repo"/include/nkKivo.hpp "$repo"/include/nkKivo/*.hpp |
    sort -u >"$work/standard.cpp"
echo 'int main() { return 0; }' >>"$work/standard.cpp"
for name in nkKivo standard pugixml tinyxml2; do
    if [ "$name" != standard ]; then
        printf '#include <%s>\nint main() { return 0; }\n' "${headers[$name]}" >"$work/$name.cpp"
    fi
    if "$compiler" "${flags[@]}" -fsyntax-only "$work/$name.cpp" 2>/dev/null; then
        names+=("$name")
    else
        echo "$name: ${headers[$name]} not found, left out" >&2
    fi
done

declare -A times
for ((run = 0; run < runs; run++)); do
    for name in "${names[@]}"; do
        seconds=$({ /usr/bin/time -f '%U %S' "$compiler" "${flags[@]}" -c "$work/$name.cpp" \
            -o /dev/null; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }')
        times[$name]+="$seconds "
    done
done

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "compiler: $("$compiler" --version | head -1); flags: -std=c++17 -O2"
printf '| header | lines preprocessed | processor time (median of %s) |\n|---|---|---|\n' "$runs"
for name in "${names[@]}"; do
    lines=$("$compiler" "${flags[@]}" -E "$work/$name.cpp" | wc -l)
    median=$(tr ' ' '\n' <<<"${times[$name]}" | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
    label="\`${headers[$name]}\`"
    [ "$name" = standard ] && label="${headers[$name]}"
    printf '| %s | %s | %s s |\n' "$label" "$lines" "$median"
done
