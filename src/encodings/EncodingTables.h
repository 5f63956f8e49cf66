#ifndef NKKIVO_ENCODINGS_ENCODINGTABLES_H
#define NKKIVO_ENCODINGS_ENCODINGTABLES_H

#include <cstddef>
#include <cstdint>

namespace nkKivo::internal {

// The encodings the parser answers expat for, as src/encodings/generate_encodings.py
// writes them from Python's codecs. Every table is constant data: parsers on
// any number of threads read them at once.

// What upper[] holds for a byte that encodes nothing on its own.
inline constexpr std::uint16_t kUnmappedByte = 0xFFFF;

// The bytes first..last that may follow some prefix of a multi-byte sequence,
// their cells at cells[cellStart + byte - first]. A cell holds 0 when the
// byte ends no sequence; otherwise, on the sequence's last byte, the code
// point, and before it the index of the next row plus one.
struct SequenceRow {
    std::uint8_t first;
    std::uint8_t last;
    std::uint32_t cellStart;
};

// One encoding. Bytes 0x00-0x7F are ASCII in all of them, as expat requires
// of the characters XML gives a meaning to, so only bytes 0x80-0xFF are kept:
// upper[byte - 0x80] is the code point the byte encodes alone, or
// kUnmappedByte, or, where lengths[byte - 0x80] is not 0, the index of the
// row for the second byte of the sequences of that length the byte starts.
// lengths, rows and cells are null in an encoding of one byte per character.
struct EncodingTable {
    const std::uint16_t* upper;
    const std::uint8_t* lengths;
    const SequenceRow* rows;
    const std::uint16_t* cells;
};

// A name a document may declare for the encoding, compared without case.
struct EncodingName {
    const char* name;
    const EncodingTable* table;
};

struct EncodingNameList {
    const EncodingName* names;
    std::size_t count;
};

EncodingNameList SingleByteEncodingNames();
// Built only with NKKIVO_MULTIBYTE_ENCODINGS; its tables are most of the
// library's size.
EncodingNameList MultiByteEncodingNames();

} // namespace nkKivo::internal

#endif
