#!/usr/bin/env bash
# Builds the thread test with ThreadSanitizer (clang) and runs it: eight
# threads parse, edit, clone and destroy their own trees at once, and any
# report of a data race fails the run.
# Usage: ci/tsan.sh [build-folder]   (default: build-tsan in the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tsan}"

cmake --preset tsan -B "$build"
cmake --build "$build" -j2 --target thread_test
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$build/tests/thread_test"
