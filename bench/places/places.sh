#!/usr/bin/env bash
# Measures what noting each tag's place costs: nkKivo::parse against
# nkKivo::parse(text, withPlaces) on each generated document shape, in a
# Release build, and prints the Markdown table docs/benchmarks.md shows.
#
#   bench/places/places.sh [MIB] [ROUNDS]
#
# Environment: NKKIVO_BENCH_BUILD (build folder, default build-bench in the
# repository, shared with bench/run.sh).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${NKKIVO_BENCH_BUILD:-$repo/build-bench}"
(cd "$repo" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" -j2 --target nkkivo_places >/dev/null
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
"$build/bench/nkkivo_places" "${1:-32}" "${2:-5}"
