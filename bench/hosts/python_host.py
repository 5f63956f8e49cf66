"""One route of the Python package through a document, for bench/hosts/hosts.sh,
which times the whole process beside the C interface's routes:

    python3 bench/hosts/python_host.py py-start|py-parse|py-parse_file|py-Parser FILE

py-start only starts the interpreter and imports the package, the part of
every other route's time that is not the package's work. py-parse reads the
file into memory and hands it to nkkivo.parse() as one piece, py-parse_file
calls nkkivo.parse_file() (64 KiB pieces), and py-Parser feeds
nkkivo.Parser() pieces of the same size read from the file. The package is
the one on PYTHONPATH. Exits 1 when the document is refused.
"""

import sys

import nkkivo


def parse(path):
    with open(path, "rb") as file:
        return nkkivo.parse(file.read())


def parse_file(path):
    return nkkivo.parse_file(path)


def parser(path):
    with open(path, "rb") as file, nkkivo.Parser() as fed:
        while True:
            piece = file.read(nkkivo.FILE_PIECE_BYTES)
            if not fed.feed(piece, final=not piece):
                raise fed.error
            if not piece:
                return fed.take_root()


def start(_path):
    return None


ROUTES = {"py-start": start, "py-parse": parse, "py-parse_file": parse_file, "py-Parser": parser}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ROUTES:
        sys.exit(f"usage: python_host.py {'|'.join(ROUTES)} FILE")
    try:
        tree = ROUTES[sys.argv[1]](sys.argv[2])
        if tree is not None:
            tree.close()
    except nkkivo.ParseError as error:
        sys.exit(f"python_host.py: {error}")


if __name__ == "__main__":
    main()
