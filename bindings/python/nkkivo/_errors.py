"""The errors the package raises besides Python's own."""

from ._nkkivo import LIMIT_MESSAGES

# The message of the library's limit on what a DTD's attribute defaults add
# to a tree (NKKIVO_DEFAULTED_LIMIT_MESSAGE in nkKivo.h).
LIMIT_MESSAGE = LIMIT_MESSAGES[0]


class ParseError(ValueError):
    """The library refused the text.

    `line` and `column` (both counted from 1) say where it stopped reading
    and `message` why: expat's message for text that is not well-formed,
    or the limit a well-formed text passed (entities that amplify too much,
    LIMIT_MESSAGE for attribute defaults that would multiply it in memory).
    str() labels the first "not well-formed:" and the second "refused:"."""

    def __init__(self, message, line, column):
        label = "refused" if message in LIMIT_MESSAGES else "not well-formed"
        super().__init__(f"{label}: line {line}, column {column}: {message}")
        self.message = message
        self.line = line
        self.column = column


class LibraryNotFoundError(OSError):
    """Never raised any more: the library is compiled into the package. Kept
    so that code catching it still runs."""
