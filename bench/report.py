#!/usr/bin/env python3
"""Turns the benchmark's result files into docs/benchmarks.md and a chart.

usage: report.py RESULTS_DIR DOCS_DIR COMMAND
RESULTS_DIR holds meta.tsv, suite.tsv, repeat*.tsv, cold.tsv, cold-values.tsv
and callgrind-*.out as written by bench/run.sh; COMMAND is the command line
shown in the document.
"""
import csv
import os
import re
import statistics
import subprocess
import sys

from hosts_report import hosts_section

PEERS = ["pugixml", "tinyxml2", "libxml2"]
CHART_SHAPES = ["catalogue", "text", "attrs", "flat", "deep", "empty", "shortattr"]
# Elements with nothing but a name, or one short attribute: the library's own
# cost per element.
FLAT_SHAPES = ["empty", "shortattr"]
CHART_SERIES = [("expat (no handlers) parse", "bare expat"), ("nkKivo parse", "nkKivo")] + [
    (peer + " parse", peer) for peer in PEERS]


def read_tsv(path):
    with open(path, newline="") as handle:
        return list(csv.DictReader(handle, delimiter="\t"))


def read_meta(path):
    meta = {}
    with open(path) as handle:
        for line in handle:
            key, _, value = line.rstrip("\n").partition("\t")
            meta[key] = value
    return meta


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


class Results:
    """The suite's rows, looked up by shape, size and measure."""

    def __init__(self, rows):
        self.rows = {(r["shape"], int(r["mib"]), r["measure"]): r for r in rows}
        self.jobs = []
        for r in rows:
            job = (r["shape"], int(r["mib"]))
            if job not in self.jobs:
                self.jobs.append(job)

    def row(self, shape, mib, measure):
        return self.rows.get((shape, mib, measure))

    def seconds(self, shape, mib, measure):
        row = self.row(shape, mib, measure)
        return number(row["median_s"]) if row else None

    def field(self, shape, mib, measure, name):
        row = self.row(shape, mib, measure)
        return number(row[name]) if row else None


def ratio(numerator, denominator):
    if numerator is None or not denominator:
        return None
    return numerator / denominator


def fmt(value, digits=2, suffix=""):
    return "refused" if value is None else f"{value:.{digits}f}{suffix}"


def verdict(value, limit):
    if value is None:
        return "n/a"
    return "yes" if value <= limit else "**no**"


def elapsed_seconds(text):
    parts = [float(p) for p in text.split(":")]
    seconds = 0.0
    for part in parts:
        seconds = seconds * 60 + part
    return seconds


def cold_summary(rows):
    summary = {}
    for library in ["expat", "nkkivo"] + PEERS:
        runs = [r for r in rows if r["library"] == library]
        if not runs:
            continue
        summary[library] = {
            "parse": statistics.median(float(r["parse_s"]) for r in runs),
            "elapsed": statistics.median(elapsed_seconds(r["elapsed"]) for r in runs),
            "rss": statistics.median(int(r["max_rss_kib"]) for r in runs) / 1024.0,
            "tags": runs[0]["tags"],
            "runs": len(runs),
            "by_run": {r["run"]: r for r in runs},
        }
    return summary


def cold_ratios(cold, field, other):
    """This library's figure over another's, per pair of runs made together."""
    if "nkkivo" not in cold or other not in cold:
        return []
    mine, theirs = cold["nkkivo"]["by_run"], cold[other]["by_run"]
    values = []
    for run in sorted(set(mine) & set(theirs)):
        a, b = mine[run], theirs[run]
        if field == "elapsed":
            values.append(elapsed_seconds(a["elapsed"]) / elapsed_seconds(b["elapsed"]))
        else:
            values.append(int(a["max_rss_kib"]) / int(b["max_rss_kib"]))
    return values


def value_summaries(rows):
    """The cold runs of the one-value shapes, by shape, as cold_summary gives them."""
    shapes = []
    for r in rows:
        if r["shape"] not in shapes:
            shapes.append(r["shape"])
    return {shape: cold_summary([r for r in rows if r["shape"] == shape]) for shape in shapes}


PROFILE_PARTS = [("start tags", "KivoParser::OnStartElement"),
                 ("text", "KivoParser::OnCharacterData"),
                 ("end tags", "KivoParser::OnEndElement"),
                 ("destroy", "nkDeleteKivoTag")]


def inclusive_counts(path):
    """Inclusive instruction counts of the functions a profile names, by name."""
    try:
        listing = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", path],
                                 capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    counts = {}
    names = [name for _, name in PROFILE_PARTS] + ["XML_Parse"]
    for line in listing.splitlines():
        match = re.match(r"\s*([\d,]+)\s", line)
        if not match:
            continue
        for name in names:
            # A name alone, not a longer one that starts with it (XML_ParseBuffer).
            if re.search(r"[:\s]" + re.escape(name) + r"[\s(\[]", line):
                value = int(match.group(1).replace(",", ""))
                counts[name] = max(counts.get(name, 0), value)
    return counts


def profiles(results_dir, main):
    """Per 1 MiB shape: instructions per MiB of bare expat, of expat under this library
    (its handlers' share taken out) and of each part of this library's own code."""
    rows = {}
    for shape in CHART_SHAPES:
        mine = os.path.join(results_dir, f"callgrind-nkkivo-{shape}.out")
        bare = os.path.join(results_dir, f"callgrind-expat-{shape}.out")
        row = main.row(shape, 1, "nkKivo parse")
        if not (os.path.exists(mine) and os.path.exists(bare) and row):
            continue
        mebibytes = int(row["bytes"]) / float(1 << 20)
        own, floor = inclusive_counts(mine), inclusive_counts(bare)
        if "XML_Parse" not in own or "XML_Parse" not in floor:
            continue
        parts = {label: own.get(name, 0) / mebibytes for label, name in PROFILE_PARTS}
        handlers = sum(v for label, v in parts.items() if label != "destroy")
        rows[shape] = {
            "bare": floor["XML_Parse"] / mebibytes,
            "expat": own["XML_Parse"] / mebibytes - handlers,
            "parts": parts,
            "own": sum(parts.values()),
        }
    return rows


def profile_table(profile):
    rows = []
    for shape, p in profile.items():
        total = p["expat"] + p["own"]
        rows.append([shape, f"{p['bare'] / 1e6:.1f}", f"{p['expat'] / 1e6:.1f}"] +
                    [f"{p['parts'][label] / 1e6:.1f}" for label, _ in PROFILE_PARTS] +
                    [f"{p['own'] / 1e6:.1f}", f"{total / p['bare']:.2f}x"])
    return table(["shape", "bare expat", "expat under nkKivo"] +
                 [f"nkKivo: {label}" for label, _ in PROFILE_PARTS] +
                 ["nkKivo's own code", "parse and destroy / bare expat"], rows)


def pieces_added(r, shape, mib):
    """What 4 KiB pieces add to this library's parse, over what they add to expat's."""
    kivo = r.seconds(shape, mib, "nkKivo parse")
    kivo_pieces = r.seconds(shape, mib, "nkKivo, 4 KiB pieces parse")
    expat = r.seconds(shape, mib, "expat (no handlers) parse")
    expat_pieces = r.seconds(shape, mib, "expat (no handlers), 4 KiB pieces parse")
    if None in (kivo, kivo_pieces, expat, expat_pieces) or expat_pieces <= expat:
        return None
    return (kivo_pieces - kivo) / (expat_pieces - expat)


def range_row(label, limit, values):
    values = [v for v in values if v is not None]
    if not values:
        return (label, f"≤ {limit:.2f}x", "n/a", "n/a")
    low, high = min(values), max(values)
    median = statistics.median(values)
    measured = f"{median:.2f}x (runs: {low:.2f}–{high:.2f})" if len(values) > 1 else f"{median:.2f}x"
    return (label, f"≤ {limit:.2f}x", measured, verdict(median, limit))


def target_rows(runs, cold, cold_mib, values, value_mib, empty, empty_mib):
    """(target, goal, measured, met) for each target, in the order the targets are set:
    the median over runs, and their range."""
    def over_runs(label, limit, fn):
        return range_row(label, limit, [fn(r) for r in runs])

    def to_expat(shape, mib=8):
        return lambda r: ratio(r.seconds(shape, mib, "nkKivo parse"),
                               r.seconds(shape, mib, "expat (no handlers) parse"))

    def share(measure):
        return lambda r: ratio(r.seconds("catalogue", 8, measure),
                               r.seconds("catalogue", 8, "nkKivo parse"))

    def growth(shape, measure):
        return lambda r: ratio(r.seconds(shape, 8, measure), r.seconds(shape, 1, measure))

    def faults_per_2mib(r):
        faults = r.field("catalogue", 8, "nkKivo parse", "page_faults")
        heap = r.field("catalogue", 8, "nkKivo parse", "heap_bytes_per_tag")
        row = r.row("catalogue", 8, "nkKivo parse")
        if faults is None or heap is None or row is None:
            return None
        return faults / (heap * int(row["tags"]) / float(2 << 20))

    def median_heap(shape):
        heaps = [r.field(shape, 8, "nkKivo parse", "heap_bytes_per_tag") for r in runs]
        heaps = [h for h in heaps if h is not None]
        return statistics.median(heaps) if heaps else None

    heap = median_heap("catalogue")
    empty_heap = median_heap("empty")
    rows = [
        over_runs("catalogue: parse / bare expat, warm", 1.2, to_expat("catalogue")),
        over_runs("catalogue 1 MiB: parse / bare expat, warm", 1.4, to_expat("catalogue", 1)),
    ]
    for shape in FLAT_SHAPES:
        for mib in (8, 1):
            rows.append(over_runs(f"{shape} {mib} MiB: parse / bare expat, warm", 1.5,
                                  to_expat(shape, mib)))
    rows += [
        ("heap per empty element", "≤ 56 B", fmt(empty_heap, 1, " B"), verdict(empty_heap, 56)),
        range_row(f"cold {empty_mib} MiB of empty elements, whole process: wall time / pugixml's",
                  0.6, cold_ratios(empty, "elapsed", "pugixml")),
        range_row(f"cold {empty_mib} MiB of empty elements, whole process: peak memory / "
                  "pugixml's", 1.0, cold_ratios(empty, "rss", "pugixml")),
        over_runs("flat: parse / bare expat, warm", 1.3, to_expat("flat")),
        over_runs("deep: parse / bare expat, warm", 1.3, to_expat("deep")),
        over_runs("4 KiB pieces: time added / what they add to expat (below 0: pieces cost less)",
                  1.1, lambda r: pieces_added(r, "catalogue", 8)),
        range_row(f"cold {cold_mib} MiB whole process: wall time / pugixml's", 0.9,
                  cold_ratios(cold, "elapsed", "pugixml")),
        range_row(f"cold {cold_mib} MiB whole process: wall time / bare expat's", 1.0,
                  cold_ratios(cold, "elapsed", "expat")),
        range_row(f"cold {cold_mib} MiB whole process: peak memory / pugixml's", 0.8,
                  cold_ratios(cold, "rss", "pugixml")),
    ]
    for shape, label in [("onetext", "one text value"), ("oneattr", "one attribute value")]:
        if shape in values:
            rows.append(range_row(f"cold, {label} of {value_mib} MiB: wall time / bare expat's",
                                  1.3, cold_ratios(values[shape], "elapsed", "expat")))
    for shape in CHART_SHAPES:
        for measure, label in [("nkKivo parse", "parse"), ("nkKivo destroy", "destroy"),
                               ("nkKivo clone", "clone")]:
            rows.append(over_runs(f"8x size, {shape}, {label}: time growth", 9.0,
                                  growth(shape, measure)))
    rows += [
        over_runs("page faults per parse, per 2 MiB of tree", 1.0, faults_per_2mib),
        ("heap per tag (earlier target)", "≤ 130 B", fmt(heap, 0, " B"), verdict(heap, 130)),
        over_runs("destroy / parse (earlier target)", 0.3, share("nkKivo destroy")),
        over_runs("clone / parse (earlier target)", 0.4, share("nkKivo clone")),
        range_row(f"cold {cold_mib} MiB whole process: wall time / tinyxml2's (earlier target)",
                  0.8, cold_ratios(cold, "elapsed", "tinyxml2")),
        range_row(f"cold {cold_mib} MiB whole process: peak memory / tinyxml2's (earlier target)",
                  0.6, cold_ratios(cold, "rss", "tinyxml2")),
    ]
    return rows


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def catalogue_table(main):
    rows = []
    for (shape, mib, measure), row in main.rows.items():
        if (shape, mib) != ("catalogue", 8):
            continue
        median = number(row["median_s"])
        if median is None:
            rows.append((measure, "refused", "", "", "", "", "", ""))
            continue
        spread = number(row["max_s"]) / number(row["min_s"])
        heap = number(row["heap_bytes_per_tag"])
        calls = number(row["new_calls_per_tag"])
        faults = number(row.get("page_faults"))
        rows.append((measure, f"{median * 1e3:.1f}", f"{number(row['mb_per_s']):.0f}",
                     f"{number(row['ratio_to_expat']):.2f}", f"{spread:.2f}",
                     "" if heap is None else f"{heap:.0f}",
                     "" if calls is None else f"{calls:.2f}",
                     "" if faults is None else f"{faults:.0f}"))
    return table(["measure", "median ms", "MB/s", "x bare expat", "max/min", "heap B/tag",
                  "new calls/tag", "page faults"], rows)


def shapes_table(main):
    rows = []
    for shape, mib in main.jobs:
        floor = main.seconds(shape, mib, "expat (no handlers) parse")
        kivo = main.seconds(shape, mib, "nkKivo parse")
        cells = [shape, mib, main.row(shape, mib, "nkKivo parse")["tags"] if kivo else "",
                 fmt(main.field(shape, mib, "expat (no handlers) parse", "mb_per_s"), 0),
                 fmt(ratio(kivo, floor), 2, "x"),
                 fmt(ratio(main.seconds(shape, mib, "nkKivo, 4 KiB pieces parse"), kivo), 2, "x"),
                 fmt(ratio(main.seconds(shape, mib, "nkKivo destroy"), kivo), 2, "x"),
                 fmt(ratio(main.seconds(shape, mib, "nkKivo clone"), kivo), 2, "x"),
                 fmt(main.field(shape, mib, "nkKivo parse", "heap_bytes_per_tag"), 0),
                 fmt(main.field(shape, mib, "nkKivo parse", "page_faults"), 0)]
        for peer in PEERS:
            cells.append(fmt(ratio(main.seconds(shape, mib, peer + " parse"), floor), 2, "x"))
        rows.append(cells)
    header = ["shape", "MiB", "tags", "bare expat MB/s", "nkKivo parse x expat",
              "pieces / parse", "destroy / parse", "clone / parse", "nkKivo heap B/tag",
              "nkKivo faults / parse"]
    header += [f"{peer} parse x expat" for peer in PEERS]
    return table(header, rows)


def scaling_table(main):
    rows = []
    for shape in CHART_SHAPES:
        for measure in ["expat (no handlers) parse", "nkKivo parse", "nkKivo destroy",
                        "nkKivo clone"]:
            small, large = main.seconds(shape, 1, measure), main.seconds(shape, 8, measure)
            if small is None or large is None:
                continue
            rows.append((shape, measure, f"{small * 1e3:.1f}", f"{large * 1e3:.1f}",
                         f"{large / small:.1f}x"))
    return table(["shape", "measure", "1 MiB ms", "8 MiB ms", "growth"], rows)


def cold_table(cold):
    rows = []
    for library, s in cold.items():
        rows.append((library, f"{s['parse']:.3f}", f"{s['elapsed']:.2f}", f"{s['rss']:.0f}",
                     s["tags"] if library != "expat" else "(no tree)"))
    return table(["library", "read and parse s", "whole process s", "peak RSS MiB", "tags"], rows)


def write_chart(main, docs):
    data = os.path.join(docs, ".benchmarks-chart.dat")
    with open(data, "w") as handle:
        handle.write("shape " + " ".join(f'"{label}"' for _, label in CHART_SERIES) + "\n")
        for shape in CHART_SHAPES:
            values = []
            for measure, _ in CHART_SERIES:
                mbps = main.field(shape, 8, measure, "mb_per_s")
                values.append("0" if mbps is None else f"{mbps:.1f}")
            handle.write(f"{shape} " + " ".join(values) + "\n")
    script = f"""
set terminal pngcairo size 1000,520 font "sans,11"
set output "{os.path.join(docs, 'benchmarks.png')}"
set title "Parse into a tree, 8 MiB documents, warm heap (MB/s, higher is better; 0 = refused)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "MB/s"
set yrange [0:*]
set grid ytics
set key top left
plot for [i=2:{len(CHART_SERIES) + 1}] "{data}" using i:xtic(1) title columnheader(i)
"""
    try:
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"chart not written: {error}", file=sys.stderr)
    finally:
        os.remove(data)


def main():
    results_dir, docs, command = sys.argv[1], sys.argv[2], sys.argv[3]
    meta = read_meta(os.path.join(results_dir, "meta.tsv"))
    main_run = Results(read_tsv(os.path.join(results_dir, "suite.tsv")))
    repeats = [Results(read_tsv(os.path.join(results_dir, name)))
               for name in sorted(os.listdir(results_dir)) if name.startswith("repeat")]
    cold = cold_summary(read_tsv(os.path.join(results_dir, "cold.tsv")))
    values_path = os.path.join(results_dir, "cold-values.tsv")
    values = value_summaries(read_tsv(values_path)) if os.path.exists(values_path) else {}
    value_mib = meta.get("value_mib", "?")
    empty_path = os.path.join(results_dir, "cold-empty.tsv")
    empty = cold_summary(read_tsv(empty_path)) if os.path.exists(empty_path) else {}
    empty_mib = meta.get("empty_mib", "?")
    profile = profiles(results_dir, main_run)
    os.makedirs(docs, exist_ok=True)
    write_chart(main_run, docs)

    text = f"""# Benchmarks

Generated by `{command}` (from the repository root) on {meta.get('date', '?')}:
{meta.get('cpu', '?')}, {meta.get('cores', '?')} cores, {meta.get('compiler', '?')}, Release build;
expat {meta.get('expat')}, pugixml {meta.get('pugixml')}, tinyxml2 {meta.get('tinyxml2')},
libxml2 {meta.get('libxml2')}. Load average before the run {meta.get('load_before')}, after
{meta.get('load_after')} (the machine is shared, so absolute figures move; ratios within one
run are steadier).

![Parse throughput by document shape](benchmarks.png)

## Targets

On the 8 MiB catalogue unless the row says otherwise. Each ratio is taken within one run;
"measured" is its median over {1 + len(repeats)} runs of the whole suite (the cold rows:
over {max((s['runs'] for s in cold.values()), default=0)} pairs of fresh processes run one
after the other), with the range over those runs.

{table(["target", "goal", "measured", "met"], target_rows([main_run] + repeats, cold, meta.get("cold_mib", "?"), values, value_mib, empty, empty_mib))}

## How it is measured

- Every document is generated by the benchmark itself from a fixed sequence, so each run
  and each library sees the same bytes: a catalogue (records with three attributes, short
  texts, a prefixed element, mixed content, predefined entities and a character
  reference), a text-heavy book, empty elements with twelve attributes each, a flat list
  (about a million siblings at 8 MiB), a chain of nested elements (about 100,000 levels
  per MiB), and one root over nothing but `<e/>` ("empty", about two million elements at
  8 MiB) or `<e a="1"/>` ("shortattr", about 840,000).
- "Heap per empty element" is the heap meter's figure (below) on the 8 MiB "empty"
  document: what one element costs the library beyond expat's own work, the root's list
  entry included.
- Each document is measured in rounds: one round runs every measurement once, so a burst
  of load from elsewhere hits all of them alike. The first round only warms caches and the
  heap. Figures are medians of the remaining rounds; "max/min" shows their spread.
- Bare expat is `XML_Parse` over the whole text with no handlers: the floor for any tree
  built on it. Two reference rows show what expat itself adds when fed in 4 KiB pieces and
  when it reports the three events a builder needs to empty handlers.
- Every parse is checked for the generated tag count before it counts.
- Warm heap: every timed parse follows an untimed parse and destroy of the same document
  by the same library in the same process, as in a host that has parsed before, with the
  allocator's default settings (the benchmark sets none, and neither does the library).
  With those defaults glibc may hand a destroyed tree's memory back to the system, and
  the next parse then faults its pages in again: the "page faults" column counts them per
  parse, and the notes below say what that costs here.
- Heap bytes per tag: the growth of the C library's count of bytes in use (`mallinfo2`,
  block overhead included), plus the mappings advised for huge pages (this library's
  chunks), while the tree is built and held, divided by the tag count.
  The same meter serves every library; pugixml and tinyxml2 keep a copy of the document
  text inside their trees, which their figure includes. New calls per tag counts calls of
  the global `operator new` (peers that use `malloc` directly show none).
- Peers: pugixml `load_buffer` with its default flags, tinyxml2 `XMLDocument::Parse`,
  libxml2 `xmlReadMemory` with `XML_PARSE_HUGE` (which lifts its nesting limit).
  tinyxml2 refuses the deep document by design: it limits nesting.

## Catalogue, 8 MiB

{catalogue_table(main_run)}

## All documents

Ratios to bare expat on the same document in the same run; pieces, destroy and clone as a
share of this library's one-piece parse.

{shapes_table(main_run)}

## Growth with size (this library)

{scaling_table(main_run)}

## Cold whole-process parse, {meta.get('cold_mib', '?')} MiB catalogue

Each library in a fresh process under `/usr/bin/time -v`, median of
{max((s['runs'] for s in cold.values()), default=0)} runs, the libraries taking turns: the
process reads the document file and parses it (timed inside: "read and parse s"), counts
the tags and destroys the tree. Every peer, bare expat included, reads the whole file with
one read into one buffer of the file's size, as its hosts do; this library is fed the file
in 64 KiB pieces as they are read, which it allows and they do not. "Whole process" and
the peak resident memory cover all of it.

{cold_table(cold)}

## Cold whole-process parse, {empty_mib} MiB of empty elements

The "empty" document read and measured as above, this library against bare expat and
pugixml, median of {max((s['runs'] for s in empty.values()), default=0)} runs each.

{cold_table(empty) if empty else "(not run)"}

## Cold whole-process parse, one value of {value_mib} MiB

One element holding all the bytes (lines of words), as its text ("onetext") and as one
attribute's value ("oneattr"); read and measured as above, this library against bare
expat, median of {max((s['runs'] for v in values.values() for s in v.values()), default=0)} runs each.

{chr(10).join(f"**{shape}**{chr(10)}{chr(10)}" + cold_table(summary) + chr(10) for shape, summary in values.items())}

## Instructions per MiB

One parse and destroy of each 1 MiB document under callgrind (instructions do not move
with the load on a shared machine): millions of instructions per MiB of document for
bare expat (`XML_Parse` with no handlers); for expat's own work inside this library's
parse (`XML_Parse` less the handlers, so it includes reporting the events); and for this
library's own code, by part (each handler with what it calls, and `nkDeleteKivoTag`).

{profile_table(profile) if profile else "(no profile: valgrind was not installed)"}

{hosts_section(results_dir)}

## Notes

What these figures mean and what limits them, what was changed to get here, and the
benchmarks their own scripts run (the Python package, places, records, and what including
the C++ layer costs a program beside pugixml, in
[compile times](benchmark-notes.md#including-the-c-layer)) are written by hand in
[benchmark-notes.md](benchmark-notes.md), which this report never overwrites."""
    with open(os.path.join(docs, "benchmarks.md"), "w") as handle:
        handle.write(text.rstrip() + "\n")


if __name__ == "__main__":
    main()
