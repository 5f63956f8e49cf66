#!/usr/bin/env bash
# Builds the benchmark in Release, runs it (the suite three times, the cold
# runs, and callgrind profiles where valgrind is installed), and writes
# docs/benchmarks.md and docs/benchmarks.png from the results.
#
#   bench/run.sh            the full run (a few minutes)
#   bench/run.sh --quick    1 and 8 MiB documents only, fewer rounds
#
# Environment: NKKIVO_BENCH_BUILD (build folder, default build-bench in the
# repository), NKKIVO_BENCH_ROUNDS (timed rounds per document, default 7).
# Needs the packages of ci/bench-setup.sh; peers that are missing are left out.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="${NKKIVO_BENCH_BUILD:-$repo/build-bench}"
rounds="${NKKIVO_BENCH_ROUNDS:-7}"
jobs=(catalogue:1 catalogue:8 catalogue:64 text:1 text:8 text:64
      attrs:1 attrs:8 flat:1 flat:8 deep:1 deep:8
      empty:1 empty:8 shortattr:1 shortattr:8)
cold_mib=64
cold_runs=5
# Empty elements alone: the library's own cost per element, whole process.
empty_mib=8
# One element holding some 50 MB, as its text and as one attribute's value.
value_mib=48
value_runs=3
if [ "${1:-}" = "--quick" ]; then
    rounds=3
    jobs=(catalogue:1 catalogue:8 attrs:1 attrs:8 flat:1 flat:8 deep:1 deep:8
          empty:1 empty:8 shortattr:1 shortattr:8)
    cold_mib=8
    cold_runs=3
    value_mib=8
fi

(cd "$repo" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" -j2 --target nkkivo_bench >/dev/null
bench="$build/bench/nkkivo_bench"
out="$build/bench-results"
mkdir -p "$out"

{
    echo "date	$(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "cpu	$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
    echo "cores	$(nproc)"
    echo "compiler	$(c++ --version | head -n1)"
    echo "expat	$(dpkg-query -W -f '${Version}' libexpat1-dev 2>/dev/null || echo '?')"
    echo "pugixml	$(dpkg-query -W -f '${Version}' libpugixml-dev 2>/dev/null || echo 'absent')"
    echo "tinyxml2	$(dpkg-query -W -f '${Version}' libtinyxml2-dev 2>/dev/null || echo 'absent')"
    echo "libxml2	$(dpkg-query -W -f '${Version}' libxml2-dev 2>/dev/null || echo 'absent')"
    echo "cold_mib	$cold_mib"
    echo "value_mib	$value_mib"
    echo "empty_mib	$empty_mib"
    echo "load_before	$(cut -d' ' -f1-3 /proc/loadavg)"
} > "$out/meta.tsv"

echo "== suite: ${jobs[*]}" >&2
"$bench" suite "$rounds" "${jobs[@]}" > "$out/suite.tsv"

# Two more runs show how much each figure moves between runs on this
# machine; every target is reported as its range over the three.
for repeat in 1 2; do
    echo "== repeat $repeat" >&2
    "$bench" suite "$rounds" "${jobs[@]}" > "$out/repeat$repeat.tsv"
done

# cold_runs_of SHAPE MIB TSV LIBRARY...: parses a SHAPE document of MIB MiB
# in a fresh process per library and run, recording wall time and peak
# memory in TSV. Runs alternate between libraries, so that a burst of load
# from elsewhere does not fall on one library's runs only.
cold_runs_of() {
    local shape=$1 mib=$2 tsv=$3
    shift 3
    local document="$out/$shape-$mib.xml"
    "$bench" write "$shape" "$mib" "$document" >/dev/null
    printf 'library\trun\tparse_s\ttags\telapsed\tmax_rss_kib\n' > "$tsv"
    for run in $(seq 1 "$cold_runs"); do
        for library in "$@"; do
            if ! /usr/bin/time -v -o "$out/time.txt" "$bench" cold "$library" "$document" \
                > "$out/cold-line.txt" 2>/dev/null; then
                continue
            fi
            elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out/time.txt")
            rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time.txt")
            printf '%s\t%s\t%s\t%s\t%s\n' "$(cut -f1 "$out/cold-line.txt")" "$run" \
                "$(cut -f2,3 "$out/cold-line.txt")" "$elapsed" "$rss" >> "$tsv"
        done
    done
    rm -f "$document"
}

echo "== cold runs, ${cold_mib} MiB catalogue" >&2
cold_runs_of catalogue "$cold_mib" "$out/cold.tsv" expat nkkivo pugixml tinyxml2 libxml2

echo "== cold runs, ${empty_mib} MiB of empty elements" >&2
cold_runs_of empty "$empty_mib" "$out/cold-empty.tsv" expat nkkivo pugixml

echo "== cold runs, one ${value_mib} MiB value" >&2
printf 'shape\tlibrary\trun\tparse_s\ttags\telapsed\tmax_rss_kib\n' > "$out/cold-values.tsv"
for shape in onetext oneattr; do
    document="$out/$shape-$value_mib.xml"
    "$bench" write "$shape" "$value_mib" "$document" >/dev/null
    for run in $(seq 1 "$value_runs"); do
        for library in expat nkkivo; do
            /usr/bin/time -v -o "$out/time.txt" "$bench" cold "$library" "$document" \
                > "$out/cold-line.txt" 2>/dev/null
            elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$out/time.txt")
            rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time.txt")
            printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$shape" "$library" "$run" \
                "$(cut -f2,3 "$out/cold-line.txt")" "$elapsed" "$rss" >> "$out/cold-values.tsv"
        done
    done
    rm -f "$document"
done
rm -f "$out/time.txt" "$out/cold-line.txt"
# The one-minute load average counts the benchmark's own process, the one
# task running during the timed runs, as a whole 1. A minute after they end
# about 0.37 of that is left, so a figure well above it says that something
# else was running.
echo "== waiting a minute before reading the load average" >&2
sleep 60
echo "load_after	$(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/meta.tsv"

# Instructions rather than time, which load from elsewhere does not move: one
# parse and destroy of each 1 MiB shape under callgrind, for this library and
# for bare expat. Left out where valgrind is not installed.
rm -f "$out"/callgrind-*.out
if command -v valgrind >/dev/null && command -v callgrind_annotate >/dev/null; then
    echo "== profiles" >&2
    for shape in catalogue text attrs flat deep empty shortattr; do
        for library in expat nkkivo; do
            valgrind --tool=callgrind --callgrind-out-file="$out/callgrind-$library-$shape.out" \
                "$bench" repeat "$library" "$shape" 1 1 2>/dev/null
        done
    done
fi

echo "== hosts" >&2
if [ "${1:-}" = "--quick" ]; then
    "$repo/bench/hosts/hosts.sh" "$out" --quick
else
    "$repo/bench/hosts/hosts.sh" "$out"
fi

command="bench/run.sh"
if [ "${1:-}" = "--quick" ]; then
    command="bench/run.sh --quick"
fi
python3 "$repo/bench/report.py" "$out" "$repo/docs" "$command"
echo "wrote docs/benchmarks.md and docs/benchmarks.png" >&2
