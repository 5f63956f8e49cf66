#!/usr/bin/env bash
# What including the C++ layer costs a program, side by side with pugixml
# (and tinyxml2 for the one-line program), from Debian's libpugixml-dev and
# libtinyxml2-dev when installed:
#   - a one-line program including <nkKivo.hpp>, <pugixml.hpp>, <tinyxml2.h>,
#     and one including only the standard headers nkKivo.hpp includes (the
#     floor no body moved out of the headers can go under);
#   - the README's C++ example (examples/readme-example.cpp) and the C++
#     guide's configuration reader (examples/config-reader.cpp), each beside
#     its pugixml equivalent in this folder.
# Each is compiled to an object with the same compiler and flags, the RUNS
# compilations of all of them taking turns; the table gives each one's
# median processor time (user and system), the lines it preprocesses to,
# and for a nkKivo program its time over its pugixml equivalent's.
#
#   bench/compile-time/compile-time.sh [RUNS]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
runs="${1:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
compiler="${CXX:-g++}"
flags=(-std=c++17 -O2 -I"$repo/include")

one_line() { printf '#include <%s>\nint main() { return 0; }\n' "$1" >"$work/$2.cpp"; }
one_line nkKivo.hpp nkKivo-one-line
one_line pugixml.hpp pugixml-one-line
one_line tinyxml2.h tinyxml2-one-line
grep -ho '^#include <[a-z_]*>' "$repo"/include/nkKivo.hpp "$repo"/include/nkKivo/*.hpp |
    sort -u >"$work/standard-floor.cpp"
echo 'int main() { return 0; }' >>"$work/standard-floor.cpp"
cp "$repo/examples/readme-example.cpp" "$work/nkKivo-readme-example.cpp"
cp "$here/readme-example-pugixml.cpp" "$work/pugixml-readme-example.cpp"
cp "$repo/examples/config-reader.cpp" "$work/nkKivo-config-reader.cpp"
cp "$here/config-reader-pugixml.cpp" "$work/pugixml-config-reader.cpp"

# The order of the table; each nkKivo program is compared with the pugixml
# one of the same job.
all=(nkKivo-one-line standard-floor pugixml-one-line tinyxml2-one-line
    nkKivo-readme-example pugixml-readme-example nkKivo-config-reader pugixml-config-reader)
names=()
for name in "${all[@]}"; do
    if "$compiler" "${flags[@]}" -fsyntax-only "$work/$name.cpp" 2>/dev/null; then
        names+=("$name")
    else
        echo "$name: does not compile here (header not installed?), left out" >&2
    fi
done

# The processor time (user and system) a command and its children take, to
# the microsecond the kernel counts in: GNU time rounds to 10 ms, a tenth of
# a one-line program's compilation.
processor_seconds() {
    python3 -c 'import resource, subprocess, sys
def used():
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return children.ru_utime + children.ru_stime
before = used()  # what ran before this process did, a launcher say
subprocess.run(sys.argv[1:], check=True)
print(f"{used() - before:.4f}")' "$@"
}

declare -A times
for ((run = 0; run < runs; run++)); do
    for name in "${names[@]}"; do
        seconds=$(processor_seconds "$compiler" "${flags[@]}" -c "$work/$name.cpp" -o /dev/null)
        times[$name]+="$seconds "
    done
done
median() { tr ' ' '\n' <<<"${times[$1]}" | grep . | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "compiler: $("$compiler" --version | head -1); flags: -std=c++17 -O2 -c"
printf '| program | lines preprocessed | processor time (median of %s) | over pugixml |\n|---|---|---|---|\n' "$runs"
for name in "${names[@]}"; do
    lines=$("$compiler" "${flags[@]}" -E "$work/$name.cpp" | wc -l)
    ratio=""
    if [[ $name == nkKivo-* ]]; then
        peer=pugixml-${name#nkKivo-}
        if [ -n "${times[$peer]:-}" ]; then
            ratio=$(awk -v a="$(median "$name")" -v b="$(median "$peer")" 'BEGIN { printf "%.2fx", a / b }')
        fi
    fi
    printf '| %s | %s | %.3f s | %s |\n' "$name" "$lines" "$(median "$name")" "$ratio"
done
