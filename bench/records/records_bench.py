"""Reading a document record by record against reading it whole: nkKivo's
C++ layer (kivo-dump, which reads with nkKivo::forEachRecord under
--records and with nkKivo::parseFile without), the Python package
(nkkivo.iterparse against nkkivo.parse_file), and xml.etree.ElementTree's
and lxml's iterparse with the clearing each needs to stay small, all on one
generated file of records shaped like a map export:

    <node id='1' lat='51.5' lon='-0.12'><tag k='name' v='...'/></node>

    python3 bench/records/records_bench.py --kivo-dump TOOL [--records N | --gib G]
                                   [--rounds R] [--only NAME,...] [--folder DIR]
    python3 bench/records/records_bench.py --write FILE [--records N | --gib G]

Run it with the interpreter whose package is to be measured (nkkivo
importable, as bench/records/records.sh arranges). Every contender runs in a process
of its own, reads the same path, and touches every record (reads its id);
its figures are the processor time and the peak resident memory of that
whole process, interpreter start included, as GNU time reports them (a
child forked from this script would start out counting this script's own
memory as its peak). Time is the best of the rounds, since the machine may
be shared.
Prints a Markdown table. With --write, only writes the file (and prints
its record count), for other checks to read.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from bench_common import cpu_name, importable  # noqa: E402

TIME = "/usr/bin/time"

RECORD = (
    "<node id='{0}' lat='{1}.{2:07d}' lon='-{3}.{4:07d}'>"
    "<tag k='name' v='A place, number {0}'/></node>\n"
)

NKKIVO_RECORDS = """
import sys, nkkivo
count = 0
for node in nkkivo.iterparse(sys.argv[1], tag="node"):
    node.attr("id")
    count += 1
print(count)
"""

NKKIVO_WHOLE = """
import sys, nkkivo
count = 0
for node in nkkivo.parse_file(sys.argv[1]):
    node.attr("id")
    count += 1
print(count)
"""

# The root is cleared after each record: clearing the record alone would
# still leave an empty element per record in the root.
ELEMENTTREE_RECORDS = """
import sys, xml.etree.ElementTree as ET
count = 0
events = ET.iterparse(sys.argv[1], events=("start", "end"))
_, root = next(events)
for event, element in events:
    if event == "end" and element.tag == "node":
        element.get("id")
        count += 1
        root.clear()
print(count)
"""

# lxml keeps the cleared elements' siblings unless they are deleted too.
LXML_RECORDS = """
import sys
from lxml import etree
count = 0
for _, element in etree.iterparse(sys.argv[1], events=("end",), tag="node"):
    element.get("id")
    count += 1
    element.clear()
    while element.getprevious() is not None:
        del element.getparent()[0]
print(count)
"""


def write_nodes(path, records):
    """A file of `records` node records under one top tag."""
    with open(path, "w", encoding="ascii") as file:
        file.write("<osm version='0.6'>\n")
        chunk = []
        for number in range(records):
            chunk.append(RECORD.format(number, number % 90, number % 9999991,
                                       number % 180, number % 7777777))
            if len(chunk) == 20000:
                file.write("".join(chunk))
                chunk.clear()
        file.write("".join(chunk))
        file.write("</osm>\n")


def run_once(command):
    """Processor seconds and peak resident MiB of one run of `command`."""
    with tempfile.NamedTemporaryFile("r") as figures:
        subprocess.run([TIME, "-o", figures.name, "-f", "%U %S %M"] + command,
                       stdout=subprocess.DEVNULL, check=True)
        user, system, peak_kib = figures.read().split()
    return float(user) + float(system), int(peak_kib) / 1024


def contenders(kivo_dump):
    python = [sys.executable, "-B", "-c"]
    return [
        ("C++ `forEachRecord` (kivo-dump --records node)",
         [kivo_dump, "--quiet", "--records", "node"], "nkkivo"),
        ("C++ `parseFile` (kivo-dump)", [kivo_dump, "--quiet"], "nkkivo"),
        ("Python `nkkivo.iterparse(path, tag='node')`", python + [NKKIVO_RECORDS], "nkkivo"),
        ("Python `nkkivo.parse_file(path)`", python + [NKKIVO_WHOLE], "nkkivo"),
        ("ElementTree `iterparse`, root cleared", python + [ELEMENTTREE_RECORDS], None),
        ("lxml `iterparse(tag='node')`, cleared", python + [LXML_RECORDS], "lxml.etree"),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    task = parser.add_mutually_exclusive_group(required=True)
    task.add_argument("--kivo-dump", help="the kivo-dump tool to run")
    task.add_argument("--write", metavar="FILE", help="only write the file")
    size = parser.add_mutually_exclusive_group()
    size.add_argument("--records", type=int, default=1_000_000)
    size.add_argument("--gib", type=float, help="write records until the file is this large")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", help="comma-separated words; run the contenders whose label "
                        "holds one of them (forEachRecord,iterparse,...)")
    parser.add_argument("--folder", help="where to keep the file (default: a temporary folder)")
    arguments = parser.parse_args()

    records = arguments.records
    if arguments.gib:
        records = int(arguments.gib * 2**30 / len(RECORD.format(5 * 10**7, 45, 0, 90, 0)))
    if arguments.write:
        write_nodes(arguments.write, records)
        print(records)
        return
    with tempfile.TemporaryDirectory(dir=arguments.folder) as folder:
        path = os.path.join(folder, "nodes.xml")
        write_nodes(path, records)
        size_mib = os.path.getsize(path) / 2**20
        print(f"Record file: {records:,} records, {size_mib:,.1f} MiB; CPU: {cpu_name()}, "
              f"{os.cpu_count()} cores; Python {sys.version.split()[0]}; best of "
              f"{arguments.rounds}\n")
        print("| reader | processor s | peak resident MiB |")
        print("|---|---|---|")
        wanted = arguments.only.split(",") if arguments.only else None
        for label, command, module in contenders(arguments.kivo_dump):
            if wanted and not any(word in label for word in wanted):
                continue
            if module and not importable(module):
                print(f"| {label} | not installed | |")
                continue
            runs = [run_once(command + [path]) for _ in range(arguments.rounds)]
            seconds = min(run[0] for run in runs)
            peak = max(run[1] for run in runs)
            print(f"| {label} | {seconds:.2f} | {peak:,.1f} |", flush=True)


if __name__ == "__main__":
    main()
