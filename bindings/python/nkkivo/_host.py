"""The host objects: the Library, the Parser that builds a tree, and the
module-level functions. Tag and the work itself are compiled (_nkkivo); the
package's docstring tells the rules they keep."""

import os

from . import _nkkivo
from ._declaration import may_become_declaration, without_declared_encoding
from ._errors import ParseError

_nkkivo._set_parse_error(ParseError)

Tag = _nkkivo.Tag


def _document_bytes(text):
    """The bytes a whole document, str or bytes, goes to the library as."""
    if isinstance(text, str):
        return without_declared_encoding(text).encode("utf-8", "surrogateescape")
    return text


def parse(text):
    """Parses a whole document, str or bytes, and returns its owned top tag.

    Raises ParseError when the library refuses the text."""
    return _nkkivo.parse(_document_bytes(text))


def parse_file(path, library=None):
    """Parses the file at `path`, read in pieces of FILE_PIECE_BYTES, and
    returns its owned top tag; neither the file nor a copy of it is ever
    held whole. `library` is accepted for older code and not needed.

    Raises ParseError when the library refuses the text, OSError when the
    file cannot be read."""
    return _nkkivo.parse_file(path)


class Parser(_nkkivo.Parser):
    """Builds one document's tree from text fed in pieces."""

    __slots__ = ("_held",)

    def __init__(self, lib=None, streaming=True):
        """Both arguments are accepted for older code and not needed."""
        super().__init__()
        # The start of a str document, held back until it is known whether
        # it declares an encoding; None once the first bytes went over.
        self._held = ""

    def feed(self, text, final=False):
        """Parses the next piece of the document; `final` marks the last one.

        Pieces may be str or bytes (see the package's notes on encodings);
        the start of a str document is held back until its XML declaration,
        if any, has arrived whole. Returns False when the library refuses the
        text: `error` then says where and why, the parser destroys its tree
        (a tag got from root() is closed with it) and takes no further text.
        No piece is kept in memory: each one the library accepts goes to a
        temporary file that only a refusal reads again, to place it (see the
        C++ Parser for the limits). Raises MemoryError, and takes no further text, when
        the library ran out of memory."""
        data = self._bytes_of(text, final)
        if data is None:
            return True
        return self._feed(data, final)

    def _bytes_of(self, text, final):
        held, self._held = self._held, None
        if isinstance(text, str):
            if held is not None:
                text = held + text
                if not final and may_become_declaration(text):
                    self._held = text
                    return None
                text = without_declared_encoding(text)
            return text.encode("utf-8", "surrogateescape")
        if not isinstance(text, (bytes, bytearray, memoryview)):
            raise TypeError(f"a piece must be str or bytes, not {type(text).__name__}")
        if not held:
            return text
        return without_declared_encoding(held).encode("utf-8", "surrogateescape") + bytes(text)


class Library:
    """The library, compiled into the package: Library() is the way in that
    older code takes, beside the module-level functions. A path given to it
    is ignored, as is NKKIVO_LIBRARY: there is no library file to load."""

    def __init__(self, path=None):
        self.path = _nkkivo.__file__

    @staticmethod
    def create_tag(name):
        """Returns a new owned tag named `name`; ValueError for an empty name."""
        return _nkkivo.create_tag(name)

    @staticmethod
    def parser():
        """Returns a new Parser for one document."""
        return Parser()

    @staticmethod
    def parse(text):
        """Parses a whole document, str or bytes, and returns its owned top
        tag; see nkkivo.parse()."""
        return parse(text)

    @staticmethod
    def parse_file(path, piece_size=None):
        """Parses the file at `path` and returns its owned top tag; see
        nkkivo.parse_file(). With `piece_size`, the file is read and fed to a
        Parser in pieces of that many bytes instead (a refusal then carries
        the path but is not placed by reading the file again)."""
        if piece_size is None:
            return parse_file(path)
        with open(path, "rb") as file, Parser() as parser:
            piece = file.read(piece_size)
            while True:
                following = file.read(piece_size) if piece else b""
                if not parser.feed(piece, final=not following):
                    error = parser.error
                    raise ParseError(
                        error.message, error.line, error.column, error.kind, os.fsdecode(path)
                    )
                if not following:
                    return parser.take_root()
                piece = following
