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


class ParseError(ValueError):
    """The library refused the text.

    `line` and `column` (both counted from 1) and `message` say where and
    why expat refuses it. When expat accepts the text, the library refused
    it for a reason of its own (memory ran short, or one of its limits), and
    all three are None."""

    def __init__(self, message=None, line=None, column=None):
        if message is None:
            text = (
                "expat accepts the text; the library refused it for another reason"
                " (memory ran short, or one of its limits)"
            )
        else:
            text = f"not well-formed: line {line}, column {column}: {message}"
        super().__init__(text)
        self.message = message
        self.line = line
        self.column = column


def expat_refusal(pieces):
    """Runs Python's own expat over `pieces`, (bytes, final) pairs given as
    the library got them, and returns a ParseError saying where and why it
    refuses them (without a place when it accepts them)."""
    expat = xml.parsers.expat.ParserCreate()
    if hasattr(expat, "SetReparseDeferralEnabled"):
        # An expat that defers a token may not yet refuse the piece holding
        # the error that made the library refuse it.
        expat.SetReparseDeferralEnabled(False)

    def on_declaration(version, encoding, standalone):
        if encoding and encoding.upper() not in _EXPAT_ENCODINGS:
            message = xml.parsers.expat.errors.XML_ERROR_UNKNOWN_ENCODING
            raise ParseError(message, *place_of_encoding_name(pieces))

    expat.XmlDeclHandler = on_declaration
    try:
        for data, final in pieces:
            expat.Parse(data, final)
    except xml.parsers.expat.ExpatError as error:
        message = xml.parsers.expat.ErrorString(error.code)
        return ParseError(message, error.lineno, error.offset + 1)
    except ParseError as error:
        return error
    return ParseError()
