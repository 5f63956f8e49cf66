#!/usr/bin/env bash
# Measures what the hosts cost beside the C interface: the C++ layer's parse,
# parseFile and Parser, kivo-dump, and the Python package's parse,
# parse_file and Parser (bench/hosts/python_host.py), each against the C interface fed the
# same bytes the same way, with the system's expat and with the expat release
# the Windows DLL embeds. Writes RESULTS_DIR/hosts.tsv and hosts-meta.tsv,
# which bench/report.py turns into the hosts section of docs/benchmarks.md.
#
#   bench/hosts/hosts.sh RESULTS_DIR [--quick]
#
# Every figure is processor time (user and system, from /usr/bin/time) of a
# fresh process, and its peak resident memory: the machine may be shared,
# and load from elsewhere inflates wall time but hardly processor time.
# Environment: NKKIVO_BENCH_BUILD (the system-expat build folder, default
# build-bench in the repository; the vendored-expat one is beside it).
set -euo pipefail

repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:?usage: bench/hosts/hosts.sh RESULTS_DIR [--quick]}"
build="${NKKIVO_BENCH_BUILD:-$repo/build-bench}"
runs=3
record_mib=80
value_mib=48
chain_depth=1000000
if [ "${2:-}" = "--quick" ]; then
    runs=1
    record_mib=8
    value_mib=8
    chain_depth=100000
fi
mkdir -p "$out"

declare -A folders=([system]="$build" [2.8.3]="$build-vendored-expat")
(cd "$repo" && cmake --preset bench -B "${folders[system]}" -DNKKIVO_BUILD_EXAMPLES=ON >/dev/null)
(cd "$repo" && cmake --preset bench -B "${folders[2.8.3]}" -DNKKIVO_VENDORED_EXPAT=ON \
    -DNKKIVO_BUILD_EXAMPLES=ON >/dev/null)
for expat in system 2.8.3; do
    cmake --build "${folders[$expat]}" -j2 --target nkkivo_bench nkkivo_hosts kivo-dump \
        nkkivo_python >/dev/null
done

{
    echo "cpu	$(lscpu | sed -n 's/^Model name: *//p' | head -n1)"
    echo "cores	$(nproc)"
    echo "system_expat	$(dpkg-query -W -f '${Version}' libexpat1-dev 2>/dev/null || echo '?')"
    echo "runs	$runs"
    echo "record_mib	$record_mib"
    echo "value_mib	$value_mib"
    echo "chain_depth	$chain_depth"
} > "$out/hosts-meta.tsv"

documents="$out/hosts-documents"
mkdir -p "$documents"
generator="${folders[system]}/bench/nkkivo_bench"
"$generator" write catalogue 8 "$documents/catalogue.xml" >/dev/null
"$generator" write catalogue "$record_mib" "$documents/records.xml" >/dev/null
"$generator" write onetext "$value_mib" "$documents/text-value.xml" >/dev/null
"$generator" write oneattr "$value_mib" "$documents/attribute-value.xml" >/dev/null
python3 -c "import sys; d = int(sys.argv[1]); sys.stdout.write('<d>' * d + '</d>' * d)" \
    "$chain_depth" > "$documents/chain.xml"

# measure EXPAT DOCUMENT ROUTE RUN COMMAND...: one row of hosts.tsv.
measure() {
    local expat="$1" document="$2" route="$3" run="$4"
    shift 4
    if ! /usr/bin/time -f '%U %S %M' -o "$out/hosts-time.txt" "$@" >/dev/null 2>"$out/hosts-err.txt"; then
        echo "hosts.sh: $route on $document failed: $(cat "$out/hosts-err.txt")" >&2
        return
    fi
    read -r user system rss < <(tail -n1 "$out/hosts-time.txt")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$expat" "$document" "$route" "$run" \
        "$(python3 -c "print(round($user + $system, 2))")" "$rss" >> "$out/hosts.tsv"
}

printf 'expat\tdocument\troute\trun\tcpu_s\tmax_rss_kib\n' > "$out/hosts.tsv"
for expat in system 2.8.3; do
    hosts="${folders[$expat]}/bench/nkkivo_hosts"
    dump="${folders[$expat]}/examples/kivo-dump"
    for document in catalogue records text-value attribute-value chain; do
        file="$documents/$document.xml"
        echo "== $expat expat, $document" >&2
        # Runs alternate between routes, so that a burst of load falls on
        # all of them alike.
        for run in $(seq 1 "$runs"); do
            for route in c-memory cxx-parse c-file cxx-parseFile cxx-Parser; do
                measure "$expat" "$document" "$route" "$run" "$hosts" "$route" "$file"
            done
            for route in py-start py-parse py-parse_file py-Parser; do
                measure "$expat" "$document" "$route" "$run" env \
                    PYTHONPATH="${folders[$expat]}/python" python3 "$repo/bench/hosts/python_host.py" \
                    "$route" "$file"
            done
            measure "$expat" "$document" kivo-dump "$run" "$dump" --quiet "$file"
            measure "$expat" "$document" "kivo-dump -" "$run" \
                sh -c '"$1" --quiet - < "$2"' sh "$dump" "$file"
        done
    done
done
rm -rf "$documents" "$out/hosts-time.txt" "$out/hosts-err.txt"
