"""The host objects: the Library, the Parser that builds a tree, and the
module-level functions. Tag and the work itself are compiled (_nkkivo); the
package's docstring tells the rules they keep."""

from __future__ import annotations

import os
from collections.abc import Iterator, MutableMapping
from typing import IO, Any, Optional, Union, cast

from . import _nkkivo
from ._declaration import may_become_declaration, without_declared_encoding
from ._errors import ConversionError, ParseError
from ._place import Place

Tag = _nkkivo.Tag

# What a document may be given as, and a file.
Document = Union[str, bytes, bytearray, memoryview]
PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class Attributes(MutableMapping[Union[str, bytes], str]):
    """A tag's attributes as a mapping of str names to str values, in
    document order (Tag.attrib). It reads and edits the tag itself: setting
    a name that exists keeps its place, a new one goes last. Names and
    values may be given as str or bytes."""

    __slots__ = ("_tag",)

    def __init__(self, tag: _nkkivo.Tag) -> None:
        self._tag = tag

    def __getitem__(self, name: Union[str, bytes]) -> str:
        value = self._tag.attr(name)
        if value is None:
            raise KeyError(name)
        return value

    def get(self, name: Union[str, bytes], default: Any = None) -> Any:
        value = self._tag.attr(name)
        return default if value is None else value

    def __contains__(self, name: object) -> bool:
        return isinstance(name, (str, bytes)) and self._tag.attr(name) is not None

    def __setitem__(self, name: Union[str, bytes], value: Union[str, bytes]) -> None:
        self._tag.set_attr(name, value)

    def __delitem__(self, name: Union[str, bytes]) -> None:
        if not self._tag.del_attr(name):
            raise KeyError(name)

    def __iter__(self) -> Iterator[Union[str, bytes]]:
        return iter([name for name, _ in self._tag.attrs])

    def __len__(self) -> int:
        return len(self._tag.attrs)

    def items(self) -> list[tuple[str, str]]:  # type: ignore[override]
        """The (name, value) pairs, in document order, as a list."""
        return self._tag.attrs

    def clear(self) -> None:
        self._tag.clear_attrs()

    def __repr__(self) -> str:
        return repr(dict(self._tag.attrs))


_nkkivo._set_parse_error(ParseError)
_nkkivo._set_conversion_error(ConversionError)
_nkkivo._set_attribute_map(Attributes)
_nkkivo._set_place_class(Place)


def _document_bytes(text: Document) -> Union[bytes, bytearray, memoryview]:
    """The bytes a whole document, str or bytes, goes to the library as."""
    if isinstance(text, str):
        return without_declared_encoding(text).encode("utf-8", "surrogateescape")
    return text


def _read_piece(file: IO[bytes], piece_size: int) -> bytes:
    """The next piece the binary file object `file` reads, up to
    `piece_size` bytes; empty at its end."""
    piece = file.read(piece_size)
    if not isinstance(piece, (bytes, bytearray)):
        raise TypeError(f"the file must be opened in binary mode: read() gave {type(piece).__name__}")
    return bytes(piece) if isinstance(piece, bytearray) else piece


def _parse_readable(
    file: IO[bytes],
    path: Optional[str],
    piece_size: int = _nkkivo.FILE_PIECE_BYTES,
    places: bool = False,
) -> _nkkivo.Tag:
    """Parses what the binary file object `file` reads, in pieces of
    `piece_size`, through a Parser (placing the tags when `places`); a
    refusal names `path`."""
    if not hasattr(file, "read"):
        raise TypeError(
            f"expected a document, a path or a binary file object, not {type(file).__name__}"
        )
    with Parser(places=places) as parser:
        while True:
            piece = _read_piece(file, piece_size)
            final = not piece
            if not parser.feed(piece, final):
                error = parser.error
                raise ParseError(error.message, error.line, error.column, error.kind, path)
            if final:
                # A document accepted whole always has its tree.
                if path is None:
                    return cast(_nkkivo.Tag, parser.take_root())
                return cast(_nkkivo.Tag, parser._take_root_from(path))


def parse(source: Union[Document, IO[bytes]], *, places: bool = False) -> _nkkivo.Tag:
    """Parses a whole document and returns its owned top tag: `source` is
    the text (str or bytes-like) or a binary file object, read in pieces.
    With places=True, each tag's Tag.place says where its start tag stands.

    Raises ParseError when the library refuses the text."""
    if isinstance(source, (str, bytes, bytearray, memoryview)):
        text = _document_bytes(source)
        return _nkkivo._parse_placed(text, None) if places else _nkkivo.parse(text)
    return _parse_readable(source, None, places=places)


def parse_file(
    file: Union[PathName, IO[bytes]], library: object = None, *, places: bool = False
) -> _nkkivo.Tag:
    """Parses a file and returns its owned top tag: `file` is a path (str,
    bytes or os.PathLike), read in pieces of FILE_PIECE_BYTES so that
    neither the file nor a copy of it is ever held whole, or a binary file
    object, read the same way. `library` is accepted for older code and not
    needed. With places=True, each tag's Tag.place says where its start tag
    stands in the file.

    Raises ParseError when the library refuses the text (naming the path,
    or the file object's `name`), OSError when the file cannot be read."""
    if isinstance(file, (str, bytes, os.PathLike)):
        return _nkkivo._parse_file_placed(file) if places else _nkkivo.parse_file(file)
    name = getattr(file, "name", None)
    path = os.fsdecode(name) if isinstance(name, (str, bytes)) else None
    return _parse_readable(file, path, places=places)


def iterparse(
    source: Union[PathName, IO[bytes]],
    *,
    tag: Optional[str] = None,
    depth: Optional[int] = None,
    piece_size: int = _nkkivo.FILE_PIECE_BYTES,
) -> Iterator[_nkkivo.Tag]:
    """Reads a document of any size record by record: yields each element
    named `tag`, or at `depth` (the document element is at 1, its sub tags
    at 2), as an owned top tag of its own tree, in document order, as soon
    as it ends. A record the loop lets go is freed at once, so memory holds
    the largest record, not the document. Every record is read by the rules
    of the whole document (its encoding, its DTD's entities). `source` is a
    path or a binary file object, read in pieces of `piece_size` with the
    GIL released.

    Raises ParseError when the text is refused, placed in the whole
    document and naming the file, after the records that ended before."""
    if tag is None and depth is None:
        raise TypeError("iterparse() needs tag= or depth=")
    if depth is not None and depth < 2:
        raise ValueError("records are at depth 2 or deeper: the document element is at 1")
    records = _nkkivo._Records(depth or 0, tag)
    if isinstance(source, (str, bytes, os.PathLike)):
        path: Optional[str] = os.fsdecode(source)
        with open(source, "rb") as file:
            yield from _read_records(records, file, path, piece_size)
        return
    name = getattr(source, "name", None)
    path = os.fsdecode(name) if isinstance(name, (str, bytes)) else None
    yield from _read_records(records, source, path, piece_size)


def _read_records(
    records: _nkkivo._Records, file: IO[bytes], path: Optional[str], piece_size: int
) -> Iterator[_nkkivo.Tag]:
    while True:
        piece = _read_piece(file, piece_size)
        final = not piece
        error = records._feed(piece, final)
        record = records.next()
        while record is not None:
            yield record
            record = records.next()
        if error is not None:
            raise ParseError(error.message, error.line, error.column, error.kind, path)
        if final:
            return


class Parser(_nkkivo.Parser):
    """Builds one document's tree from text fed in pieces."""

    __slots__ = ("_held",)
    _held: Optional[str]

    def __init__(self, lib: object = None, streaming: bool = True, *, places: bool = False) -> None:
        """With places=True, the tree take_root() hands over knows where
        each tag's start tag stands (Tag.place); the companion then builds
        it and places a refusal as the pieces pass, keeping no piece. `lib`
        and `streaming` are accepted for older code and not needed."""
        super().__init__()
        # The start of a str document, held back until it is known whether
        # it declares an encoding; None once the first bytes went over.
        self._held = ""

    def feed(self, text: Document, final: bool = False) -> bool:
        """Parses the next piece of the document; `final` marks the last one.

        Pieces may be str or bytes (see the package's notes on encodings);
        the start of a str document is held back until its XML declaration,
        if any, has arrived whole. Returns False when the library refuses the
        text: `error` then says where and why, the parser destroys its tree
        (a tag got from root() is closed with it) and takes no further text.
        No piece is kept in memory: each one the library accepts goes to a
        temporary file that only a refusal reads again, to place it (see the
        C++ Parser for the limits). Raises MemoryError, and takes no further
        text, when the library ran out of memory."""
        data = self._bytes_of(text, final)
        if data is None:
            return True
        return self._feed(data, final)

    def _bytes_of(
        self, text: Document, final: bool
    ) -> Optional[Union[bytes, bytearray, memoryview]]:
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

    def __init__(self, path: object = None) -> None:
        self.path = _nkkivo.__file__

    @staticmethod
    def create_tag(name: Union[str, bytes]) -> _nkkivo.Tag:
        """Returns a new owned tag named `name`; ValueError when it is not an
        XML name."""
        return _nkkivo.create_tag(name)

    @staticmethod
    def parser() -> Parser:
        """Returns a new Parser for one document."""
        return Parser()

    @staticmethod
    def parse(text: Union[Document, IO[bytes]]) -> _nkkivo.Tag:
        """Parses a whole document, str or bytes, and returns its owned top
        tag; see nkkivo.parse()."""
        return parse(text)

    @staticmethod
    def parse_file(path: PathName, piece_size: Optional[int] = None) -> _nkkivo.Tag:
        """Parses the file at `path` and returns its owned top tag; see
        nkkivo.parse_file(). With `piece_size`, the file is read and fed to a
        Parser in pieces of that many bytes instead (a refusal then carries
        the path but is not placed by reading the file again)."""
        if piece_size is None:
            return parse_file(path)
        with open(path, "rb") as file:
            return _parse_readable(file, os.fsdecode(path), piece_size)
