#!/usr/bin/env bash
# Style gate: clang-format must leave every C and C++ file as it is (the
# sources, the headers of both languages and the bodies they include), and
# clang-tidy's checks must pass on every source the given builds compile
# (library, tests, fuzz harness, examples, benchmark), each file once.
# Usage: ci/lint.sh BUILD_DIR...   (configured builds with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- build

# Generated tables and upstream sources kept as released are nobody's to
# restyle; .gitattributes marks the same folders for every other tool.
not_ours=(':!:src/encodings/generated/' ':!:src/entities/generated/' ':!:third_party/')
mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h' '*.hpp' '*.inl' "${not_ours[@]}")
clang-format --dry-run -Werror "${files[@]}"

declare -A linted=()
for build in "$@"; do
    # The project's own tracked sources among what this build compiles.
    mapfile -t compiled < <(python3 - "$build/compile_commands.json" <<'PY'
import json, os, sys
for entry in json.load(open(sys.argv[1])):
    print(os.path.realpath(os.path.join(entry["directory"], entry["file"])))
PY
    )
    sources=()
    for file in "${compiled[@]}"; do
        relative=${file#"$PWD"/}
        if [ "$relative" != "$file" ] && [ -z "${linted[$relative]:-}" ] &&
            [ -n "$(git ls-files -- "$relative" "${not_ours[@]}")" ]; then
            linted[$relative]=1
            sources+=("$relative")
        fi
    done
    if [ ${#sources[@]} -gt 0 ]; then
        echo "clang-tidy on ${#sources[@]} files of $build"
        run-clang-tidy -quiet -j "$(nproc)" -p "$build" "${sources[@]/#/$PWD/}" >"$build/clang-tidy.log" 2>&1 ||
            { grep -E '(warning|error):' "$build/clang-tidy.log" || tail -n 40 "$build/clang-tidy.log"; exit 1; }
    fi
done
echo "lint: clean (${#linted[@]} files)"
