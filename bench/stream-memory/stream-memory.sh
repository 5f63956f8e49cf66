#!/usr/bin/env bash
# Streams a generated catalogue document of 200 MiB (or the size given, in
# MiB) through the C++ layer's Parser and the Python host's Parser.feed, in
# pieces of 64 KiB, and compares each one's peak resident memory with the
# tree's own size: neither host keeps the text, so the peak should stay
# within the resident memory before the parse, plus the tree, plus 64 MiB.
#
#   bench/stream-memory/stream-memory.sh [MIB]
#
# Environment: NKKIVO_BENCH_BUILD (build folder, default build-bench in the
# repository, shared with bench/run.sh).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${NKKIVO_BENCH_BUILD:-$repo/build-bench}"
mib="${1:-200}"
piece=65536
slack=$((64 * 1024 * 1024))

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DNKKIVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target nkkivo_bench nkkivo_stream_memory nkkivo_python >/dev/null
document="$build/bench-results/stream-$mib.xml"
mkdir -p "$(dirname "$document")"
[ -s "$document" ] || "$build/bench/nkkivo_bench" write catalogue "$mib" "$document" >/dev/null

echo "document: $document, $(stat -c %s "$document") bytes, pieces of $piece bytes"
printf '%-8s %12s %12s %12s %12s  %s\n' host "tree MiB" "before MiB" "peak MiB" "bound MiB" verdict
verdict=0
report() {
    local host=$1 tree=$2 peak=$3 before=$4
    local bound=$((before + tree + slack)) word=within
    [ "$peak" -le "$bound" ] || { word="OVER the bound"; verdict=1; }
    awk -v h="$host" -v t="$tree" -v b="$before" -v p="$peak" -v n="$bound" -v w="$word" \
        'BEGIN { m = 1048576; printf "%-8s %12.1f %12.1f %12.1f %12.1f  %s\n", h, t/m, b/m, p/m, n/m, w }'
}
read -r tree peak before < <("$build/bench/nkkivo_stream_memory" "$document" "$piece")
report C++ "$tree" "$peak" "$before"
read -r tree peak before < <(PYTHONPATH="$build/python" \
    python3 -B "$repo/bench/stream-memory/stream_memory.py" "$document" "$piece")
report Python "$tree" "$peak" "$before"
exit "$verdict"
