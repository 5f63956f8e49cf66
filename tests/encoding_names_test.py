#!/usr/bin/env python3
"""Each encoding name the library knows reads as Python's codec of that name.

    python3 tests/encoding_names_test.py

For every name the generator lists that Python also knows, Python's codec of
that name must be the codec the name's table was generated from, or decode
every byte and two-byte sequence as that codec does; the names the generator
lists as deliberate differences must really differ, and
docs/encodings-and-entities.md must list each of them. Names Python does not know are counted, not compared.
"""

import codecs
import pathlib
import sys
import unittest

SOURCE = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "src" / "encodings"))
import generate_encodings  # noqa: E402  pylint: disable=wrong-import-position


def decodes_alike(first, second):
    """Whether two codecs decode every byte and byte pair alike."""
    def decoded(codec, data):
        try:
            return codecs.decode(data, codec)
        except (UnicodeDecodeError, ValueError):
            return None
    for lead in range(256):
        if decoded(first, bytes([lead])) != decoded(second, bytes([lead])):
            return False
        for trail in range(256):
            pair = bytes([lead, trail])
            if decoded(first, pair) != decoded(second, pair):
                return False
    return True


def python_codec(name):
    try:
        return codecs.lookup(name).name
    except LookupError:
        return None


class EncodingNames(unittest.TestCase):
    def test_every_name_reads_as_pythons_codec_of_that_name(self):
        unknown = 0
        for codec, names in generate_encodings.SINGLE_BYTE + generate_encodings.MULTI_BYTE:
            for name in names:
                with self.subTest(name=name):
                    other = python_codec(name)
                    if other is None:
                        unknown += 1
                        continue
                    same = other == codecs.lookup(codec).name or decodes_alike(other, codec)
                    if name in generate_encodings.DELIBERATE_DIFFERENCES:
                        self.assertFalse(same, f"{name} is listed as a difference but reads as "
                                               f"Python's {other}: drop it from the list")
                    else:
                        self.assertTrue(same, f"{name}: the table is {codec}, Python's codec "
                                              f"of that name is {other}")
        print(f"{unknown} names Python has no codec for", file=sys.stderr)

    def test_the_encodings_page_lists_every_deliberate_difference(self):
        page = (SOURCE / "docs" / "encodings-and-entities.md").read_text(encoding="utf-8")
        for name in generate_encodings.DELIBERATE_DIFFERENCES:
            with self.subTest(name=name):
                self.assertIn(f"`{name}`", page)


if __name__ == "__main__":
    unittest.main()
