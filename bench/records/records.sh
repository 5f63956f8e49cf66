#!/usr/bin/env bash
# Measures reading a document record by record against reading it whole, in
# C++ (kivo-dump) and in Python (nkkivo, ElementTree, lxml), in a Release
# build, and prints the Markdown table docs/benchmarks.md shows.
#
#   bench/records/records.sh [--records N | --gib G] [--rounds R] [--only NAME,...]
#
# The arguments go to bench/records/records_bench.py, whose comment says what runs.
# Environment: NKKIVO_BENCH_BUILD (build folder, default build-bench in the
# repository, shared with bench/run.sh); PYTHON (the interpreter to measure,
# default python3); NKKIVO_BENCH_FOLDER (where the file is written, default
# a temporary folder: a 4 GiB run needs that much free there).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
build="${NKKIVO_BENCH_BUILD:-$repo/build-bench}"
(cd "$repo" && cmake --preset bench -B "$build" -DNKKIVO_BUILD_EXAMPLES=ON >/dev/null)
cmake --build "$build" -j2 --target kivo-dump nkkivo_python >/dev/null
folder=()
[ -z "${NKKIVO_BENCH_FOLDER:-}" ] || folder=(--folder "$NKKIVO_BENCH_FOLDER")
PYTHONPATH="$build/python" "${PYTHON:-python3}" -B "$repo/bench/records/records_bench.py" \
    --kivo-dump "$build/examples/kivo-dump" "${folder[@]}" "$@"
