"""Writes a tree as compact XML, byte for byte as the C++ layer writes it.

A tag is `<name a="v">`, its value as text, its sub tags in order, then
`</name>`; a tag with an empty value and no sub tags is `<name a="v"/>`.
There is no XML declaration, no indentation and no line break, and the bytes
of names and values go out as stored (UTF-8). Text escapes & < > " ' and CR;
attribute values escape tab and LF too, so that attribute-value
normalisation gives them back. Any other byte below 0x20, and a name that is
not an XML 1.0 Name, cannot be written and raises ValueError.
"""

import re

from ._strings import to_str

# XML 1.0 fifth edition, productions [4] NameStartChar and [4a] NameChar.
_NAME_START_CHARS = (
    ":A-Z_a-z\u00c0-\u00d6\u00d8-\u00f6\u00f8-\u02ff\u0370-\u037d\u037f-\u1fff"
    "\u200c-\u200d\u2070-\u218f\u2c00-\u2fef\u3001-\ud7ff\uf900-\ufdcf"
    "\ufdf0-\ufffd\U00010000-\U000effff"
)
_NAME_CHARS = _NAME_START_CHARS + "\\-.0-9\u00b7\u0300-\u036f\u203f-\u2040"
_XML_NAME = re.compile(f"[{_NAME_START_CHARS}][{_NAME_CHARS}]*")

_TEXT_ESCAPES = {
    b"&": b"&amp;",
    b"<": b"&lt;",
    b">": b"&gt;",
    b'"': b"&quot;",
    b"'": b"&apos;",
    b"\r": b"&#13;",
}
_ATTRIBUTE_ESCAPES = {**_TEXT_ESCAPES, b"\t": b"&#9;", b"\n": b"&#10;"}
_TEXT_SPECIALS = re.compile(b"[" + re.escape(b"".join(_TEXT_ESCAPES)) + b"]")
_ATTRIBUTE_SPECIALS = re.compile(b"[" + re.escape(b"".join(_ATTRIBUTE_ESCAPES)) + b"]")

# The bytes below 0x20 that no XML 1.0 document can carry, escaped or not.
_FORBIDDEN_CONTROLS = re.compile(b"[\x00-\x08\x0b\x0c\x0e-\x1f]")


def tree_bytes(c, top):
    """The XML of the tree under the handle `top`, as bytes; `c` holds the
    library's functions.

    The open tags live on a stack of their own, not on Python's, so a tree
    of any depth can be written."""
    writer = _TreeWriter(c)
    writer.open(top)
    while writer.open_tags:
        writer.step()
    return b"".join(writer.parts)


class _TreeWriter:
    def __init__(self, c):
        self.c = c
        self.parts = []
        # [handle, name, index of the next sub tag] of each tag whose end
        # tag is still to come, the innermost last.
        self.open_tags = []
        self.valid_names = set()

    def step(self):
        """Writes the next sub tag of the innermost open tag, or its end tag
        once it has none left."""
        innermost = self.open_tags[-1]
        handle, name, index = innermost
        sub = self.c.nkGetKivoTagSubTag(handle, index, 0)
        if sub:
            innermost[2] = index + 1
            self.open(sub)
        else:
            self.parts.append(b"</" + name + b">")
            self.open_tags.pop()

    def open(self, handle):
        """Writes a tag's start tag and value; leaves it open when sub tags
        follow."""
        c = self.c
        name = c.nkGetKivoTagName(handle)
        if name not in self.valid_names:
            self.check_name(name, f"tag {self.path(name)}")
        start = b"<" + name
        if c.nkGetKivoTagAttrCount(handle):
            start += self.attributes(handle, name)
        value = c.nkGetKivoTagValue(handle)
        if value:
            if _FORBIDDEN_CONTROLS.search(value):
                _refuse_control(value, f"the value of tag {self.path(name)}")
            value = _escaped(value, _TEXT_SPECIALS, _TEXT_ESCAPES)
        elif not c.nkGetKivoTagSubTagCount(handle):
            self.parts.append(start + b"/>")
            return
        self.parts.append(start + b">" + value)
        self.open_tags.append([handle, name, 0])

    def attributes(self, handle, tag_name):
        c = self.c
        written = []
        for index in range(c.nkGetKivoTagAttrCount(handle)):
            name = c.nkGetKivoTagAttrName(handle, index)
            value = c.nkGetKivoTagAttrValue(handle, index)
            if name not in self.valid_names:
                self.check_name(name, self.attribute_place(name, tag_name))
            if _FORBIDDEN_CONTROLS.search(value):
                _refuse_control(value, self.attribute_place(name, tag_name))
            text = _escaped(value, _ATTRIBUTE_SPECIALS, _ATTRIBUTE_ESCAPES)
            written.append(b" " + name + b'="' + text + b'"')
        return b"".join(written)

    def check_name(self, name, place):
        try:
            valid = _XML_NAME.fullmatch(name.decode("utf-8")) is not None
        except UnicodeDecodeError:
            valid = False
        if not valid:
            raise ValueError(f"cannot write {place}: {to_str(name)!r} is not an XML name")
        self.valid_names.add(name)

    def attribute_place(self, name, tag_name):
        return f"attribute {to_str(name)!r} of tag {self.path(tag_name)}"

    def path(self, name):
        """The names from the top tag down to a tag named `name`, such as
        'doc/list/item', to point at it in an error."""
        names = [entry[1] for entry in self.open_tags] + [name]
        return repr("/".join(to_str(each) for each in names))


def _escaped(data, specials, escapes):
    return specials.sub(lambda found: escapes[found.group()], data)


def _refuse_control(data, place):
    control = _FORBIDDEN_CONTROLS.search(data).group()[0]
    raise ValueError(
        f"cannot write {place}: it holds the control byte 0x{control:02X},"
        " which XML 1.0 cannot carry"
    )
