#include "encodings/KnownEncodings.h"

#include <cstddef>
#include <iterator>

namespace nkKivo::internal {

namespace {

constexpr unsigned kFirstUpperByte = 0x80;

// Calls `visit` with each name list compiled in until it returns true, and
// says whether one did. The lists are reached through functions, since they
// are defined in other files and so not yet constant here, and those are
// called directly: an indirect call would make a sanitized build of the
// library need the C++ sanitizer runtime in every C host that links it.
// Looking a name up allocates nothing: it runs inside an expat callback,
// which no exception may leave.
template <typename Visit> bool AnyNameList(Visit visit) {
#ifdef NKKIVO_MULTIBYTE_ENCODINGS
    return visit(SingleByteEncodingNames()) || visit(MultiByteEncodingNames());
#else
    return visit(SingleByteEncodingNames());
#endif
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

void KnownEncodings::Register(XML_Parser parser) {
    XML_SetUnknownEncodingHandler(parser, OnUnknownEncoding, nullptr);
}

const EncodingTable* KnownEncodings::Find(const char* name) {
    const EncodingTable* found = nullptr;
    AnyNameList([name, &found](const EncodingNameList& list) {
        for (std::size_t i = 0; i < list.count; ++i) {
            if (SameNameIgnoringCase(name, list.names[i].name)) {
                found = list.names[i].table;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<EncodingName> KnownEncodings::AllNames() {
    std::vector<EncodingName> names;
    AnyNameList([&names](const EncodingNameList& list) {
        names.insert(names.end(), list.names, list.names + list.count);
        return false;
    });
    return names;
}

bool KnownEncodings::HasMultiByteTables() {
#ifdef NKKIVO_MULTIBYTE_ENCODINGS
    return true;
#else
    return false;
#endif
}

// Names are ASCII; a locale's idea of case must not change which document
// is read.
bool KnownEncodings::SameNameIgnoringCase(const char* declared, const char* known) {
    while (*declared != '\0' && AsciiLower(*declared) == AsciiLower(*known)) {
        ++declared;
        ++known;
    }
    return *declared == '\0' && *known == '\0';
}

// expat reads a byte as the character map[byte] when that is not negative;
// -1 refuses the byte, and -n makes it the first of an n-byte sequence that
// expat hands to convert once all n bytes are there.
int KnownEncodings::MapEntry(const EncodingTable& table, unsigned char byte) {
    if (byte < kFirstUpperByte) {
        return byte;
    }
    const unsigned index = byte - kFirstUpperByte;
    if (table.lengths != nullptr && table.lengths[index] != 0) {
        return -static_cast<int>(table.lengths[index]);
    }
    return table.upper[index] == kUnmappedByte ? -1 : table.upper[index];
}

int XMLCALL KnownEncodings::OnUnknownEncoding(void* /*handlerData*/, const XML_Char* name,
                                              XML_Encoding* info) {
    return Describe(name, *info) ? XML_STATUS_OK : XML_STATUS_ERROR;
}

bool KnownEncodings::Describe(const char* name, XML_Encoding& info) {
    const EncodingTable* const table = Find(name);
    if (table == nullptr) {
        return false;
    }
    for (unsigned byte = 0; byte < std::size(info.map); ++byte) {
        info.map[byte] = MapEntry(*table, static_cast<unsigned char>(byte));
    }
    // expat only reads through data, and hands it back to ConvertSequence,
    // which treats it as the constant table it is.
    info.data = const_cast<EncodingTable*>(table);
    info.convert = table->lengths != nullptr ? ConvertSequence : nullptr;
    info.release = nullptr;
    return true;
}

// expat calls this only with the whole sequence its first byte announced.
int XMLCALL KnownEncodings::ConvertSequence(void* data, const char* sequence) {
    const auto& table = *static_cast<const EncodingTable*>(data);
    const auto lead = static_cast<unsigned char>(sequence[0]);
    const unsigned length = table.lengths[lead - kFirstUpperByte];
    unsigned row = table.upper[lead - kFirstUpperByte];
    for (unsigned i = 1; i < length; ++i) {
        const SequenceRow& bytes = table.rows[row];
        const auto byte = static_cast<unsigned char>(sequence[i]);
        if (byte < bytes.first || byte > bytes.last) {
            return -1;
        }
        const unsigned cell = table.cells[bytes.cellStart + byte - bytes.first];
        if (cell == 0) {
            return -1;
        }
        if (i + 1 == length) {
            return static_cast<int>(cell);
        }
        row = cell - 1;
    }
    return -1;
}

} // namespace nkKivo::internal
