"""The errors the package raises besides Python's own."""

# LIMIT, NOT_WELL_FORMED and UNCONFIRMED are the kinds of refusal, as
# ParseError.kind names them; the compiled module makes its errors with them.
from ._nkkivo import LIMIT, LIMIT_MESSAGE, NOT_WELL_FORMED, UNCONFIRMED

_LABELS = {NOT_WELL_FORMED: "not well-formed", LIMIT: "refused", UNCONFIRMED: "refused"}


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
    None for a text. str() labels the first "not well-formed:" and the
    others "refused:", then names the file and the place."""

    def __init__(self, message, line, column, kind=NOT_WELL_FORMED, path=None):
        place = f"line {line}, column {column}: " if line else ""
        file = f"{path}: " if path is not None else ""
        super().__init__(f"{_LABELS.get(kind, 'refused')}: {file}{place}{message}")
        self.message = message
        self.line = line
        self.column = column
        self.kind = kind
        self.path = path

    @property
    def well_formed(self):
        """True when the text was refused although well-formed (a limit)."""
        return self.kind == LIMIT


class LibraryNotFoundError(OSError):
    """Never raised any more: the library is compiled into the package. Kept
    so that code catching it still runs."""
