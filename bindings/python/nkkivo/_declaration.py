"""The XML declaration at the start of a str document: held back until whole,
and its encoding blanked, so that the document reaches expat as the text it
is."""

import re

_SPACE = r"[ \t\r\n]"
_NAME = r"[A-Za-z][A-Za-z0-9._-]*"

# The start of an XML declaration through its encoding pseudo-attribute.
_DECLARED_ENCODING = re.compile(
    rf"""\ufeff?<\?xml{_SPACE}+version{_SPACE}*={_SPACE}*(?:"[^"]*"|'[^']*')"""
    rf"""(?P<encoding>{_SPACE}+encoding{_SPACE}*={_SPACE}*(?:"{_NAME}"|'{_NAME}'))"""
    rf"""(?={_SPACE}|\?>)"""
)


def may_become_declaration(text: str) -> bool:
    """True while `text`, the start of a str document, may still grow into
    an XML declaration not seen whole (a declaration holds no '>' before
    its end)."""
    after_mark = text[1:] if text.startswith("\ufeff") else text
    return ">" not in text and (after_mark.startswith("<?xml") or "<?xml".startswith(after_mark))


def without_declared_encoding(text: str) -> str:
    """`text`, the start of a str document, with the encoding pseudo-attribute
    of its XML declaration turned into spaces (line breaks kept, so expat
    counts the same lines and columns)."""
    found = _DECLARED_ENCODING.match(text)
    if not found:
        return text
    start, end = found.span("encoding")
    return text[:start] + re.sub(r"[^\r\n]", " ", text[start:end]) + text[end:]
