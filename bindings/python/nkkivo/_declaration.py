"""The XML declaration at the start of a document: held back, blanked and
located, so that a str document reaches expat as the text it is."""

import re

_SPACE = r"[ \t\r\n]"
_NAME = r"[A-Za-z][A-Za-z0-9._-]*"

# The start of an XML declaration through its encoding pseudo-attribute.
_DECLARED_ENCODING = re.compile(
    rf"""\ufeff?<\?xml{_SPACE}+version{_SPACE}*={_SPACE}*(?:"[^"]*"|'[^']*')"""
    rf"""(?P<encoding>{_SPACE}+encoding{_SPACE}*={_SPACE}*(?:"{_NAME}"|'{_NAME}'))"""
    rf"""(?={_SPACE}|\?>)"""
)

# The name in an encoding pseudo-attribute.
_QUOTED_NAME = re.compile(r"""["']([^"']*)""")

# An encoding pseudo-attribute up to the first character of its name.
_BEFORE_ENCODING_NAME = re.compile(rf"""{_SPACE}encoding{_SPACE}*={_SPACE}*["']""")


def may_become_declaration(text):
    """True while `text`, the start of a str document, may still grow into
    an XML declaration not seen whole (a declaration holds no '>' before
    its end)."""
    after_mark = text[1:] if text.startswith("\ufeff") else text
    return ">" not in text and (after_mark.startswith("<?xml") or "<?xml".startswith(after_mark))


def without_declared_encoding(text):
    """`text`, the start of a str document, with the encoding pseudo-attribute
    of its XML declaration turned into spaces (line breaks kept, so expat
    counts the same lines and columns)."""
    found = _DECLARED_ENCODING.match(text)
    if not found:
        return text
    start, end = found.span("encoding")
    return text[:start] + re.sub(r"[^\r\n]", " ", text[start:end]) + text[end:]


def declared_encoding(head):
    """The encoding name the XML declaration that opens `head`, the first
    bytes of a document, gives; None when there is none or the text does
    not start as ASCII does."""
    found = _DECLARED_ENCODING.match(head.decode("latin-1"))
    if not found:
        return None
    return _QUOTED_NAME.search(found.group("encoding")).group(1)


def place_of_encoding_name(head):
    """The line and column of the encoding name in the XML declaration that
    opens `head`, the first bytes of a document, counted in characters from
    1 as expat counts them (a byte order mark takes a column); None when
    `head` holds no encoding pseudo-attribute before its first ">"."""
    end = head.find(b">")
    if end >= 0:
        head = head[:end]
    if head.startswith((b"\xfe\xff", b"\0<")):
        codec = "utf-16-be"
    elif head.startswith((b"\xff\xfe", b"<\0")):
        codec = "utf-16-le"
    else:
        codec = "utf-8"
    text = head.decode(codec, "replace")
    found = _BEFORE_ENCODING_NAME.search(text)
    if found is None:
        return None
    before = text[: found.end()]
    before = before.replace("\r\n", "\n").replace("\r", "\n")
    return before.count("\n") + 1, len(before) - before.rfind("\n")
