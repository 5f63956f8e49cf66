#!/usr/bin/env python3
"""Writes the encoding tables the parser hands to expat, from Python's codecs.

    python3 src/encodings/generate_encodings.py          rewrite the tables
    python3 src/encodings/generate_encodings.py --check  exit 1 if they differ
                                                      from what the codecs give

Each table answers for one encoding: what each byte 0x80-0xFF encodes alone,
and, for a multi-byte encoding, the rows of the sequences each lead byte
starts. Bytes 0x00-0x7F are ASCII in every encoding listed here (checked
below), as expat requires for every character XML gives a meaning to.
"""

import argparse
import codecs
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
SINGLE_BYTE_OUTPUT = HERE / "generated" / "SingleByteEncodingTables.cpp"
MULTI_BYTE_OUTPUT = HERE / "generated" / "MultiByteEncodingTables.cpp"

# (Python codec, names a document may declare: the IANA name first, then its
# IANA aliases and the names in common use). Names match without regard to
# case. Aliases an XML declaration cannot hold (ISO_8859-1:1987, 437) are
# left out.
SINGLE_BYTE = [
    ("latin_1", ["iso-ir-100", "ISO_8859-1", "latin1", "l1", "IBM819",
                 "CP819", "csISOLatin1", "ISO8859-1", "latin-1"]),
    ("ascii", ["ANSI_X3.4-1968", "iso-ir-6", "ANSI_X3.4-1986", "ISO646-US",
               "us", "IBM367", "cp367", "csASCII", "ASCII"]),
    ("cp874", ["windows-874", "cp874", "cswindows874", "x-cp874"]),
    ("cp1250", ["windows-1250", "cswindows1250", "cp1250", "x-cp1250"]),
    ("cp1251", ["windows-1251", "cswindows1251", "cp1251", "x-cp1251"]),
    ("cp1252", ["windows-1252", "cswindows1252", "cp1252", "x-cp1252"]),
    ("cp1253", ["windows-1253", "cswindows1253", "cp1253", "x-cp1253"]),
    ("cp1254", ["windows-1254", "cswindows1254", "cp1254", "x-cp1254"]),
    ("cp1255", ["windows-1255", "cswindows1255", "cp1255", "x-cp1255"]),
    ("cp1256", ["windows-1256", "cswindows1256", "cp1256", "x-cp1256"]),
    ("cp1257", ["windows-1257", "cswindows1257", "cp1257", "x-cp1257"]),
    ("cp1258", ["windows-1258", "cswindows1258", "cp1258", "x-cp1258"]),
    ("iso8859_2", ["ISO-8859-2", "iso-ir-101", "ISO_8859-2", "latin2", "l2",
                   "csISOLatin2", "ISO8859-2"]),
    ("iso8859_3", ["ISO-8859-3", "iso-ir-109", "ISO_8859-3", "latin3", "l3",
                   "csISOLatin3", "ISO8859-3"]),
    ("iso8859_4", ["ISO-8859-4", "iso-ir-110", "ISO_8859-4", "latin4", "l4",
                   "csISOLatin4", "ISO8859-4"]),
    ("iso8859_5", ["ISO-8859-5", "iso-ir-144", "ISO_8859-5", "cyrillic",
                   "csISOLatinCyrillic", "ISO8859-5"]),
    ("iso8859_6", ["ISO-8859-6", "iso-ir-127", "ISO_8859-6", "ECMA-114",
                   "ASMO-708", "arabic", "csISOLatinArabic", "ISO8859-6"]),
    ("iso8859_7", ["ISO-8859-7", "iso-ir-126", "ISO_8859-7", "ELOT_928",
                   "ECMA-118", "greek", "greek8", "csISOLatinGreek", "ISO8859-7"]),
    ("iso8859_8", ["ISO-8859-8", "iso-ir-138", "ISO_8859-8", "hebrew",
                   "csISOLatinHebrew", "ISO-8859-8-I", "ISO_8859-8-I", "csISO88598I",
                   "ISO8859-8"]),
    ("iso8859_9", ["ISO-8859-9", "iso-ir-148", "ISO_8859-9", "latin5", "l5",
                   "csISOLatin5", "ISO8859-9"]),
    ("iso8859_10", ["ISO-8859-10", "iso-ir-157", "l6", "csISOLatin6",
                    "latin6", "ISO_8859-10", "ISO8859-10"]),
    ("iso8859_11", ["ISO-8859-11", "ISO_8859-11", "ISO8859-11"]),
    ("iso8859_13", ["ISO-8859-13", "csISO885913", "ISO_8859-13", "latin7", "l7", "ISO8859-13"]),
    ("iso8859_14", ["ISO-8859-14", "iso-ir-199", "ISO_8859-14", "latin8",
                    "iso-celtic", "l8", "csISO885914", "ISO8859-14"]),
    ("iso8859_15", ["ISO-8859-15", "ISO_8859-15", "Latin-9", "csISO885915", "latin9", "l9",
                    "ISO8859-15"]),
    ("iso8859_16", ["ISO-8859-16", "iso-ir-226", "ISO_8859-16", "latin10",
                    "l10", "csISO885916", "ISO8859-16"]),
    ("koi8_r", ["KOI8-R", "csKOI8R", "KOI8R"]),
    ("koi8_u", ["KOI8-U", "csKOI8U", "KOI8U"]),
    ("cp437", ["IBM437", "cp437", "csPC8CodePage437"]),
    ("cp850", ["IBM850", "cp850", "csPC850Multilingual"]),
    ("cp852", ["IBM852", "cp852", "csPCp852"]),
    ("cp855", ["IBM855", "cp855", "csIBM855"]),
    ("cp866", ["IBM866", "cp866", "csIBM866"]),
    ("mac_roman", ["macintosh", "mac", "csMacintosh", "MacRoman", "x-mac-roman"]),
    ("mac_cyrillic", ["x-mac-cyrillic", "MacCyrillic", "mac-cyrillic"]),
    ("tis_620", ["TIS-620", "csTIS620", "TIS620"]),
]

MULTI_BYTE = [
    ("shift_jis", ["Shift_JIS", "csShiftJIS", "SJIS", "Shift-JIS", "x-sjis"]),
    ("cp932", ["Windows-31J", "csWindows31J", "CP932", "MS932", "windows-932", "MS_Kanji"]),
    ("euc_jp", ["EUC-JP", "Extended_UNIX_Code_Packed_Format_for_Japanese", "csEUCPkdFmtJapanese",
                "EUCJP", "x-euc-jp"]),
    ("euc_kr", ["EUC-KR", "csEUCKR", "EUCKR"]),
    ("cp949", ["CP949", "UHC", "windows-949", "KS_C_5601-1987", "ks_c_5601"]),
    ("gbk", ["GBK", "CP936", "MS936", "windows-936", "csGBK"]),
    ("gb2312", ["GB2312", "csGB2312", "EUC-CN", "x-euc-cn"]),
    ("big5", ["Big5", "csBig5", "Big5-TW", "x-x-big5"]),
]

UNMAPPED = 0xFFFF
# What a document may declare but expat itself knows: expat never asks for
# these, so a table under one of them would never be used.
EXPAT_BUILT_IN = {"utf-8", "utf-16", "utf-16be", "utf-16le", "iso-8859-1", "us-ascii"}


def decode_one(codec, data):
    """The one character `data` decodes to, or None."""
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return ord(text) if len(text) == 1 else None


def starts_character(codec, data):
    """Whether `data` is the start of a character the codec needs more bytes
    for: its incremental decoder then keeps the bytes and gives nothing."""
    try:
        return codecs.getincrementaldecoder(codec)().decode(data, final=False) == ""
    except UnicodeDecodeError:
        return False


def decoded_sequences(codec):
    """(bytes, code point) for every byte sequence starting above 0x7F that
    the codec decodes to one character, in byte order. Longer sequences are
    followed only as far as expat takes them, four bytes."""
    found = []

    def extend(prefix):
        for byte in range(0x100) if prefix else range(0x80, 0x100):
            sequence = prefix + bytes([byte])
            code = decode_one(codec, sequence)
            if code is not None:
                found.append((sequence, code))
            elif len(sequence) < 4 and starts_character(codec, sequence):
                extend(sequence)

    extend(b"")
    return found


class Table:
    """One encoding, read from its codec: single bytes and sequence rows."""

    def __init__(self, codec):
        self.codec = codec
        self.upper = []
        self.lengths = []
        self.rows = []
        self.cells = []
        self.row_index = {}
        for byte in range(0x80):
            if decode_one(codec, bytes([byte])) != byte:
                raise SystemExit(f"{codec}: byte {byte:#04x} is not ASCII")
        self.sequences = decoded_sequences(codec)
        self.check_characters()
        tree = {}
        for sequence, code in self.sequences:
            node = tree
            for byte in sequence[:-1]:
                node = node.setdefault(byte, {})
            node[sequence[-1]] = code
        for byte in range(0x80, 0x100):
            self.add_byte(byte, tree.get(byte))

    def add_byte(self, byte, entry):
        if entry is None or isinstance(entry, int):
            self.upper.append(UNMAPPED if entry is None else entry)
            self.lengths.append(0)
            return
        lengths = set(self.sequence_lengths(entry, 2))
        if len(lengths) != 1:
            raise SystemExit(f"{self.codec}: byte {byte:#04x} starts sequences of "
                             f"{sorted(lengths)} bytes; expat needs one length per first byte")
        self.upper.append(self.add_row(entry))
        self.lengths.append(lengths.pop())

    def sequence_lengths(self, node, length):
        for entry in node.values():
            if isinstance(entry, int):
                yield length
            else:
                yield from self.sequence_lengths(entry, length + 1)

    def add_row(self, node):
        """The index of the row for the bytes in `node`; see SequenceRow. A
        cell holds the code point (last byte) or the next row's index + 1;
        0 is none. Rows with the same cells are kept once."""
        cells = {byte: entry if isinstance(entry, int) else self.add_row(entry) + 1
                 for byte, entry in node.items()}
        first, last = min(cells), max(cells)
        content = tuple(cells.get(byte, 0) for byte in range(first, last + 1))
        key = (first, content)
        if key not in self.row_index:
            self.row_index[key] = len(self.rows)
            self.rows.append((first, last, len(self.cells)))
            self.cells.extend(content)
        return self.row_index[key]

    def check_characters(self):
        """Refuses what expat cannot take: a byte above 0x7F for an ASCII
        character, a character beyond the BMP. A character several sequences
        encode is kept and counted: the codec decodes each, and expat matches
        an end tag by its bytes."""
        self.characters = {}
        for sequence, code in self.sequences:
            if code > 0xFFFF:
                raise SystemExit(f"{self.codec}: {sequence.hex()} is beyond the BMP")
            if code < 0x80 and len(sequence) == 1:
                raise SystemExit(f"{self.codec}: byte {sequence.hex()} encodes ASCII {code:#04x}")
            self.characters.setdefault(code, []).append(sequence)
        self.duplicates = sum(1 for s in self.characters.values() if len(s) > 1)

    @property
    def multi_byte(self):
        return any(self.lengths)


def identifier(codec):
    return "k" + "".join(part.capitalize() for part in codec.split("_"))


def number_lines(values, per_line, width):
    lines = []
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + ", ".join(f"0x{value:0{width}X}" for value in chunk) + ",")
    return "\n".join(lines)


def table_source(table):
    name = identifier(table.codec)
    parts = [f"constexpr std::uint16_t {name}Upper[128] = {{\n{number_lines(table.upper, 8, 4)}\n}};"]
    if table.multi_byte:
        parts.append(f"constexpr std::uint8_t {name}Lengths[128] = {{\n"
                     f"{number_lines(table.lengths, 16, 1)}\n}};")
        rows = "\n".join(f"    {{0x{first:02X}, 0x{last:02X}, {start}}},"
                         for first, last, start in table.rows)
        parts.append(f"constexpr SequenceRow {name}Rows[] = {{\n{rows}\n}};")
        parts.append(f"constexpr std::uint16_t {name}Cells[] = {{\n"
                     f"{number_lines(table.cells, 12, 4)}\n}};")
        parts.append(f"constexpr EncodingTable {name}{{{name}Upper, {name}Lengths, {name}Rows, "
                     f"{name}Cells}};")
    else:
        parts.append(f"constexpr EncodingTable {name}{{{name}Upper, nullptr, nullptr, nullptr}};")
    return "\n\n".join(parts)


# Names a document may declare that Python's codec of the same name reads
# otherwise, with the reason the library reads them as their table does. The
# encoding table of docs/encodings-and-entities.md lists each;
# tests/encoding_names_test.py fails when a name reads otherwise than Python's
# codec without being listed here.
DELIBERATE_DIFFERENCES = {
    "KS_C_5601-1987": "Windows labels its code page 949 so, and documents with this label use "
                      "its Hangul syllables outside EUC-KR, which Python's euc_kr refuses",
    "ks_c_5601": "the same label, shortened",
}


def file_source(encodings, function, summary):
    tables = [Table(codec) for codec, _ in encodings]
    names = []
    for (codec, aliases) in encodings:
        for alias in aliases:
            if not re.fullmatch(r"[A-Za-z][A-Za-z0-9._-]*", alias):
                raise SystemExit(f"{alias} is no name an XML declaration can give")
            if alias.lower() in EXPAT_BUILT_IN:
                raise SystemExit(f"{alias} is one of expat's own encodings")
            names.append(f'    {{"{alias}", &{identifier(codec)}}},')
    seen = [alias.lower() for _, aliases in encodings for alias in aliases]
    if len(seen) != len(set(seen)):
        raise SystemExit("a name is listed twice")
    notes = "\n".join(f"// {table.codec}: {len(table.characters)} characters"
                      + (f", {table.duplicates} of them encoded more than one way"
                         if table.duplicates else "")
                      for table in tables)
    body = "\n\n".join(table_source(table) for table in tables)
    return f"""// Generated by src/encodings/generate_encodings.py from Python's codecs; do not edit.
// {summary}
{notes}

#include "encodings/EncodingTables.h"

#include <cstdint>
#include <iterator>

namespace nkKivo::internal {{
namespace {{

// The tables keep one row of bytes to a line, as this script lays them out.
// clang-format off

{body}

constexpr EncodingName kNames[] = {{
{chr(10).join(names)}
}};

// clang-format on

}} // namespace

EncodingNameList {function}() {{
    return {{kNames, std::size(kNames)}};
}}

}} // namespace nkKivo::internal
"""


def outputs():
    return {
        SINGLE_BYTE_OUTPUT: file_source(SINGLE_BYTE, "SingleByteEncodingNames",
                                        "Encodings of one byte per character."),
        MULTI_BYTE_OUTPUT: file_source(MULTI_BYTE, "MultiByteEncodingNames",
                                       "Encodings whose first byte gives the sequence length."),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed tables instead of writing them")
    arguments = parser.parse_args()
    stale = []
    for path, text in outputs().items():
        if arguments.check:
            if path.read_text(encoding="utf-8") != text:
                stale.append(path.name)
        else:
            path.write_text(text, encoding="utf-8")
    if stale:
        print("Python's codecs give other tables than", ", ".join(stale),
              "- rerun src/encodings/generate_encodings.py and review the difference")
        return 1
    if arguments.check:
        print(f"the tables are what the codecs of Python {sys.version.split()[0]} give")
    return 0


if __name__ == "__main__":
    sys.exit(main())
