"""Use the nkKivo library from Python through ctypes (standard library only).

    lib = nkkivo.Library()          # or Library("path/to/libnkKivo.so.1")
    with lib.parse(b"<doc a='1'><item>x</item></doc>") as doc:
        for item in doc.find_all("item"):
            print(item.name, item.value, item.attrs)
        print(doc.to_xml())

The library is loaded from the path given to Library(), else from the first
of these places that has it: the file the NKKIVO_LIBRARY environment
variable names (when set, the only place tried); a library file (one of
LIBRARY_FILES) copied beside this package's modules; the system's loader.
LibraryNotFoundError says what each place gave.

Ownership mirrors the C interface. A Tag wrapper owns, and frees, exactly the
trees the host owns: a tag from create_tag() or clone(), a tree taken from a
parser, and a sub tag taken with detach(). It frees its tree on close(), on
leaving a with block, or as a last resort when it is garbage-collected.
Adding an owned tag under a parent hands it to that parent: its wrapper stops
owning it, and becomes an owner again when the tag is detached. A wrapper of
a tag that stands under a parent (or in a parser) never frees it, and keeps
the wrapper of its parent (or the parser) alive, so a tree is never freed
underneath a live wrapper. When the host destroys a tree (close(), remove(),
clear(), a failed parse), every wrapper of a tag in it is marked closed and
raises ValueError when used, instead of touching freed memory.

Strings go in as str (encoded UTF-8) or bytes; they come out as str
(`name`, `value`, `attrs`, `to_xml()`) or bytes (`name_bytes`,
`value_bytes`, `attrs_bytes`, `to_xml_bytes()`). Bytes that are not UTF-8
survive as surrogate escapes.

A document given as bytes reaches expat untouched, so expat decodes it as its
XML declaration (or byte order mark) says. A document given as str is text
already: it goes over as UTF-8, and an encoding its XML declaration names is
blanked out with spaces, because those bytes are no longer in that encoding
and expat reads a declaration without one as UTF-8. Every line and column
expat reports still matches the str.

A refused document raises ParseError (Parser.feed() returns False and keeps
it in Parser.error) with the line, column and message: expat's for text that
is not well-formed (an unknown encoding, entities that amplify too much and a
piece fed after the final one included), LIMIT_MESSAGE for a well-formed text
whose DTD's attribute defaults would multiply it in memory. The library only
says yes or no, so the host runs Python's own expat beside it, fed each piece
as it arrives, the way the example host kivo-dump does; no piece is kept, so
parse_file() and Parser.feed() parse a document of any size in the memory of
its tree. A library that ran out of memory raises MemoryError.

Tag.walk(), Tag.to_xml() and the deep searches keep their own stacks rather
than recursing, so a tree of any depth (a chain a million tags deep
included) is walked and written without reaching Python's recursion limit.
"""

from ._host import FILE_PIECE_BYTES, Library, Parser, Tag, parse_file
from ._loader import LIBRARY_FILE, LIBRARY_FILES, LIBRARY_VARIABLE, SIGNATURES, LibraryNotFoundError
from ._refusal import LIMIT_MESSAGE, ParseError

# The release, the same as the C library's (NKKIVO_VERSION_* in nkKivo.h).
__version__ = "1.0.0"

__all__ = [
    "FILE_PIECE_BYTES",
    "LIMIT_MESSAGE",
    "LIBRARY_FILE",
    "LIBRARY_FILES",
    "LIBRARY_VARIABLE",
    "SIGNATURES",
    "Library",
    "LibraryNotFoundError",
    "Parser",
    "ParseError",
    "Tag",
    "parse_file",
]
