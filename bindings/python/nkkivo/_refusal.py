"""Where and why a refused document is not well-formed, as Python's own
expat finds it: the library itself only says yes or no."""

import codecs
import collections
import xml.parsers.expat

from ._codec_names import CODECS
from ._declaration import declared_encoding, place_of_encoding_name

# The encodings expat reads by itself, Python's expat as well as the
# library's. For another one the library has a table for, the Diagnosis
# decodes the text with the codec that table came from and gives expat UTF-8:
# expat counts lines and columns in characters either way.
_EXPAT_ENCODINGS = frozenset(
    ["UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "ISO-8859-1", "US-ASCII"]
)

# What expat is given in place of a byte the codec has no character for: a
# byte UTF-8 never holds, refused wherever it stands as the library's expat
# refuses the original, at the same character. A sequence cut short by the
# end of the text stands as the start of a two-byte UTF-8 one, a partial
# character there as well.
_INVALID_STAND_IN = b"\xff"
_PARTIAL_STAND_IN = b"\xc3"

# expat tells the encoding from its first call; the library holds a first
# piece shorter than this until more text arrives, and so does the Diagnosis.
_ENCODING_PROBE = 4

# The start of the text, kept to place the encoding name of its XML
# declaration; a declaration longer than this is placed at its start.
_HEAD_BYTES = 64 * 1024

# The library's limit on what the DTD's attribute defaults add to a tree,
# NKKIVO_DEFAULTED_BYTES_FLOOR and NKKIVO_DEFAULTED_BYTES_FACTOR in nkKivo.h,
# and the message NKKIVO_DEFAULTED_LIMIT_MESSAGE there, which a test holds
# these to. It counts each defaulted attribute's name and value plus a
# record of its own, of at most _RECORD_BOUND bytes.
_DEFAULTED_FLOOR = 8 * 1024 * 1024
_DEFAULTED_FACTOR = 100
_RECORD_BOUND = 128

LIMIT_MESSAGE = "attributes the DTD adds by default pass 8 MiB and 100 times the text"


class ParseError(ValueError):
    """The library refused the text.

    `line` and `column` (both counted from 1) say where it stopped reading
    and `message` why: expat's message for text that is not well-formed,
    LIMIT_MESSAGE for a well-formed text whose DTD's attribute defaults
    would multiply it in memory."""

    def __init__(self, message, line, column):
        if message == LIMIT_MESSAGE:
            text = f"refused although well-formed: line {line}, column {column}: {message}"
        else:
            text = f"not well-formed: line {line}, column {column}: {message}"
        super().__init__(text)
        self.message = message
        self.line = line
        self.column = column


def library_reads_encoding(c, name):
    """Whether the library `c` (its ctypes functions) reads a document that
    declares the encoding `name`: it, not a list kept here, is the judge."""
    handle = c.nkCreateKivoParser()
    if not handle:
        raise MemoryError("nkCreateKivoParser failed")
    try:
        probe = b'<?xml version="1.0" encoding="' + name.encode("ascii") + b'"?><a/>'
        return bool(c.nkParserKivoBuffer(handle, probe, len(probe), 1))
    finally:
        c.nkDeleteKivoParser(handle)


class Diagnosis:
    """A second expat, fed each piece the library gets as it arrives, set up
    as the library sets up its own: when the library refuses a piece,
    error() says where and why without any of the text kept."""

    def __init__(self, reads_encoding):
        """`reads_encoding(name)` says whether the library reads a document
        declaring the encoding `name`."""
        self._reads_encoding = reads_encoding
        self._expat = None  # made once the opening tells the encoding
        # The start of the text, held until it tells the encoding: 4 bytes,
        # as the library holds them, or through the XML declaration.
        self._opening = b""
        self._final = False
        self._head = b""
        # The decoder and codec of a text decoded for expat, or None.
        self._decoder = None
        self._codec = None
        # The text's bytes decoded and the UTF-8 bytes given to expat for
        # them, so far and at the end of each piece since a DTD declared
        # attribute defaults: expat's byte index counts the UTF-8 ones.
        self._text_bytes = 0
        self._given_bytes = 0
        self._read_marks = collections.deque()
        # The UTF-8 of the piece expat is parsing, where its text and its
        # UTF-8 start, and how far _text_read has counted into it.
        self._piece = b""
        self._piece_start = (0, 0)
        self._piece_cursor = (0, 0)
        self._error = None
        # Declared attribute defaults by element, the first declaration of
        # each attribute binding, and what those defaults added so far.
        self._defaults = {}
        self._defaulted_bytes = 0
        self._limit_at = None

    def feed(self, data, final):
        """Reads the next piece the library got, `final` as the library got it."""
        if self._error is not None:
            return
        self._final = final
        if self._opening is not None:
            data = self._opening + data
            if not final and not _tells_encoding(data):
                self._opening = data
                return
            self._opening = None
            self._begin(data)
        self._read(data, final)

    def _read(self, data, final):
        if len(self._head) < _HEAD_BYTES:
            self._head = (self._head + data[:_HEAD_BYTES])[:_HEAD_BYTES]
        try:
            self._parse(data, final)
        except xml.parsers.expat.ExpatError as error:
            message = xml.parsers.expat.ErrorString(error.code)
            self._error = ParseError(message, error.lineno, error.offset + 1)
        except ParseError as error:
            self._error = error

    def error(self):
        """The error for the text fed, which the library refused. When expat
        accepts that text, the library refused it for its limit on attribute
        defaults, or ran out of memory: MemoryError, when the defaults never
        passed that limit (counted with the record's upper bound and the text
        read only up to the start tag, they pass it here no later than in
        the library)."""
        if self._opening is not None:
            # Refused before the opening told the encoding: within it.
            opening, self._opening = self._opening, None
            self._begin(opening)
            self._read(opening, self._final)
        if self._error is not None:
            return self._error
        if self._limit_at is None:
            return MemoryError("the library ran out of memory")
        return ParseError(LIMIT_MESSAGE, *self._limit_at)

    def _begin(self, opening):
        """Makes expat for the text that starts with `opening`."""
        name = declared_encoding(opening)
        if name is not None and name.upper() not in _EXPAT_ENCODINGS:
            codec = CODECS.get(name.lower())
            if codec is not None and self._reads_encoding(name):
                self._codec = codec
                self._decoder = codecs.getincrementaldecoder(codec)()
        # Named, the encoding overrides the declaration's.
        self._expat = xml.parsers.expat.ParserCreate("UTF-8" if self._decoder else None)
        if hasattr(self._expat, "SetReparseDeferralEnabled"):
            # An expat that defers a token may not yet refuse the piece
            # holding the error that made the library refuse it.
            self._expat.SetReparseDeferralEnabled(False)
        self._expat.XmlDeclHandler = self._on_declaration
        self._expat.AttlistDeclHandler = self._on_attlist

    def _parse(self, data, final):
        if self._decoder is None:
            self._expat.Parse(data, final)
            return
        try:
            text = self._decoder.decode(data, final)
        except UnicodeDecodeError as error:
            # error.object holds the bytes the decoder kept from earlier
            # pieces too, and all before error.start decode.
            good = error.object[: error.start].decode(self._codec).encode("utf-8")
            rest = error.object[error.start :]
            cut_short = final and _starts_character(self._codec, rest)
            stand_in = _PARTIAL_STAND_IN if cut_short else _INVALID_STAND_IN
            self._expat.Parse(good + stand_in, final)
            return
        encoded = text.encode("utf-8")
        self._piece = encoded
        self._piece_start = (self._text_bytes - self._pending(), self._given_bytes)
        self._piece_cursor = (0, 0)
        self._text_bytes += len(data)
        self._given_bytes += len(encoded)
        if self._defaults:
            self._read_marks.append((self._text_bytes - self._pending(), self._given_bytes))
        try:
            self._expat.Parse(encoded, final)
        finally:
            self._piece = b""

    def _pending(self):
        """The bytes the decoder holds for a character not yet whole."""
        return len(self._decoder.getstate()[0])

    def _text_read(self):
        """The text's bytes before expat's current event; a lower bound of
        them when that is in an earlier piece."""
        given = self._expat.CurrentByteIndex
        if self._decoder is None:
            return given
        # Within the piece being parsed, exactly: its text up to there
        # encoded again, from where the last call left off.
        text_start, given_start = self._piece_start
        offset = given - given_start
        if 0 <= offset <= len(self._piece):
            done, text_done = self._piece_cursor
            if offset < done:
                done, text_done = 0, 0
            text_done += len(self._piece[done:offset].decode("utf-8").encode(self._codec))
            self._piece_cursor = (offset, text_done)
            return text_start + text_done
        while len(self._read_marks) > 1 and self._read_marks[1][1] <= given:
            self._read_marks.popleft()
        if self._read_marks and self._read_marks[0][1] <= given:
            return self._read_marks[0][0]
        return 0

    def _on_declaration(self, version, encoding, standalone):
        if self._decoder is not None:
            return
        if encoding and encoding.upper() not in _EXPAT_ENCODINGS:
            message = xml.parsers.expat.errors.XML_ERROR_UNKNOWN_ENCODING
            place = place_of_encoding_name(self._head)
            if place is None:
                place = (self._expat.CurrentLineNumber, self._expat.CurrentColumnNumber + 1)
            raise ParseError(message, *place)

    def _on_attlist(self, element, name, type_, default, required):
        if default is not None:
            self._defaults.setdefault(element, {}).setdefault(name, default)
            self._expat.specified_attributes = True
            self._expat.StartElementHandler = self._on_start

    def _on_start(self, name, attributes):
        defaults = self._defaults.get(name)
        if not defaults or self._limit_at is not None:
            return
        for attribute, value in defaults.items():
            if attribute not in attributes:
                self._defaulted_bytes += (
                    _RECORD_BOUND + len(attribute.encode()) + len(value.encode())
                )
        read = self._text_read()
        if (
            self._defaulted_bytes > _DEFAULTED_FLOOR
            and self._defaulted_bytes > _DEFAULTED_FACTOR * read
        ):
            self._limit_at = (self._expat.CurrentLineNumber, self._expat.CurrentColumnNumber + 1)


def _tells_encoding(opening):
    """Whether `opening`, the start of a text, is enough to tell its
    encoding: at least as long as the library holds a first piece, and
    either no XML declaration or one whose end has arrived."""
    if len(opening) < _ENCODING_PROBE:
        return False
    if not opening.startswith(b"<?xml"):
        return True
    return b">" in opening or len(opening) >= _HEAD_BYTES


def _starts_character(codec, data):
    """Whether `data` is the start of a character `codec` needs more bytes
    for: a fresh decoder then keeps the bytes and gives nothing."""
    try:
        return codecs.getincrementaldecoder(codec)().decode(data, False) == ""
    except UnicodeDecodeError:
        return False
