"""The errors the package raises besides Python's own."""

# LIMIT, NOT_WELL_FORMED and UNCONFIRMED are the kinds of refusal, as
# ParseError.kind names them; the compiled module makes its errors with them.
from typing import Optional

from ._nkkivo import LIMIT, LIMIT_MESSAGE, NOT_WELL_FORMED, UNCONFIRMED, refusal_text
from ._place import Place



class ParseError(ValueError):
    """The library refused the text.

    `line` and `column` (both counted from 1) say where it stopped reading
    and `message` why. `kind` says what kind of refusal it is:
    "not_well_formed" (`message` is expat's), "limit" for a well-formed text
    past one of the library's limits (entities that amplify too much,
    LIMIT_MESSAGE for attribute defaults that would multiply it in memory;
    `well_formed` is then True), or "unconfirmed" for a file that changed
    before the place of its refusal could be read again (`line` and
    `column` are then 0). `path` is the file parse_file() was given (str),
    None for a text. str() gives "PATH: line L, column C: message", without
    the path for a text and without the place when there is none."""

    def __init__(
        self,
        message: str,
        line: int,
        column: int,
        kind: str = NOT_WELL_FORMED,
        path: "str | None" = None,
    ) -> None:
        # The text is the C++ layer's, as every other host shows it.
        super().__init__(refusal_text(message, line, column, path))
        self.message = message
        self.line = line
        self.column = column
        self.kind = kind
        self.path = path

    @property
    def well_formed(self) -> bool:
        """True when the text was refused although well-formed (a limit)."""
        return self.kind == LIMIT


class ConversionError(ValueError):
    """An attribute or a value that a typed read (Tag.attr_as, value_as,
    sub_value) could not read as the kind asked for.

    `tag` is the tag's name, `attr` the attribute's (None for the value),
    and `text` the text that did not convert; str() says all three and why,
    as in 'the attribute "port" of tag "server" is "80x0", not a number of
    type long long'. When a callable refused the text, its error is the
    __cause__. `place` is where the tag stands (a Place) when its tree was
    parsed with places=True, else None; str() then starts with it, as in
    'config.xml:3:5: the attribute ...'."""

    def __init__(
        self, message: str, tag: str, attr: "str | None", text: str, place: Optional[Place] = None
    ) -> None:
        super().__init__(message)
        self.message = message
        self.tag = tag
        self.attr = attr
        self.text = text
        self.place = place

    def __str__(self) -> str:
        return self.message if self.place is None else f"{self.place}: {self.message}"


class LibraryNotFoundError(OSError):
    """Never raised any more: the library is compiled into the package. Kept
    so that code catching it still runs."""


# Tracebacks and reprs name the classes where users import them from.
for _error in (ParseError, ConversionError, LibraryNotFoundError):
    _error.__module__ = "nkkivo"
