"""Parses a file with the Python host, fed in pieces as it is read, and
prints what that cost in memory, as bench/stream-memory/StreamMemory.cpp does for C++:

    python3 bench/stream-memory/stream_memory.py FILE [PIECE_BYTES]   (65536 by default)

One line of tab-separated figures in bytes: the tree's own heap (what the C
heap holds with the tree built, less what it held before), the peak resident
memory of the whole process and the resident memory before the parse. Needs
glibc (for mallinfo2) and the package importable (the build's python folder
on PYTHONPATH, as bench/stream-memory/stream-memory.sh sets it)."""

import ctypes
import resource
import sys

import nkkivo


class _MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


def _heap_bytes(libc):
    """Bytes in blocks malloc handed out and not yet freed, mapped ones
    included."""
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def _peak_resident_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def main(arguments):
    if len(arguments) not in (1, 2):
        sys.exit("usage: stream_memory.py FILE [PIECE_BYTES]")
    path = arguments[0]
    piece_bytes = int(arguments[1]) if len(arguments) == 2 else 65536
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = _MallInfo2
    lib = nkkivo.Library()
    heap_before = _heap_bytes(libc)
    resident_before = _peak_resident_bytes()
    with open(path, "rb") as file:
        parser = lib.parser()
        while True:
            piece = file.read(piece_bytes)
            if not parser.feed(piece, final=not piece):
                sys.exit(f"stream_memory.py: {parser.error}")
            if not piece:
                break
        tree = parser.take_root()
        parser.close()
    tree_bytes = _heap_bytes(libc) - heap_before
    print(f"{tree_bytes}\t{_peak_resident_bytes()}\t{resident_before}")
    tree.close()


if __name__ == "__main__":
    main(sys.argv[1:])
