#!/usr/bin/env bash
# CI: the benchmark builds (preset bench) and its suite runs once at the
# smallest size, which checks each contender's tag counts; nothing is timed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bench
cmake --build --preset bench
build-bench/bench/nkkivo_bench suite 1 catalogue:1 flat:1 deep:1 empty:1 shortattr:1 >/dev/null
