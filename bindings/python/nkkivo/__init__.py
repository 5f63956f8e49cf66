"""Parse XML into trees of tags, edit and write them, with the nkKivo
library compiled into this package.

    with nkkivo.parse(b"<doc a='1'><item>x</item></doc>") as doc:
        for item in doc.find_all("item"):
            print(item.name, item.value, item.attrs)
        print(doc.to_xml())

nkkivo.parse(text) and nkkivo.parse_file(path) give a tree's owned top tag;
Parser() takes a document in pieces. Library() gives the same functions as
methods, for code written when the library was a file loaded at run time:
the path it took, and the NKKIVO_LIBRARY variable, no longer apply.

Ownership mirrors the C interface. A Tag wrapper owns, and frees, exactly the
trees the host owns: a tag from create_tag() or clone(), a parsed tree, a
tree taken from a parser, and a sub tag taken with detach(). It frees its
tree on close(), on leaving a with block, or as a last resort when it is
garbage-collected. Adding an owned tag under a parent hands it to that
parent: its wrapper stops owning it, and becomes an owner again when the tag
is detached. A wrapper of a tag that stands under a parent (or in a parser)
never frees it, and keeps its tree's owner (or the parser) alive, wherever
the tag or its ancestors move, so a tree is never freed underneath a live
wrapper. When the host destroys a
tree (close(), remove(), clear(), a failed parse), every wrapper of a tag in
it is marked closed and raises ValueError when used, instead of touching
freed memory.

Strings go in as str (encoded UTF-8) or bytes; they come out as str
(`name`, `value`, `attrs`, `to_xml()`) or bytes (`name_bytes`,
`value_bytes`, `attrs_bytes`, `to_xml_bytes()`). Bytes that are not UTF-8
survive as surrogate escapes.

A document given as bytes reaches the library untouched, so it is decoded as
its XML declaration (or byte order mark) says. A document given as str is
text already: it goes over as UTF-8, and an encoding its XML declaration
names is blanked out with spaces, because those bytes are no longer in that
encoding. Every line and column reported still matches the str.

A refused document raises ParseError (Parser.feed() returns False and keeps
it in Parser.error) with the line, column and message the C++ layer gives:
expat's for text that is not well-formed, the limit's for a well-formed text
the library refuses (entities that amplify too much, LIMIT_MESSAGE). A piece
fed after the document ended is refused with "parsing finished" at line 0,
column 0, having no place in the text. A library that ran out of memory
raises MemoryError. parse(), parse_file() and Parser.feed() let other Python
threads run while the library works; one Parser is fed by one thread at a
time.

Tag.walk(), Tag.to_xml() and the deep searches keep their own stacks rather
than recursing, so a tree of any depth (a chain a million tags deep
included) is walked and written without reaching Python's recursion limit.
"""

from ._errors import ConversionError, LibraryNotFoundError, ParseError
from ._host import Attributes, Library, Parser, Tag, iterparse, parse, parse_file
# The release is the C library's, NKKIVO_VERSION_* in nkKivo.h, which the
# compiled module carries.
from ._nkkivo import FILE_PIECE_BYTES, LIMIT_MESSAGE, __version__, create_tag
from ._place import Place

__all__ = [
    "Attributes",
    "ConversionError",
    "FILE_PIECE_BYTES",
    "LIMIT_MESSAGE",
    "Library",
    "LibraryNotFoundError",
    "Parser",
    "ParseError",
    "Place",
    "Tag",
    "create_tag",
    "iterparse",
    "parse",
    "parse_file",
]
