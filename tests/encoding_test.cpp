/*
 * Checks the encoding tables both directly, through KnownEncodings, and by parsing whole documents
 * and comparing their dumps. MappedSequences lists what a table maps, and
 * DocumentsWithEveryCharacter turns that list into an encoded document and its UTF-8 twin, whose
 * dump is the expected result. A dump equal to kRefused stands for a document the library rejects.
 * What is expected of the multi-byte encodings depends on HasMultiByteTables, so the tests hold
 * for builds with and without those tables.
 */
#include "encodings/KnownEncodings.h"
#include "nkKivo.h"
#include "testkit/BareExpat.h"
#include "testkit/ParseInPieces.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using nkKivo::internal::EncodingName;
using nkKivo::internal::EncodingTable;
using nkKivo::internal::KnownEncodings;

// The encodings the library answers expat for. Every table is read as expat
// reads it, through the XML_Encoding the handler fills in; each document in
// an encoding must give the tree its UTF-8 twin gives, in one piece and in
// pieces of every small size. That the tables hold what Python's codecs
// decode is checked apart, by encoding_tables_current.

namespace {

// Pieces of one byte split every multi-byte sequence; the larger sizes move the cuts to other
// places among sequences and markup.
constexpr std::size_t kLargestPiece = 5;
constexpr std::size_t kNameSample = 400;

// The bytes of one character in the encoding under test, with the Unicode code point its table
// gives for them.
struct MappedSequence {
    std::string bytes;
    std::uint32_t code;
};

// Covers codes up to 0xFFFF, the highest expat takes from such a table, so three bytes are enough.
// 0x20AC, for example, gives E2 82 AC.
std::string Utf8(std::uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// One character that XML 1.0 forbids would get a whole twin document refused, so such codes are
// filtered out with this. Codes 0x80 to 0x9F pass, since XML 1.0 allows them.
bool IsXmlCharacter(std::uint32_t code) {
    if (code < 0x20) {
        return code == 0x9 || code == 0xA || code == 0xD;
    }
    return (code < 0xD800 || code > 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
}

// The name goes in exactly as given, even when empty or holding a space, which the refusal tests
// rely on. The declaration is plain ASCII, which every table reads alike.
std::string Declared(const std::string& encoding, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n" + body;
}

XML_Encoding Described(const std::string& name) {
    // Zeroed first, because a failed EXPECT does not stop the function: if Describe fills nothing
    // in, callers read zeroes and not stray memory.
    XML_Encoding info{};
    EXPECT_TRUE(KnownEncodings::Describe(name.c_str(), info)) << name;
    return info;
}

// Every sequence of `length` bytes starting with `lead` that convert maps.
void AppendSequences(const XML_Encoding& info, unsigned char lead, int length,
                     std::vector<MappedSequence>& out) {
    // One trail byte gives 256 sequences to try, two give 65,536.
    const unsigned trailBits = 8U * static_cast<unsigned>(length - 1);
    for (std::uint32_t trail = 0; trail < (std::uint32_t{1} << trailBits); ++trail) {
        std::string bytes(1, static_cast<char>(lead));
        // Takes the trail bytes from the highest down: with a length of 3, trail 0x1234 adds 0x12
        // and then 0x34.
        for (unsigned shift = trailBits; shift != 0; shift -= 8) {
            bytes += static_cast<char>((trail >> (shift - 8)) & 0xFF);
        }
        // By expat's convention a negative result means that the sequence stands for no character.
        const int code = info.convert(info.data, bytes.data());
        if (code >= 0) {
            out.push_back({bytes, static_cast<std::uint32_t>(code)});
        }
    }
}

// Bytes 0x00-0x7F are ASCII in every table (EveryNameIsFoundWithoutRegardToCase checks
// that),
// so only what starts above them is listed.
std::vector<MappedSequence> MappedSequences(const XML_Encoding& info) {
    std::vector<MappedSequence> sequences;
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        // In expat's map an entry of 0 or more is the code point of that single byte, -1 marks a
        // byte with no meaning, and -2 to -4 say that the byte starts a sequence of two to four
        // bytes. Hence -entry is the length passed on.
        const int entry = info.map[lead];
        if (entry >= 0) {
            sequences.push_back(
                {std::string(1, static_cast<char>(lead)), static_cast<std::uint32_t>(entry)});
        } else if (entry < -1) {
            AppendSequences(info, static_cast<unsigned char>(lead), -entry, sequences);
        }
    }
    return sequences;
}

// One table under the first of its names.
std::vector<std::string> OneNamePerTable() {
    std::vector<std::string> names;
    std::set<const EncodingTable*> seen;
    for (const EncodingName& name : KnownEncodings::AllNames()) {
        // Several names can share a table. insert reports true only the first time a table's
        // address comes up, so later names for it are dropped.
        if (seen.insert(name.table).second) {
            names.emplace_back(name.name);
        }
    }
    return names;
}

bool LibraryAccepts(const std::string& text) {
    return DumpOf(text) != kRefused;
}

// A document holding each character in an attribute value and in the text,
// and a sample of the name characters in element names; written once in the
// encoding and once in UTF-8.
struct Twins {
    std::string encoded;
    std::string utf8;
};

Twins DocumentsWithEveryCharacter(const std::string& name,
                                  const std::vector<MappedSequence>& sequences) {
    std::string encodedRun;
    std::string utf8Run;
    std::vector<const MappedSequence*> nameCharacters;
    for (const MappedSequence& sequence : sequences) {
        if (!IsXmlCharacter(sequence.code)) {
            continue;
        }
        encodedRun += sequence.bytes;
        utf8Run += Utf8(sequence.code);
        // The library itself decides, from a UTF-8 document, whether a character may stand in a
        // name. The leading "n" also lets in characters that are allowed anywhere but first.
        if (LibraryAccepts("<n" + Utf8(sequence.code) + "/>")) {
            // Points into the caller's vector, which does not change while these pointers are in
            // use.
            nameCharacters.push_back(&sequence);
        }
    }
    Twins twins{"<doc a=\"" + encodedRun + "\">" + encodedRun,
                "<doc a=\"" + utf8Run + "\">" + utf8Run};
    // Rounding down means that 1,000 name characters give a step of 2 and a sample of 500, while
    // fewer than 800 are all taken. The max keeps the step from being 0, which would loop for
    // ever.
    const std::size_t step = std::max<std::size_t>(1, nameCharacters.size() / kNameSample);
    for (std::size_t i = 0; i < nameCharacters.size(); i += step) {
        twins.encoded += "<n" + nameCharacters[i]->bytes + "/>";
        twins.utf8 += "<n" + Utf8(nameCharacters[i]->code) + "/>";
    }
    twins.encoded = Declared(name, twins.encoded + "</doc>");
    twins.utf8 = Declared("UTF-8", twins.utf8 + "</doc>");
    return twins;
}

std::string WithCase(const std::string& name, int (*change)(int)) {
    std::string out;
    for (const char c : name) {
        // toupper and tolower are undefined for negative values other than EOF, and a plain char
        // above 0x7F may be negative, hence the cast to unsigned char.
        out += static_cast<char>(change(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace

TEST(KnownEncodingNames, EveryNameIsFoundWithoutRegardToCase) {
    const std::vector<EncodingName> names = KnownEncodings::AllNames();
    ASSERT_FALSE(names.empty());
    for (const EncodingName& name : names) {
        SCOPED_TRACE(name.name);
        const XML_Encoding info = Described(name.name);
        // MappedSequences leaves these bytes out on the strength of this check, and markup can be
        // read in every encoding because of it.
        for (int byte = 0; byte < 0x80; ++byte) {
            ASSERT_EQ(info.map[byte], byte) << "byte " << byte << " is not ASCII";
        }
        // A name stored all in one case comes through one of the two changes as it was, so both
        // are tried. Find must then return the very same table, not just any table.
        for (int (*change)(int) : {::toupper, ::tolower}) {
            const std::string other = WithCase(name.name, change);
            EXPECT_EQ(KnownEncodings::Find(other.c_str()), name.table) << other;
            EXPECT_EQ(DumpOf(Declared(other, "<r a='1'>x</r>")), R"(r[a="1"]="x")") << other;
        }
    }
}

TEST(KnownEncodingNames, NamesWithoutTableAreRefusedAsBefore) {
    // Some rows are near misses: a name cut short, a letter too many, a stray space, an underscore
    // for a hyphen. They hold the lookup to the whole name. Others are encodings that have no
    // table.
    for (const char* name :
         {"x-no-such-encoding", "", "windows-125", "latin", "Shift_JIS ", " KOI8-R", "KOI8_R",
          "UTF-7", "ISO-2022-JP", "GB18030", "ISO-8859-12", "cp1252x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(KnownEncodings::Find(name), nullptr);
        EXPECT_EQ(DumpOf(Declared(name, "<r>x</r>")), kRefused);
        // The encoding name begins at offset 30 of the document, so one-byte cuts over the first
        // 40 bytes split the declaration and reach into the name.
        EXPECT_EQ(DumpOf(Declared(name, "<r>x</r>"), EvenCuts(40, 1)), kRefused);
    }
}

TEST(KnownEncodingNames, MultiByteEncodingsFollowTheBuildOption) {
    // Lookup and parsing must both agree with this one answer, so a build that knows only some of
    // these encodings fails whichever way the option is set.
    const bool known = KnownEncodings::HasMultiByteTables();
    for (const char* name :
         {"Shift_JIS", "windows-31j", "EUC-JP", "EUC-KR", "CP949", "GBK", "GB2312", "Big5"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(KnownEncodings::Find(name) != nullptr, known);
        EXPECT_EQ(LibraryAccepts(Declared(name, "<r>x</r>")), known);
    }
}

TEST(EncodedDocuments, EveryCharacterGivesTheTreeOfItsUtf8TwinInAnyPieces) {
    for (const std::string& name : OneNamePerTable()) {
        SCOPED_TRACE(name);
        const std::vector<MappedSequence> sequences = MappedSequences(Described(name));
        // Without a mapped byte above 0x7F there is nothing to put in a twin, so the table's
        // identity is checked instead.
        if (sequences.empty()) {
            EXPECT_EQ(KnownEncodings::Find(name.c_str()), KnownEncodings::Find("ASCII"))
                << "only ASCII maps no byte above 0x7F";
            continue;
        }
        const Twins twins = DocumentsWithEveryCharacter(name, sequences);
        const std::string expected = DumpOf(twins.utf8);
        // If both twins were refused, their dumps would be equal and the comparisons below would
        // prove nothing.
        ASSERT_NE(expected, kRefused);
        EXPECT_EQ(DumpOf(twins.encoded), expected) << "in one piece";
        for (std::size_t size = 1; size <= kLargestPiece; ++size) {
            EXPECT_EQ(DumpOf(twins.encoded, EvenCuts(twins.encoded.size(), size)), expected)
                << "in pieces of " << size << " bytes";
        }
    }
}

// Characters taken from Python's codecs when this table was written, so that
// builds without Python (the sanitizer build, Windows) also compare the
// tables with their source: each encoding's first and last characters, and
// the cases the README describes.
TEST(EncodedDocuments, SamplesReadAsPythonsCodecsDecodeThem) {
    struct Sample {
        const char* name;
        std::string bytes;
        std::string utf8;
        bool multiByte;
    };
    // In the first row, byte 0x80 of windows-1252 is U+20AC, spelled E2 82 AC in the UTF-8 column.
    // Some multi-byte rows have a trail byte below 0x80, such as 81 5F in Shift_JIS, which must be
    // read as part of the character and not as an underscore.
    const Sample samples[] = {
        {"windows-1252", "\x80\x9F\xFF", "\xE2\x82\xAC\xC5\xB8\xC3\xBF", false},
        {"KOI8-R", "\xC1\xFF", "\xD0\xB0\xD0\xAA", false},
        {"IBM866", "\x80\xF0", "\xD0\x90\xD0\x81", false},
        {"macintosh", "\x80\xDB", "\xC3\x84\xE2\x82\xAC", false},
        {"TIS-620", "\xA1\xFB", "\xE0\xB8\x81\xE0\xB9\x9B", false},
        {"ISO-8859-16", "\xA4\xFE", "\xE2\x82\xAC\xC8\x9B", false},
        {"windows-1258", "\xD2\xFE", "\xCC\x89\xE2\x82\xAB", false},
        {"Shift_JIS", "\\~\xB1\x82\xA0\x81\x5F", "\\~\xEF\xBD\xB1\xE3\x81\x82\xEF\xBC\xBC", true},
        {"windows-31j", "\x87\x40\xED\x40\xFA\x40", "\xE2\x91\xA0\xE7\xBA\x8A\xE2\x85\xB0", true},
        {"EUC-JP", "\x8E\xB1\x8F\xB0\xA1\xA4\xA2", "\xEF\xBD\xB1\xE4\xB8\x82\xE3\x81\x82", true},
        {"EUC-KR", "\xB0\xA1", "\xEA\xB0\x80", true},
        {"CP949", "\x81\x41", "\xEA\xB0\x82", true},
        {"GBK", "\x81\x40\xD6\xD0", "\xE4\xB8\x82\xE4\xB8\xAD", true},
        {"GB2312", "\xD6\xD0", "\xE4\xB8\xAD", true},
        {"Big5", "\xA4\xA4\xF9\xD5", "\xE4\xB8\xAD\xE9\xBE\x98", true},
    };
    for (const Sample& sample : samples) {
        SCOPED_TRACE(sample.name);
        const std::string encoded =
            Declared(sample.name, "<r a='" + sample.bytes + "'>" + sample.bytes + "</r>");
        // With no declaration the document is read as UTF-8, XML's default.
        const std::string expected = DumpOf("<r a='" + sample.utf8 + "'>" + sample.utf8 + "</r>");
        // Without its table a multi-byte encoding has to be refused outright, not read as
        // something else.
        if (sample.multiByte && !KnownEncodings::HasMultiByteTables()) {
            EXPECT_EQ(DumpOf(encoded), kRefused);
            continue;
        }
        for (std::size_t size = 0; size <= kLargestPiece; ++size) {
            // An empty list of cuts hands the document over whole, which is what size 0 stands
            // for.
            EXPECT_EQ(DumpOf(encoded, size == 0 ? std::vector<std::size_t>{}
                                                : EvenCuts(encoded.size(), size)),
                      expected)
                << "in pieces of " << size << " bytes (0: whole)";
        }
    }
}

TEST(EncodedDocuments, UnmappedBytesAndSequencesAreRefused) {
    for (const std::string& name : OneNamePerTable()) {
        SCOPED_TRACE(name);
        const XML_Encoding info = Described(name);
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            std::string bad(1, static_cast<char>(lead));
            if (info.map[lead] < -1) {
                // Fills the sequence up to the length the table promises: an entry of -2 gives the
                // lead byte and one 0x01. The assert makes sure that convert really has no
                // character for it.
                bad.resize(static_cast<std::size_t>(-info.map[lead]), '\x01');
                ASSERT_LT(info.convert(info.data, bad.data()), 0);
            } else if (info.map[lead] != -1) {
                // The byte is a character by itself, so there is nothing to refuse.
                continue;
            }
            SCOPED_TRACE("byte " + std::to_string(lead));
            // The bad bytes are tried in the three places where a character can stand: text, an
            // attribute value and an element name.
            for (const std::string& body :
                 {"<r>" + bad + "</r>", "<r a='" + bad + "'/>", "<r" + bad + "/>"}) {
                const std::string document = Declared(name, body);
                EXPECT_EQ(DumpOf(document), kRefused);
                EXPECT_EQ(DumpOf(document, EvenCuts(document.size(), 1)), kRefused);
            }
        }
    }
}

// A multi-byte sequence cut short by the end of the document, or by markup,
// leaves expat without a character to read.
TEST(EncodedDocuments, SequencesCutShortAreRefused) {
    for (const std::string& name : OneNamePerTable()) {
        const XML_Encoding info = Described(name);
        for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
            if (info.map[lead] < -1) {
                SCOPED_TRACE(name + ", lead byte " + std::to_string(lead));
                const std::string leadByte(1, static_cast<char>(lead));
                // Here the document ends right after the lead byte. In the next one the bytes that
                // follow belong to the end tag, so the sequence would have to swallow its "<".
                EXPECT_EQ(DumpOf(Declared(name, "<r/>" + leadByte)), kRefused);
                EXPECT_EQ(DumpOf(Declared(name, "<r>" + leadByte + "</r>")), kRefused);
            }
        }
    }
}

// expat asks for a name only when it does not know it itself, so an alias
// of one of its own encodings must read exactly as the name expat knows:
// the same tree, or the same refusal at the same place.
TEST(BuiltInAliases, ReadAsTheEncodingExpatKnows) {
    struct Alias {
        const char* name;
        const char* builtIn;
    };
    const Alias aliases[] = {
        {"latin1", "ISO-8859-1"},     {"L1", "ISO-8859-1"},      {"cp819", "ISO-8859-1"},
        {"ISO_8859-1", "ISO-8859-1"}, {"IBM819", "ISO-8859-1"},  {"iso-ir-100", "ISO-8859-1"},
        {"ASCII", "US-ASCII"},        {"us", "US-ASCII"},        {"ANSI_X3.4-1968", "US-ASCII"},
        {"cp367", "US-ASCII"},        {"ISO646-US", "US-ASCII"}, {"csASCII", "US-ASCII"},
    };
    // In ISO-8859-1 all 128 of these bytes are characters, in US-ASCII none is, so the body that
    // uses them is accepted for one group of aliases and refused for the other.
    std::string everyUpperByte;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        everyUpperByte += static_cast<char>(byte);
    }
    // The last body puts its upper byte on the fourth line of the document, so that a refusal
    // there has a line and a column worth comparing.
    const std::string bodies[] = {
        "<r a='x'>plain</r>",
        "<r a='" + everyUpperByte + "'>" + everyUpperByte + "</r>",
        "<r\xE9 a='1'/>",
        "<r>\n\n  x\xC0y</r>",
    };
    for (const Alias& alias : aliases) {
        for (const std::string& body : bodies) {
            SCOPED_TRACE(std::string(alias.name) + ": " + body);
            const std::string viaAlias = Declared(alias.name, body);
            const std::string viaBuiltIn = Declared(alias.builtIn, body);
            EXPECT_EQ(DumpOf(viaAlias), DumpOf(viaBuiltIn));
            // A dump shows the tree or the bare fact of refusal, but not where parsing stopped, so
            // that is read from two expat parsers, each given its document in one final call.
            const ExpatPointer aliasParser = MakeBareExpat();
            const ExpatPointer builtInParser = MakeBareExpat();
            const XML_Status aliasStatus =
                XML_Parse(aliasParser.get(), viaAlias.data(), static_cast<int>(viaAlias.size()), 1);
            const XML_Status builtInStatus = XML_Parse(builtInParser.get(), viaBuiltIn.data(),
                                                       static_cast<int>(viaBuiltIn.size()), 1);
            EXPECT_EQ(aliasStatus, builtInStatus);
            EXPECT_EQ(XML_GetErrorCode(aliasParser.get()), XML_GetErrorCode(builtInParser.get()));
            EXPECT_EQ(XML_GetCurrentLineNumber(aliasParser.get()),
                      XML_GetCurrentLineNumber(builtInParser.get()));
            // The two names may differ in length, but that shifts columns on the first line only,
            // as Declared ends that line with a line feed.
            EXPECT_EQ(XML_GetCurrentColumnNumber(aliasParser.get()),
                      XML_GetCurrentColumnNumber(builtInParser.get()));
        }
    }
}

// Windows-31J encodes U+7E8A both as ED 40 (NEC's selection of IBM's
// extensions) and as FA 5C (IBM's own); the README tells that expat matches an
// end tag with its start tag by the bytes, not by the characters.
TEST(EncodedDocuments, AnEndTagMustRepeatItsStartTagsBytes) {
    if (!KnownEncodings::HasMultiByteTables()) {
        GTEST_SKIP() << "built without the multi-byte tables (NKKIVO_MULTIBYTE_ENCODINGS=OFF)";
    }
    const std::string same = Declared("Windows-31J", "<a\xED\x40>x</a\xED\x40>");
    const std::string other = Declared("Windows-31J", "<a\xED\x40>x</a\xFA\x5C>");
    // The dump shows the bytes E7 BA 8A, the UTF-8 form of U+7E8A, so the name was converted
    // although the tags are matched by their encoded bytes.
    EXPECT_EQ(DumpOf(same), "a\\xE7\\xBA\\x8A=\"x\"");
    EXPECT_EQ(DumpOf(other), kRefused);
    // FA 5C alone makes a valid name with the same dump as U+7E8A in UTF-8, so the refusal above
    // comes from the two tags differing and not from the sequence.
    EXPECT_EQ(DumpOf(Declared("Windows-31J", "<a\xFA\x5C/>")), DumpOf("<a\xE7\xBA\x8A/>"));
}
