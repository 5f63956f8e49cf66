"""What the Python tests share: the tree forms they compare, a host that
watches which trees it frees, the repository's documents, the README's
Python section and the Python guide's examples."""

import contextlib
import gc
import glob
import os
import re
import sys
import tempfile
import unittest

import nkkivo
from nkkivo import _nkkivo

HERE = os.path.dirname(os.path.abspath(__file__))
# The checkout the tests read their tables and documents from: the one they
# stand in, unless NKKIVO_REPOSITORY names it for tests copied out of it.
REPOSITORY = os.environ.get("NKKIVO_REPOSITORY") or os.path.normpath(
    os.path.join(HERE, os.pardir, os.pardir)
)
README = os.path.join(REPOSITORY, "README.md")
PYTHON_GUIDE = os.path.join(REPOSITORY, "docs", "python-guide.md")
REFUSALS = os.path.join(REPOSITORY, "testkit", "refusals.txt")
WRITER_CASES = os.path.join(REPOSITORY, "testkit", "writer-cases.txt")
INDENT_CASES = os.path.join(REPOSITORY, "testkit", "writer-indent-cases.txt")
PATH_FIXTURE = os.path.join(REPOSITORY, "testkit", "path-fixture.xml")
PATH_CASES = os.path.join(REPOSITORY, "testkit", "path-cases.txt")
MALFORMED_PATH_CASES = os.path.join(REPOSITORY, "testkit", "path-malformed-cases.txt")

_ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}


def _expand(field):
    """The bytes a field of a testkit table stands for: \\n, \\r, \\t,
    \\\\, \\xHH and {{N*text}} spelled out, as testkit/CaseTable.h says."""
    field = re.sub(r"\{\{(\d+)\*(.*?)\}\}", lambda m: m.group(2) * int(m.group(1)), field)
    parts = re.split(r"\\(n|r|t|\\|x[0-9A-Fa-f]{2})", field)
    return b"".join(
        part.encode() if i % 2 == 0 else _ESCAPES.get(part) or bytes([int(part[1:], 16)])
        for i, part in enumerate(parts)
    )


def _read_table(path, field_count):
    """The fields of each case of a testkit table, as written: one case a
    line, fields separated by " | ", '#' lines and empty lines skipped."""
    cases = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, start=1):
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split(" | ")
            if len(fields) != field_count:
                raise ValueError(f"{path}:{number}: not {field_count} fields")
            cases.append(fields)
    if not cases:
        raise ValueError(f"no cases in {path}")
    return cases


def reads_multibyte_encodings(lib):
    """Whether the library was built with the multi-byte encodings."""
    try:
        lib.parse(b'<?xml version="1.0" encoding="GBK"?><a/>')
    except nkkivo.ParseError:
        return False
    return True


def refusals(lib):
    """The table of refusals every host reports alike (testkit/refusals.txt,
    whose head tells its form) that `lib` can report: (label, document,
    then, line, column, message), `then` being the bytes fed after the final
    piece, or None. A case in a multi-byte encoding is left out, saying
    why, when the library was built without them."""
    multibyte = reads_multibyte_encodings(lib)
    cases = []
    for label, document, then, row, column, message, needs in _read_table(REFUSALS, 7):
        if needs not in ("-", "multi-byte"):
            raise ValueError(f"{REFUSALS}: {label}: needs is {needs!r}")
        if needs == "multi-byte" and not multibyte:
            print(f"skipped {label!r}: the library is built without the multi-byte encodings",
                  file=sys.stderr)
            continue
        then = None if then == "-" else _expand(then)
        cases.append((label, _expand(document), then, int(row), int(column), message))
    return cases


def writer_cases():
    """The writer's contract that the C++ and the Python writer share
    (testkit/writer-cases.txt): (label, stored bytes, as a value, as an
    attribute value)."""
    return [
        (label, _expand(stored), _expand(value), _expand(attribute))
        for label, stored, value, attribute in _read_table(WRITER_CASES, 4)
    ]


def indent_cases():
    """The indented writer's layout that the C++ and the Python writer share
    (testkit/writer-indent-cases.txt): (label, spaces per level, document,
    what is written)."""
    return [
        (label, int(spaces), _expand(document), _expand(written))
        for label, spaces, document, written in _read_table(INDENT_CASES, 4)
    ]


def path_fixture():
    """The document the path cases select from, every tag with an id."""
    with open(PATH_FIXTURE, "rb") as file:
        return file.read()


def path_cases():
    """The paths that the C++ and the Python path tests share
    (testkit/path-cases.txt): (id of the tag to start from, path, list of the
    ids selected in document order)."""
    return [
        (start, path, [] if selected == "-" else selected.split(" "))
        for start, path, selected in _read_table(PATH_CASES, 3)
    ]


def malformed_path_cases():
    """The malformed paths that the C++ and the Python path tests share
    (testkit/path-malformed-cases.txt): (path, offset, what was expected)."""
    return [
        (path, int(offset), expected)
        for path, offset, expected in _read_table(MALFORMED_PATH_CASES, 3)
    ]


def dump(tag):
    """A compact one-line form of a small tree: name[attrs]="value"{subs}."""
    text = tag.name
    if tag.attrs:
        text += "[" + " ".join(f'{name}="{value}"' for name, value in tag.attrs) + "]"
    if tag.value:
        text += f'="{tag.value}"'
    if len(tag):
        text += "{" + " ".join(dump(sub) for sub in tag) + "}"
    return text


@contextlib.contextmanager
def file_holding(content, name="doc.xml"):
    """The path of a file holding `content`, in a folder of its own that is
    removed afterwards."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, name)
        with open(path, "wb") as file:
            file.write(content)
        yield path


def parse_in_pieces(document, size):
    """The owned top tag of `document` (bytes) fed to a Parser in pieces of
    `size` bytes, then an empty final piece; raises the parser's error."""
    with nkkivo.Parser() as parser:
        for at in range(0, len(document), size):
            if not parser.feed(document[at : at + size]):
                raise parser.error
        if not parser.feed(b"", final=True):
            raise parser.error
        return parser.take_root()


def flat_tree(tag):
    """Every tag of a tree of any depth in walk() order, as (name, value,
    attributes, sub tag count) in bytes: the counts fix the shape, so two
    trees are equal exactly when these lists are."""
    return [(t.name_bytes, t.value_bytes, t.attrs_bytes, len(t)) for t in tag.walk()]


def needs_test_hook(name):
    """Skips a test that needs the compiled module's hook `name`, saying why,
    when the module is built without its test hooks, as the installed
    package is."""
    return unittest.skipUnless(
        hasattr(_nkkivo, name),
        f"the compiled module has no {name}: it is built without its test hooks "
        "(NKKIVO_PYTHON_TEST_HOOKS), as an installed package is",
    )


class HostTest(unittest.TestCase):
    """Records every tree the host frees, by its address, where the compiled
    module has the hook for it: a test that reads the record is marked
    needs_test_hook("_set_free_observer")."""

    def setUp(self):
        self.lib = nkkivo.Library()
        self.freed = []
        observe = getattr(_nkkivo, "_set_free_observer", None)
        if observe is not None:
            observe(self.freed.append)
            self.addCleanup(observe, None)

    def collect(self):
        if not hasattr(_nkkivo, "_set_free_observer"):
            self.fail(
                "a test reading the freed trees must be marked "
                'needs_test_hook("_set_free_observer")'
            )
        gc.collect()
        return list(self.freed)


# The repository's small XML documents, its parse fuzz corpora and the
# reproducers of what the fuzzers found, well-formed or not.
SAMPLE_DOCUMENTS = (
    "examples/*.xml",
    "fuzz/corpus-extra/parse/*",
    "fuzz/corpus/parse/*",
    "fuzz/reproducers/parse/*",
)


def sample_documents():
    """(path in the repository, bytes) of each of SAMPLE_DOCUMENTS."""
    documents = []
    for pattern in SAMPLE_DOCUMENTS:
        for path in sorted(glob.glob(os.path.join(REPOSITORY, pattern))):
            with open(path, "rb") as file:
                documents.append((os.path.relpath(path, REPOSITORY), file.read()))
    return documents


_PYTHON_SECTION = "## Using it from Python\n"
_EXAMPLE = re.compile(
    r"save\s+this\s+as\s+`(?P<script>[^`]+)`\s+and\s+run\s+it\s+from\s+the\s+"
    r"repository's\s+root\s+with\s+`(?P<command>[^`]+)`:\s+"
    r"```python\n(?P<code>.*?)```\s+It prints:\s+```text\n(?P<output>.*?)```",
    re.S,
)


_MARKED_EXAMPLE = re.compile(
    r"<!-- python-example -->\s*```python\n(?P<code>.*?)```\s+It prints[^\n]*:\s+"
    r"```text\n(?P<output>.*?)```",
    re.S,
)


def guide_examples():
    """The code and output of each example docs/python-guide.md marks with
    <!-- python-example -->, to run from the repository's root."""
    with open(PYTHON_GUIDE, encoding="utf-8") as file:
        guide = file.read()
    return [found.group("code", "output") for found in _MARKED_EXAMPLE.finditer(guide)]


def readme_example():
    """The script name, command, code and output of the README's Python
    example."""
    with open(README, encoding="utf-8") as file:
        readme = file.read()
    section = readme[readme.index(_PYTHON_SECTION) :]
    section = section[: section.find("\n## ", len(_PYTHON_SECTION))]
    found = _EXAMPLE.search(section)
    if found is None:
        raise AssertionError("the README's Python section lost its example's form")
    return found.group("script", "command", "code", "output")
