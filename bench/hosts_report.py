"""The hosts section of docs/benchmarks.md, from what bench/hosts/hosts.sh wrote.

Each host route against the C interface fed the same bytes the same way,
for each expat: median processor time of a fresh process and its ratio, and
the peak resident memory on the deep chain.
"""
import csv
import os
import statistics

# Each route, the C interface route it is held against, and whether it
# streams: takes text it cannot read again, and so is held to the streaming
# goals rather than each document's own.
PAIRS = [
    ("cxx-parse", "c-memory", "C++ `parse` (one piece from memory)", False),
    ("cxx-parseFile", "c-file", "C++ `parseFile` (64 KiB pieces from a file)", False),
    ("cxx-Parser", "c-file", "C++ `Parser` (64 KiB pieces from a file)", True),
    ("kivo-dump", "c-file", "`kivo-dump FILE`", False),
    ("kivo-dump -", "c-file", "`kivo-dump -` (standard input)", True),
    ("py-parse", "c-memory", "Python `nkkivo.parse` (one piece from memory)", False),
    ("py-parse_file", "c-file", "Python `nkkivo.parse_file` (64 KiB pieces from a file)", False),
    ("py-Parser", "c-file", "Python `Parser.feed` (64 KiB pieces from a file)", True),
]
# The goals of the routes that stream, for time and for peak memory, and the
# others' goal for peak memory.
STREAMING_TIME_GOAL = 1.5
STREAMING_MEMORY_GOAL = 1.3
MEMORY_GOAL = 1.15
DOCUMENTS = [
    ("catalogue", "catalogue, 8 MiB", 1.1),
    ("records", "record file ({record_mib} MiB catalogue)", 1.1),
    ("text-value", "one text value of {value_mib} MiB", 1.3),
    ("attribute-value", "one attribute value of {value_mib} MiB", 1.3),
]
EXPATS = ["system", "2.8.3"]
# The route that only starts the interpreter and imports the package, which
# the Python routes' times are given without.
PYTHON_START = "py-start"


def _read(results_dir):
    rows = {}
    with open(os.path.join(results_dir, "hosts.tsv"), newline="") as handle:
        for row in csv.DictReader(handle, delimiter="\t"):
            key = (row["expat"], row["document"], row["route"])
            rows.setdefault(key, []).append(row)
    meta = {}
    with open(os.path.join(results_dir, "hosts-meta.tsv")) as handle:
        for line in handle:
            key, _, value = line.rstrip("\n").partition("\t")
            meta[key] = value
    return rows, meta


def _median(rows, field):
    values = [float(r[field]) for r in rows or [] if r.get(field)]
    return statistics.median(values) if values else None


def _route_time(rows, expat, document, route):
    """The route's median processor time; a Python route's less the median
    time of starting the interpreter and importing the package."""
    spent = _median(rows.get((expat, document, route)), "cpu_s")
    if spent is None or not route.startswith("py-"):
        return spent
    start = _median(rows.get((expat, document, PYTHON_START)), "cpu_s")
    return None if start is None else max(spent - start, 0.0)


def _cell(value, base, goal):
    if value is None:
        return "—"
    if base is None or base <= 0:
        return f"{value:.2f} s"
    ratio = value / base
    mark = "" if goal is None else (" ✓" if ratio <= goal else " ✗")
    return f"{value:.2f} s ({ratio:.2f}x){mark}"


def _time_table(rows, meta):
    header = ["document", "route"] + [f"expat {e}" for e in EXPATS]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for document, title, goal in DOCUMENTS:
        title = title.format(**meta)
        bases = {e: _median(rows.get((e, document, "c-memory")), "cpu_s") for e in EXPATS}
        files = {e: _median(rows.get((e, document, "c-file")), "cpu_s") for e in EXPATS}
        lines.append("| " + " | ".join(
            [title, "C interface, one piece from memory"] +
            [_cell(bases[e], None, None) for e in EXPATS]) + " |")
        lines.append("| " + " | ".join(
            [title, "C interface, 64 KiB pieces from a file"] +
            [_cell(files[e], None, None) for e in EXPATS]) + " |")
        for route, against, label, streams in PAIRS:
            cells = []
            for e in EXPATS:
                base = bases[e] if against == "c-memory" else files[e]
                cells.append(_cell(_route_time(rows, e, document, route), base,
                                   STREAMING_TIME_GOAL if streams else goal))
            lines.append("| " + " | ".join([title, label] + cells) + " |")
    return "\n".join(lines)


def _memory_table(rows, meta):
    header = ["route"] + [f"expat {e}" for e in EXPATS]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    bases = {e: _median(rows.get((e, "chain", "c-file")), "max_rss_kib") for e in EXPATS}
    lines.append("| C interface, 64 KiB pieces from a file | " + " | ".join(
        "—" if bases[e] is None else f"{bases[e] / 1024:.0f} MiB" for e in EXPATS) + " |")
    for route, _, label, streams in PAIRS:
        goal = STREAMING_MEMORY_GOAL if streams else MEMORY_GOAL
        cells = []
        for e in EXPATS:
            peak = _median(rows.get((e, "chain", route)), "max_rss_kib")
            if peak is None or not bases[e]:
                cells.append("—")
            else:
                ratio = peak / bases[e]
                cells.append(f"{peak / 1024:.0f} MiB ({ratio:.2f}x) {'✓' if ratio <= goal else '✗'}")
        lines.append("| " + " | ".join([label] + cells) + " |")
    return "\n".join(lines)


def _start_range(rows):
    starts = [_median(rows.get(key), "cpu_s") for key in rows if key[2] == PYTHON_START]
    starts = [value for value in starts if value is not None]
    if not starts:
        return "not measured"
    return f"{min(starts):.2f} to {max(starts):.2f} s"


def hosts_section(results_dir):
    """The section's Markdown, or "" when bench/hosts/hosts.sh has not run."""
    if not os.path.exists(os.path.join(results_dir, "hosts.tsv")):
        return ""
    rows, meta = _read(results_dir)
    return f"""## Hosts

What the hosts cost beside the C interface, written by `bench/hosts/hosts.sh`: each route in a
fresh process, against the C interface fed the same bytes the same way (one piece from
memory for `parse`, 64 KiB pieces read from the file for the rest). Processor time (user
and system, from `/usr/bin/time`) of the whole process, not wall time, since the machine
is shared; median of {meta.get('runs', '?')} runs, the routes taking turns. CPU:
{meta.get('cpu', '?')}, {meta.get('cores', '?')} cores. "expat system" is the
distribution's expat ({meta.get('system_expat', '?')}), "expat 2.8.3" the release the
Windows DLL embeds (`-DNKKIVO_VENDORED_EXPAT=ON`). Goals: at most 1.1x the C interface's
time for the catalogue and the record file, 1.3x for one huge value, 1.15x its peak memory
on the chain; for the routes that stream (below), 1.5x its time and 1.3x its peak. A Python route (`bench/hosts/python_host.py`) is given less the median time of
one that only starts the interpreter and imports the package (`py-start`, measured the
same way beside it: {_start_range(rows)} here), which is Python's cost, not the
package's; its peak memory includes the interpreter's. On the 8 MiB catalogue that
start-up is several times the work, so its Python rows are within the start-up's own
spread and say little.

`parse`, `parseFile`, `kivo-dump FILE` and Python's `parse` and `parse_file` run the
library alone and read the text again only after a refusal. The `Parser`s and
`kivo-dump -` stream: they take text that cannot be read again. They too run the library
alone, and keep each piece it accepts in a temporary file that only a refusal reads, for
the companion nkKivoCheck to place it; what that costs is a write to the file, not an
expat pass, and the file, not memory, holds the text. Past 256 MiB of text, a piece
larger than 4 MiB, or where no temporary file can be made, the companion reads each
piece beside the library instead, which costs what an expat pass costs (about 0.83x the
library's instructions on the catalogue, so about 1.8x the time); either way time grows
in proportion to the text (the test `Companion.TimeGrowsInProportionToTheText`).

{_time_table(rows, meta)}

Peak resident memory on a chain {meta.get('chain_depth', '?')} elements deep:

{_memory_table(rows, meta)}
"""
