#!/usr/bin/env python3
"""The library's encodings against Python's codecs, end to end.

    python3 tests/encoding_codec_test.py LIBRARY ON|OFF

(ON or OFF: whether the library was built with NKKIVO_MULTIBYTE_ENCODINGS.)

For every encoding the generator lists, a document holding every character
the codec decodes (in an attribute value, in the text and, for a sample of
name characters, in element names) is parsed by the shared library through
its C interface, whole and in pieces of 1 to 5 bytes, and its tree must hold
the codec's text as UTF-8. Each name the encoding is listed under must be
accepted, in upper and lower case, and each byte that starts no character
must be refused. The library's own tables are not read here: the codec is
the only source of what a document says.
"""

import ctypes
import pathlib
import sys
import unittest

SOURCE = pathlib.Path(__file__).resolve().parent.parent
LARGEST_PIECE = 5
NAME_SAMPLE = 400


def load_generator():
    """The table generator, the source of truth for every name and table."""
    sys.path.insert(0, str(SOURCE / "src" / "encodings"))
    import generate_encodings  # pylint: disable=import-outside-toplevel

    return generate_encodings


GENERATOR = load_generator()


class Library:
    """The few functions of the C interface a parse and a walk need."""

    def __init__(self, path):
        self.dll = ctypes.CDLL(path)
        handle = ctypes.c_void_p
        for name, result, arguments in [
            ("nkCreateKivoParser", handle, []),
            ("nkDeleteKivoParser", None, [handle]),
            ("nkParserKivoBuffer", ctypes.c_int, [handle, ctypes.c_char_p, ctypes.c_int,
                                                  ctypes.c_int]),
            ("nkGetParserKivo", handle, [handle, ctypes.c_int]),
            ("nkDeleteKivoTag", None, [handle]),
            ("nkGetKivoTagName", ctypes.c_char_p, [handle]),
            ("nkGetKivoTagValue", ctypes.c_char_p, [handle]),
            ("nkGetKivoTagAttr", ctypes.c_char_p, [handle, ctypes.c_char_p]),
            ("nkGetKivoTagSubTagCount", ctypes.c_int, [handle]),
            ("nkGetKivoTagSubTag", handle, [handle, ctypes.c_int, ctypes.c_int]),
        ]:
            function = getattr(self.dll, name)
            function.restype = result
            function.argtypes = arguments
            setattr(self, name, function)

    def parse(self, document, piece=None):
        """(name, attribute a, value, sub tag names) of the document's tree,
        all as bytes, or None when the library refuses the document."""
        parser = self.nkCreateKivoParser()
        try:
            size = piece or max(len(document), 1)
            pieces = [document[i:i + size] for i in range(0, len(document), size)] or [b""]
            for index, text in enumerate(pieces):
                if not self.nkParserKivoBuffer(parser, text, len(text),
                                               int(index == len(pieces) - 1)):
                    return None
            root = self.nkGetParserKivo(parser, 1)
        finally:
            self.nkDeleteKivoParser(parser)
        if not root:
            return None
        try:
            subs = [self.nkGetKivoTagName(self.nkGetKivoTagSubTag(root, i, 0))
                    for i in range(self.nkGetKivoTagSubTagCount(root))]
            return (self.nkGetKivoTagName(root), self.nkGetKivoTagAttr(root, b"a"),
                    self.nkGetKivoTagValue(root), subs)
        finally:
            self.nkDeleteKivoTag(root)


def declared(name, body):
    return b'<?xml version="1.0" encoding="' + name.encode("ascii") + b'"?>\n' + body


def first_difference(actual, expected):
    """Where two trees part, said briefly: unittest's own diff of texts this
    long would take minutes."""
    if actual is None:
        return "the library refused the document"
    for part, (got, want) in enumerate(zip(actual, expected)):
        if got != want:
            at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                      min(len(got), len(want)))
            return (f"part {part} of the tree differs at item {at}: "
                    f"got {got[at:at + 8]!r}, expected {want[at:at + 8]!r}")
    return "the trees are equal"


def is_xml_character(code):
    return (code >= 0x20 or code in (0x9, 0xA, 0xD)) and not 0xD800 <= code <= 0xDFFF \
        and code not in (0xFFFE, 0xFFFF)


class EncodingsAgainstCodecs(unittest.TestCase):
    library = None
    multi_byte = True

    def name_characters(self, characters):
        """A sample of the characters XML takes inside a name, as the
        library's UTF-8 path decides."""
        step = max(1, len(characters) // NAME_SAMPLE)
        return [(sequence, code) for sequence, code in characters[::step]
                if self.library.parse(("<n" + chr(code) + "/>").encode("utf-8"))]

    def check_every_character(self, codec, name):
        characters = [(sequence, code) for sequence, code in GENERATOR.decoded_sequences(codec)
                      if is_xml_character(code)]
        run = b"".join(sequence for sequence, _ in characters)
        text = run.decode(codec)
        self.assertEqual(text, "".join(chr(code) for _, code in characters))
        names = self.name_characters(characters)
        body = (b'<doc a="' + run + b'">' + run
                + b"".join(b"<n" + sequence + b"/>" for sequence, _ in names) + b"</doc>")
        expected = (b"doc", text.encode("utf-8"), text.encode("utf-8"),
                    [("n" + chr(code)).encode("utf-8") for _, code in names])
        document = declared(name, body)
        self.assertEqual(document.decode(codec),
                         declared(name, b"").decode("ascii") + '<doc a="' + text + '">' + text
                         + "".join("<n" + chr(code) + "/>" for _, code in names) + "</doc>")
        for piece in [None, *range(1, LARGEST_PIECE + 1)]:
            with self.subTest(codec=codec, piece=piece):
                actual = self.library.parse(document, piece)
                self.assertTrue(actual == expected, first_difference(actual, expected))

    def check_names(self, names):
        for name in names:
            for spelling in (name, name.upper(), name.lower()):
                with self.subTest(name=spelling):
                    self.assertEqual(self.library.parse(declared(spelling, b"<r a='1'>x</r>")),
                                     (b"r", b"1", b"x", []))

    def check_refused_bytes(self, codec, name):
        for byte in range(0x80, 0x100):
            lone = bytes([byte])
            if GENERATOR.decode_one(codec, lone) is None \
                    and not GENERATOR.starts_character(codec, lone):
                with self.subTest(codec=codec, byte=hex(byte)):
                    self.assertIsNone(self.library.parse(declared(name, b"<r>" + lone + b"</r>")))

    def test_every_encoding(self):
        for codec, names in GENERATOR.SINGLE_BYTE + (GENERATOR.MULTI_BYTE if self.multi_byte else []):
            self.check_names(names)
            self.check_every_character(codec, names[0])
            self.check_refused_bytes(codec, names[0])

    def test_multi_byte_encodings_follow_the_build_option(self):
        for codec, names in GENERATOR.MULTI_BYTE:
            with self.subTest(name=names[0]):
                tree = self.library.parse(declared(names[0], b"<r>x</r>"))
                self.assertEqual(tree is not None, self.multi_byte)

    def test_names_without_table_are_refused(self):
        for name in ["x-no-such-encoding", "UTF-7", "ISO-2022-JP", "GB18030", "ISO-8859-12"]:
            with self.subTest(name=name):
                self.assertIsNone(self.library.parse(declared(name, b"<r>x</r>")))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[2] not in ("ON", "OFF"):
        sys.exit("usage: encoding_codec_test.py LIBRARY ON|OFF (NKKIVO_MULTIBYTE_ENCODINGS)")
    EncodingsAgainstCodecs.library = Library(sys.argv[1])
    EncodingsAgainstCodecs.multi_byte = sys.argv[2] == "ON"
    unittest.main(argv=[sys.argv[0], "-v"])
