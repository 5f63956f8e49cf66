#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS, one after
# the other, on seeds made from the conformance suite (unpacked into the build
# folder; left out with a message when the archive is absent), the examples,
# the hand-written seeds and the committed reproducers.
#
#   fuzz/run.sh SECONDS [parse] [ops]
#
# Exits non-zero when a target finds anything; the failing input is saved in
# <build>/artifacts/<target>/ and belongs, once fixed, in
# fuzz/reproducers/<target>/. Each campaign starts from the committed corpus
# in fuzz/corpus/<target>/; NKKIVO_FUZZ_KEEP=1 folds what it found back in,
# minimised. Environment: NKKIVO_FUZZ_BUILD_DIR (default build-fuzz),
# NKKIVO_FUZZ_SKIP_BUILD=1 to reuse a build. The conformance
# suite's zip is the build's NKKIVO_CONFORMANCE_ZIP cache entry.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz/run.sh SECONDS [parse] [ops]}"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(parse ops)
build="${NKKIVO_FUZZ_BUILD_DIR:-$repo/build-fuzz}"

if [ "${NKKIVO_FUZZ_SKIP_BUILD:-0}" != 1 ]; then
    (cd "$repo" && cmake --preset fuzz -B "$build" >/dev/null)
    cmake --build "$build" -j2 --target parse_fuzzer ops_fuzzer
fi

suite="$build/conformance-suite"
zip=$(sed -n 's/^NKKIVO_CONFORMANCE_ZIP:FILEPATH=//p' "$build/CMakeCache.txt")
cmake -DZIP="$zip" -DDESTINATION="$suite" -P "$repo/cmake/UnpackConformanceSuite.cmake"
[ -d "$suite/xmlconf" ] || suite=""
if [ "${NKKIVO_FUZZ_KEEP:-0}" = 1 ]; then
    # The suite's files may not be committed, nor inputs made from them, so
    # a campaign whose finds are kept does without them as seeds.
    suite=""
    rm -rf "$build/corpus"
fi

# keep_corpus <target> <campaign corpus>: folds what the campaign found into
# the committed corpus, minimised (only inputs that add coverage are kept),
# so that the next campaign starts where this one ended.
keep_corpus() {
    local target=$1 kept=$repo/fuzz/corpus/$1
    mkdir -p "$kept"
    "$build/fuzz/${target}_fuzzer" -merge=1 -max_len=16384 "$kept" "$2" \
        >"$build/logs/$target-merge.log" 2>&1
    echo "== $target corpus kept in fuzz/corpus/$target: $(find "$kept" -type f | wc -l) inputs"
}

status=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    log="$build/logs/$target.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    seeds=()
    for dir in "$repo/fuzz/corpus/$target" "$suite" "$repo/examples" \
               "$repo/fuzz/corpus-extra/$target" "$repo/fuzz/reproducers/$target"; do
        [ -n "$dir" ] && [ -d "$dir" ] && seeds+=("$dir")
    done
    # Programs beyond a few thousand bytes add length, not new behaviour.
    max_len=16384
    [ "$target" = ops ] && max_len=4096
    echo "== fuzzing $target for ${seconds}s (log: $log)"
    set +e
    "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=30 \
        -print_final_stats=1 -dict="$repo/fuzz/xml.dict" -artifact_prefix="$artifacts/" \
        "$corpus" "${seeds[@]}" >"$log" 2>&1
    result=$?
    set -e
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
    if [ $result -ne 0 ]; then
        echo "!! $target found a fault (exit $result); last lines of $log:"
        tail -n 40 "$log"
        status=1
    elif [ "${NKKIVO_FUZZ_KEEP:-0}" = 1 ]; then
        keep_corpus "$target" "$corpus"
    fi
done
exit $status
