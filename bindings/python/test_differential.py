"""Every answer of the package equals the C++ layer's on the repository's
documents (the examples, the parse fuzz corpora and the fuzzers'
reproducers): the same tree, or the same refusal at the same line and
column for the same reason, whichever way the text goes in.

CTest names the C++ layer's answering program in NKKIVO_CXX_PARSE_TOOL:
    python3 -m unittest -v test_differential
"""

import io
import os
import subprocess
import unittest

import nkkivo
from testkit import REPOSITORY, parse_in_pieces, sample_documents

TOOL_VARIABLE = "NKKIVO_CXX_PARSE_TOOL"

# Pieces a Parser is fed in: cuts that fall everywhere, and a size larger
# than every document.
PIECE_SIZES = (1, 7, 1 << 20)


def cxx_answers(tool, way, paths):
    """The C++ layer's answer for each file parsed `way` (as cxx_parse_tool
    takes it): ("tree", its XML), ("refused", (line, column, message)) or
    ("unwritable", None)."""
    # A sanitized program carries its sanitizer's runtime itself: the one
    # preloaded into a sanitized module's interpreter would clash with it.
    environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    result = subprocess.run(
        [tool, str(way), *paths], capture_output=True, env=environment, check=False
    )
    if result.returncode != 0:
        raise AssertionError(f"{tool} {way} failed: {result.stderr.decode(errors='replace')}")
    answers = io.BytesIO(result.stdout)
    results = []
    for _ in paths:
        header = answers.readline().rstrip(b"\n")
        if header.startswith(b"- "):
            line, column, message = header[2:].split(b" ", 2)
            results.append(("refused", (int(line), int(column), message.decode())))
        elif header == b"!":
            results.append(("unwritable", None))
        else:
            xml = answers.read(int(header))
            answers.read(1)
            results.append(("tree", xml))
    return results


def answer_of(parse):
    """What `parse()` gives, in the form cxx_answers() reads."""
    try:
        tree = parse()
    except nkkivo.ParseError as error:
        return "refused", (error.line, error.column, error.message)
    with tree:
        try:
            return "tree", tree.to_xml_bytes()
        except ValueError:
            return "unwritable", None


class DifferentialTest(unittest.TestCase):
    def test_every_document_gives_the_cxx_layers_answer_every_way_in(self):
        tool = os.environ.get(TOOL_VARIABLE)
        if not tool:
            self.skipTest(f"{TOOL_VARIABLE} names no C++ answering program; CTest sets it")
        documents = sample_documents()
        paths = [os.path.join(REPOSITORY, path) for path, _ in documents]
        ways = [
            ("parse", "text", lambda document, path: nkkivo.parse(document)),
            ("parse_file", "file", lambda document, path: nkkivo.parse_file(path)),
        ]
        ways += [
            (f"pieces of {size}", size, lambda document, path, s=size: parse_in_pieces(document, s))
            for size in PIECE_SIZES
        ]
        counts = {"tree": 0, "refused": 0, "unwritable": 0}
        for way, cxx_way, parse in ways:
            expected = cxx_answers(tool, cxx_way, paths)
            for (path, document), full_path, theirs in zip(documents, paths, expected):
                counts[theirs[0]] += 1
                with self.subTest(document=path, way=way):
                    self.assertEqual(answer_of(lambda: parse(document, full_path)), theirs)
        ways_count = len(ways)
        self.assertGreater(counts["tree"], 100 * ways_count, "too few trees to compare")
        self.assertGreater(counts["refused"], 20 * ways_count, "too few refusals to compare")


if __name__ == "__main__":
    unittest.main()
