"""The Python package against xml.etree.ElementTree and (when installed)
lxml, on the same generated record file: parsing it, walking every tag
reading its name, reading one attribute per tag, finding tags by name,
selecting them by a path, writing the tree, what holding a million found
tags costs in memory, and two threads parsing at once.

    python3 bench/python/python_bench.py [--records N] [--rounds R] [--processes P]
                                         [--folder DIR]

Run it with the interpreter whose package is to be measured (nkkivo
importable: installed, or the build's package folder on PYTHONPATH). Prints
a Markdown report. Every figure is processor time (time.process_time), the
best of the rounds and of the processes, since the machine may be shared;
the threads row is wall time, which is what running at once saves. Each
parse runs in a process of its own, so that its peak resident memory is its
own; the walks run over a tree parsed in that process.
"""

import argparse
import gc
import json
import os
import platform
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from bench_common import cpu_name  # noqa: E402

RECORD = (
    "<record id='{0}' kind='{1}' price='{2}.50'>"
    "<title>A title of a record, number {0}, long enough to read</title></record>\n"
)
KINDS = ("book", "disc", "film", "game")


def write_records(path, records):
    """A file of `records` records, two tags each, under one top tag."""
    with open(path, "w", encoding="ascii") as file:
        file.write("<records>\n")
        chunk = []
        for number in range(records):
            chunk.append(RECORD.format(number, KINDS[number % 4], number % 97))
            if len(chunk) == 10000:
                file.write("".join(chunk))
                chunk.clear()
        file.write("".join(chunk))
        file.write("</records>\n")


def best_of(rounds, work):
    """The least processor time of `rounds` runs of `work()`, and its answer."""
    best, answer = None, None
    for _ in range(rounds):
        started = time.process_time()
        answer = work()
        spent = time.process_time() - started
        best = spent if best is None or spent < best else best
    return best, answer


def contender_module(name):
    if name == "nkkivo":
        import nkkivo

        return nkkivo
    if name == "ElementTree":
        import xml.etree.ElementTree as tree

        return tree
    import lxml.etree as tree

    return tree


def measure(name, path, rounds):
    """What one contender costs on `path`, as a dict; runs in a process of
    its own."""
    import resource

    module = contender_module(name)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    started = time.process_time()
    if name == "nkkivo":
        root = module.parse_file(path)
    else:
        root = module.parse(path).getroot()
    parse = time.process_time() - started
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    if name == "nkkivo":
        walk = lambda: sum(1 for tag in root.walk() if tag.name)  # noqa: E731
        attr = lambda: sum(1 for tag in root.walk() if tag.attr("id"))  # noqa: E731
        named = lambda: len(root.find_all("record"))  # noqa: E731
        deep = lambda: len(root.find_all("title", deep=True))  # noqa: E731
        select = lambda: len(root.select("//title"))  # noqa: E731
        write = lambda: len(root.to_xml_bytes())  # noqa: E731
        hold = lambda: root.find_all("record")  # noqa: E731
    else:
        walk = lambda: sum(1 for tag in root.iter() if tag.tag)  # noqa: E731
        attr = lambda: sum(1 for tag in root.iter() if tag.get("id"))  # noqa: E731
        named = lambda: len(list(root.iter("record")))  # noqa: E731
        deep = lambda: len(list(root.iter("title")))  # noqa: E731
        select = lambda: len(root.findall(".//title"))  # noqa: E731
        write = lambda: len(module.tostring(root))  # noqa: E731
        hold = lambda: list(root.iter("record"))  # noqa: E731
    figures = {"parse": parse, "peak": (peak - before) * 1024, "process peak": peak * 1024}
    # What holding the million records found costs beyond the tree, first,
    # before any search has left memory to reuse: for the package, a
    # wrapper each; for the others, only the list.
    gc.collect()
    resident = current_resident()
    held = hold()
    figures["hold"] = (current_resident() - resident) / len(held)
    figures["per tag"] = (peak - before) * 1024 / (2 * len(held) + 1)
    del held
    for label, work in (("walk", walk), ("attr", attr), ("named", named), ("deep", deep),
                        ("select", select), ("write", write)):
        figures[label], figures[label + " count"] = best_of(rounds, work)
    return figures


def current_resident():
    """The process's resident memory now, in bytes (Linux)."""
    with open("/proc/self/statm", encoding="ascii") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def threads(name, paths, rounds):
    """Wall time of one thread parsing the first file, and of two threads
    parsing one file each at once, best of `rounds`."""
    module = contender_module(name)

    def parse(path):
        if name == "nkkivo":
            module.parse_file(path).close()
        else:
            module.parse(path)

    def once(count):
        workers = [threading.Thread(target=parse, args=(path,)) for path in paths[:count]]
        started, processor = time.perf_counter(), time.process_time()
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        return time.perf_counter() - started, time.process_time() - processor

    one = min(once(1) for _ in range(rounds))
    two = min(once(2) for _ in range(rounds))
    # Processor time over wall time: above 1 only when both threads ran at
    # once, whatever else the machine was doing.
    return {"one": one[0], "two": two[0], "overlap": two[1] / two[0]}


def in_own_process(arguments):
    output = subprocess.run(
        [sys.executable, __file__, *arguments], capture_output=True, text=True, check=True
    ).stdout
    return json.loads(output)


def available(name):
    try:
        contender_module(name)
    except ImportError:
        return False
    return True


def report(arguments):
    contenders = [name for name in ("nkkivo", "ElementTree", "lxml") if available(name)]
    with tempfile.TemporaryDirectory(dir=arguments.folder) as folder:
        path = os.path.join(folder, "records.xml")
        write_records(path, arguments.records)
        size = os.path.getsize(path)
        results = {}
        # A process on a shared machine may run slow throughout, parse and
        # walks alike: each contender runs in several processes, taking
        # turns, and each figure is the best of them.
        for _ in range(arguments.processes):
            for name in contenders:
                figures = in_own_process(["--measure", name, path, str(arguments.rounds)])
                best = results.setdefault(name, figures)
                for key, value in figures.items():
                    best[key] = min(best[key], value)
        pieces = [os.path.join(folder, f"thread-{n}.xml") for n in range(2)]
        for piece in pieces:
            write_records(piece, arguments.thread_records or arguments.records // 4)
        threaded = {
            name: in_own_process(["--threads", name, *pieces, str(arguments.rounds)])
            for name in contenders
        }
        piece_size = os.path.getsize(pieces[0])
    print(f"Python {platform.python_version()} ({sys.executable}), {cpu_name()}, "
          f"{os.cpu_count()} cores; load average {os.getloadavg()[0]:.2f} after the run.")
    print(f"Record file: {arguments.records:,} records, {2 * arguments.records + 1:,} tags, "
          f"{size / 2**20:.1f} MiB. Processor seconds, best of {arguments.rounds} rounds in "
          f"each of {arguments.processes} processes a contender.\n")
    print("| measurement | " + " | ".join(contenders) + " | nkkivo / ElementTree |")
    print("|---|" + "---|" * (len(contenders) + 1))
    rows = [
        ("parse_file (s)", "parse"),
        ("parse_file peak memory added (MiB)", "peak"),
        ("walk, reading each name (s)", "walk"),
        ("walk, reading one attribute per tag (s)", "attr"),
        ("find_all('record') / iter('record') (s)", "named"),
        ("find_all('title', deep=True) / iter('title') (s)", "deep"),
        ("select('//title') / findall('.//title') (s)", "select"),
        ("to_xml_bytes() / tostring() (s)", "write"),
        ("a found tag held in a list (bytes each)", "hold"),
        ("the parsed tree, bytes a tag", "per tag"),
    ]
    for label, key in rows:
        scale = 2**20 if key == "peak" else 1
        digits = 0 if key in ("hold", "per tag") else 3
        cells = [f"{results[name][key] / scale:.{digits}f}" for name in contenders]
        ratio = results["nkkivo"][key] / results["ElementTree"][key]
        print(f"| {label} | " + " | ".join(cells) + f" | {ratio:.2f}x |")
    per_tag = [
        f"{results[name]['walk'] / results[name]['walk count'] * 1e9:.0f}" for name in contenders
    ]
    print("| walk, ns per tag | " + " | ".join(per_tag) + " | |")
    print(f"\nThreads, wall seconds, best of {arguments.rounds}: two files of "
          f"{piece_size / 2**20:.1f} MiB.\n")
    print("| contender | one thread, one file | two threads, one file each | two / one "
          "| processor / wall, two threads |")
    print("|---|---|---|---|---|")
    for name in contenders:
        one, two = threaded[name]["one"], threaded[name]["two"]
        overlap = threaded[name]["overlap"]
        print(f"| {name} | {one:.3f} | {two:.3f} | {two / one:.2f}x | {overlap:.2f} |")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--measure":
        name, path, rounds = sys.argv[2:5]
        print(json.dumps(measure(name, path, int(rounds))))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--threads":
        name, *paths, rounds = sys.argv[2:]
        print(json.dumps(threads(name, paths, int(rounds))))
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--processes", type=int, default=3,
                        help="processes a contender runs its measurements in (default: 3)")
    parser.add_argument(
        "--folder", help="where to write the generated files (default: the temporary folder)"
    )
    parser.add_argument("--thread-records", type=int, help="records per file of the threads "
                        "rows (default: a quarter of --records)")
    report(parser.parse_args())


if __name__ == "__main__":
    main()
