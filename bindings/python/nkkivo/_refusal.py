"""Where and why a refused document is not well-formed, as Python's own
expat finds it: the library itself only says yes or no."""

import xml.parsers.expat

from ._declaration import place_of_encoding_name

# The encodings expat reads by itself. The library gives expat no handler for
# others, so it refuses them, where Python's expat would decode many of them
# through Python's codecs.
_EXPAT_ENCODINGS = frozenset(
    ["UTF-8", "UTF-16", "UTF-16BE", "UTF-16LE", "ISO-8859-1", "US-ASCII"]
)

# expat tells the encoding from its first call; the library holds a first
# piece shorter than this until more text arrives, and so does the Diagnosis.
_ENCODING_PROBE = 4

# The start of the text, kept to place the encoding name of its XML
# declaration; a declaration longer than this is placed at its start.
_HEAD_BYTES = 64 * 1024

# The library's limit on what the DTD's attribute defaults add to a tree:
# over 8 MiB and over 100 times the text read. It counts each defaulted
# attribute's name and value plus a record of its own, of at most
# _RECORD_BOUND bytes.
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


class Diagnosis:
    """A second expat, fed each piece the library gets as it arrives, set up
    as the library sets up its own: when the library refuses a piece,
    error() says where and why without any of the text kept."""

    def __init__(self):
        self._expat = xml.parsers.expat.ParserCreate()
        if hasattr(self._expat, "SetReparseDeferralEnabled"):
            # An expat that defers a token may not yet refuse the piece
            # holding the error that made the library refuse it.
            self._expat.SetReparseDeferralEnabled(False)
        self._expat.XmlDeclHandler = self._on_declaration
        self._expat.AttlistDeclHandler = self._on_attlist
        self._opening = b""  # a short first piece, held as the library holds it
        self._head = b""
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
        if self._opening is not None:
            data = self._opening + data
            if len(data) < _ENCODING_PROBE and not final:
                self._opening = data
                return
            self._opening = None
        if len(self._head) < _HEAD_BYTES:
            self._head = (self._head + data[:_HEAD_BYTES])[:_HEAD_BYTES]
        try:
            self._expat.Parse(data, final)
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
        if self._error is not None:
            return self._error
        if self._limit_at is None:
            return MemoryError("the library ran out of memory")
        return ParseError(LIMIT_MESSAGE, *self._limit_at)

    def _on_declaration(self, version, encoding, standalone):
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
        read = self._expat.CurrentByteIndex
        if (
            self._defaulted_bytes > _DEFAULTED_FLOOR
            and self._defaulted_bytes > _DEFAULTED_FACTOR * read
        ):
            self._limit_at = (self._expat.CurrentLineNumber, self._expat.CurrentColumnNumber + 1)
