"""Where a tag came from: Tag.place, for trees parsed with places=True."""

from __future__ import annotations

from typing import NamedTuple, Optional


class Place(NamedTuple):
    """Where a tag's start tag stands in the text its tree was parsed from:
    `line` and `column` (both from 1, the column in characters, as expat
    counts them in every encoding), `byte_offset` of its '<', and `path`,
    the file, or None for a text. str() gives "PATH:LINE:COLUMN", or
    "LINE:COLUMN" for a text."""

    line: int
    column: int
    byte_offset: int
    path: Optional[str] = None

    def __str__(self) -> str:
        where = f"{self.line}:{self.column}"
        return where if self.path is None else f"{self.path}:{where}"


Place.__module__ = "nkkivo"
