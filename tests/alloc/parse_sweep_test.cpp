#include "nkKivo.h"
#include "testkit/CountingAllocator.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A document that reaches most of what expat allocates for: a document type
// declaration with internal entities and default attributes, namespace
// prefixes, character references, CDATA, comments, processing instructions
// and mixed content.
const char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE inv:inventory [\n"
    "  <!ENTITY company \"Northwind Traders and Sons, Incorporated\">\n"
    "  <!ENTITY notice \"&#169; &company;\">\n"
    "  <!ATTLIST inv:item status CDATA \"in-stock-unless-stated-otherwise\">\n"
    "  <!ATTLIST inv:note xml:lang CDATA \"en\">\n"
    "]>\n"
    "<!-- weekly stock list -->\n"
    "<inv:inventory xmlns:inv=\"urn:example:inventory\" generated=\"2024-01-01T00:00:00Z\">\n"
    "  <inv:owner>&notice;</inv:owner>\n"
    "  <inv:item sku=\"A-100\" qty=\"12\">Widget <b>bold</b> and <i>more</i> text</inv:item>\n"
    "  <inv:item sku=\"B-200\" status=\"back-ordered\"><![CDATA[<raw> & unescaped]]></inv:item>\n"
    "  <?render compact?>\n"
    "  <inv:note>  Mixed &amp; matched &#x41;&#66; text  <!-- inline --> continues </inv:note>\n"
    "</inv:inventory>\n";

const char kExpectedDump[] =
    "inv:inventory[xmlns:inv=\"urn:example:inventory\" generated=\"2024-01-01T00:00:00Z\"]"
    "{inv:owner=\"\\xC2\\xA9 Northwind Traders and Sons, Incorporated\" "
    "inv:item[sku=\"A-100\" qty=\"12\" status=\"in-stock-unless-stated-otherwise\"]"
    "=\"Widgetandtext\"{b=\"bold\" i=\"more\"} "
    "inv:item[sku=\"B-200\" status=\"back-ordered\"]=\"<raw> & unescaped\" "
    "inv:note[xml:lang=\"en\"]=\"Mixed & matched AB text   continues\"}";

// Three pieces, cut inside the document type declaration and inside an
// element name.
std::vector<std::string> Pieces() {
    const std::string text = kDocument;
    const std::size_t first = text.find("Traders");
    const std::size_t second = text.find("item sku=\"B-200\"") + 3;
    return {text.substr(0, first), text.substr(first, second - first), text.substr(second)};
}

struct ParseOutcome {
    bool injected;
    bool parsed;
};

// Parses the pieces with the k-th allocation failing and checks the
// outcome: every call answers 1 or 0, and either the parse failed and no
// tree is left, or the tree is complete and exact. Nothing may be leaked.
ParseOutcome ParseFailingAt(std::uint64_t failAt, const std::vector<std::string>& pieces,
                            const std::string& expectedDump = kExpectedDump) {
    CountingAllocator::StartScenario(failAt);
    KivoParserHandle parser = CallArmed([] { return nkCreateKivoParser(); });
    bool parsed = parser != nullptr;
    for (std::size_t i = 0; i < pieces.size() && parser != nullptr; ++i) {
        const std::string& piece = pieces[i];
        const bool isFinal = i + 1 == pieces.size();
        const int result = CallArmed([&] {
            return nkParserKivoBuffer(parser, piece.data(), static_cast<int>(piece.size()),
                                      isFinal ? 1 : 0);
        });
        EXPECT_TRUE(result == 0 || result == 1) << "k=" << failAt << " piece " << i;
        if (!parsed) {
            EXPECT_EQ(result, 0) << "k=" << failAt << ": piece " << i
                                 << " accepted after a failed piece";
        }
        parsed = parsed && result == 1;
    }
    KivoTagHandle tree = CallArmed([parser] { return nkGetParserKivo(parser, 1); });
    CallArmed([parser] {
        nkDeleteKivoParser(parser);
        return true;
    });
    const bool injected = CountingAllocator::Injected() != 0;
    if (parsed) {
        EXPECT_EQ(DumpTree(tree), expectedDump) << "k=" << failAt;
    } else {
        EXPECT_EQ(tree, nullptr) << "k=" << failAt;
        EXPECT_TRUE(injected) << "k=" << failAt << ": failed without an allocation failure";
    }
    nkDeleteKivoTag(tree);
    EXPECT_EQ(CountingAllocator::LiveCount(), 0u)
        << "k=" << failAt << ": " << CountingAllocator::LiveBytes() << " bytes leaked";
    return {injected, parsed};
}

// Fails each allocation of a parse of `pieces` in turn, until one passes
// without a failure; returns how many allocation points there were.
std::uint64_t SweepEveryAllocation(const std::vector<std::string>& pieces,
                                   const std::string& expectedDump, int& absorbed) {
    std::uint64_t failAt = 1;
    for (;; ++failAt) {
        const ParseOutcome outcome = ParseFailingAt(failAt, pieces, expectedDump);
        if (!outcome.injected || ::testing::Test::HasFailure()) {
            break;
        }
        // expat recovers from a few failures on its own (an optional
        // buffer it can do without); the tree must still be exact.
        absorbed += outcome.parsed ? 1 : 0;
    }
    EXPECT_FALSE(::testing::Test::HasFailure()) << "stopped at k=" << failAt;
    const std::uint64_t points = CountingAllocator::Counted();
    EXPECT_EQ(points, failAt - 1);
    return points;
}

TEST(AllocationFailure, EveryAllocationOfAThreePieceParseFailsCleanly) {
    int absorbed = 0;
    const std::uint64_t points = SweepEveryAllocation(Pieces(), kExpectedDump, absorbed);
    EXPECT_GT(points, 30u) << "the parse no longer reaches the allocations it was made for";
    std::cout << "[ sweep    ] three-piece parse: " << points << " allocation points, " << absorbed
              << " absorbed without failing the parse\n";
    RecordProperty("allocation_points", static_cast<int>(points));
    RecordProperty("absorbed", absorbed);
}

// A well-known DTD's entities in text, in a declared entity, in an attribute
// and in a default: the start tag is rebuilt by a throwaway expat, whose
// every allocation must fail as cleanly.
TEST(AllocationFailure, EveryAllocationOfAKnownDtdsEntitiesFailsCleanly) {
    const std::string document =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" [\n"
        "<!ENTITY sig \"&copy; us\"><!ATTLIST p lang CDATA \"&laquo;en&raquo;\">]>\n"
        "<html><p title=\"a&nbsp;b &sig;\">x&mdash;y</p></html>";
    const std::string expected =
        R"(html{p[title="a\xC2\xA0b \xC2\xA9 us" lang="\xC2\xABen\xC2\xBB"]="x\xE2\x80\x94y"})";
    const std::size_t cut = document.find("<p");
    ASSERT_TRUE(ParseFailingAt(0, {document}, expected).parsed);
    int absorbed = 0;
    const std::uint64_t points =
        SweepEveryAllocation({document.substr(0, cut), document.substr(cut)}, expected, absorbed);
    EXPECT_GT(points, 30u) << "the parse no longer reaches the rebuilt start tag";
}

TEST(AllocationFailure, TheSweptDocumentParsesToTheExpectedTree) {
    // Without any failure, one piece and three pieces give the same tree.
    const std::vector<std::string> pieces = Pieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], kDocument);
    EXPECT_TRUE(ParseFailingAt(0, pieces).parsed);
    EXPECT_TRUE(ParseFailingAt(0, {kDocument}).parsed);
}

// Tags, each with an attribute and a value too long to be kept inline: 3,000
// of them fill several 64 KiB pages, 40,000 go on past the first 4 MiB of
// small pages into 2 MiB chunks where the system offers them.
std::string EntryList(int entries) {
    std::string text = "<list>";
    for (int i = 0; i < entries; ++i) {
        const std::string n = std::to_string(i);
        text.append("<entry id=\"").append(n).append("\">a value longer than the inline bytes ");
        text.append(n).append("</entry>");
    }
    return text + "</list>";
}

constexpr std::size_t kPageBytes = std::size_t{64} * 1024;
constexpr std::size_t kChunkBytes = std::size_t{2} * 1024 * 1024;

// Names each case of a table after its `name`.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& table) const {
        return table.param.name;
    }
};

// One element with a text value and an attribute value of 3 MiB each: blocks
// alone, mapped on Linux.
std::string HugeValues() {
    const std::string value(std::size_t{3} * 1024 * 1024, 'v');
    return "<doc a=\"" + value + "\">" + value + "</doc>";
}

struct SweptList {
    const char* name;
    std::string (*build)();
    // Fewer allocation points would mean the parse or the clone no longer
    // reaches the storage the case was made for.
    std::uint64_t minParsePoints;
    std::uint64_t minClonePoints;
};

// The case's name, so that a listed test name never holds the parameter's
// bytes, which differ from build to build.
void PrintTo(const SweptList& list, std::ostream* out) {
    *out << list.name;
}

class ManyPageSweep : public ::testing::TestWithParam<SweptList> {};

TEST_P(ManyPageSweep, EveryAllocationOfAParseAndACloneFailsCleanly) {
    const std::string document = GetParam().build();
    std::string expected;
    std::uint64_t points = 0;
    for (std::uint64_t failAt = 0;; ++failAt) {
        CountingAllocator::StartScenario(failAt);
        KivoParserHandle parser = CallArmed([] { return nkCreateKivoParser(); });
        const int parsed = parser == nullptr ? 0 : CallArmed([&] {
            return nkParserKivoBuffer(parser, document.data(), static_cast<int>(document.size()),
                                      1);
        });
        KivoTagHandle tree = parser == nullptr ? nullptr : nkGetParserKivo(parser, 1);
        nkDeleteKivoParser(parser);
        if (failAt == 0) {
            ASSERT_EQ(parsed, 1);
            expected = DumpTree(tree);
        } else if (parsed == 1) {
            EXPECT_EQ(DumpTree(tree), expected) << "k=" << failAt;
        } else {
            EXPECT_EQ(tree, nullptr) << "k=" << failAt;
        }
        nkDeleteKivoTag(tree);
        EXPECT_EQ(CountingAllocator::LiveCount(), 0u) << "k=" << failAt;
        if ((failAt != 0 && CountingAllocator::Injected() == 0) || HasFailure()) {
            points = failAt - 1;
            break;
        }
    }
    EXPECT_GT(points, GetParam().minParsePoints);

    KivoParserHandle parser = nkCreateKivoParser();
    ASSERT_EQ(nkParserKivoBuffer(parser, document.data(), static_cast<int>(document.size()), 1), 1);
    KivoTagHandle source = nkGetParserKivo(parser, 1);
    nkDeleteKivoParser(parser);
    for (std::uint64_t failAt = 1;; ++failAt) {
        CountingAllocator::StartScenario(failAt);
        KivoTagHandle copy = CallArmed([source] { return nkCloneKivoTag(source); });
        const bool injected = CountingAllocator::Injected() != 0;
        EXPECT_EQ(DumpTree(source), expected) << "k=" << failAt;
        if (copy != nullptr) {
            EXPECT_EQ(DumpTree(copy), expected) << "k=" << failAt;
        }
        EXPECT_EQ(copy == nullptr, injected) << "k=" << failAt;
        nkDeleteKivoTag(copy);
        EXPECT_EQ(CountingAllocator::LiveCount(), 0u) << "k=" << failAt;
        if (!injected || HasFailure()) {
            EXPECT_GT(failAt, GetParam().minClonePoints);
            break;
        }
    }
    nkDeleteKivoTag(source);
}

// 64 small pages come before the first chunk.
INSTANTIATE_TEST_SUITE_P(AllocationFailure, ManyPageSweep,
                         ::testing::Values(SweptList{"pages", [] { return EntryList(3000); }, 8, 4},
                                           SweptList{"chunks", [] { return EntryList(40000); }, 66,
                                                     66},
                                           SweptList{"hugeValues", HugeValues, 4, 1}),
                         CaseName());

struct KeptTagCase {
    const char* name;
    int entries;
    int kept;
    // What each of the kept tag's three blocks (the tag, its attribute list,
    // its long value) may pin at most: the page or chunk it sits on.
    std::size_t perBlock;
};

void PrintTo(const KeptTagCase& keptTag, std::ostream* out) {
    *out << keptTag.name;
}

// Starts counting from nothing, parses `document` whole with every
// allocation counted, and returns its tree with the parser deleted, or null
// when the parse failed.
KivoTagHandle ParseCounted(const std::string& document) {
    CountingAllocator::StartScenario(0);
    KivoParserHandle parser = CallArmed([] { return nkCreateKivoParser(); });
    const int parsed = CallArmed([&] {
        return nkParserKivoBuffer(parser, document.data(), static_cast<int>(document.size()), 1);
    });
    KivoTagHandle root = parsed == 1 ? nkGetParserKivo(parser, 1) : nullptr;
    nkDeleteKivoParser(parser);
    return root;
}

class KeptTag : public ::testing::TestWithParam<KeptTagCase> {};

TEST_P(KeptTag, PinsOnlyThePagesOfItsOwnBlocks) {
    const KeptTagCase& c = GetParam();
    const std::string document = EntryList(c.entries);
    KivoTagHandle root = ParseCounted(document);
    ASSERT_NE(root, nullptr);
    const std::size_t wholeTree = CountingAllocator::LiveBytes();
    KivoTagHandle kept = nkGetKivoTagSubTag(root, c.kept, 1);
    nkDeleteKivoTag(root);
    EXPECT_LE(CountingAllocator::LiveBytes(), 3 * c.perBlock);
    EXPECT_GT(wholeTree, 2 * (3 * c.perBlock)) << "the document no longer spans enough storage";
    const std::string id = std::to_string(c.kept);
    EXPECT_EQ(nkGetKivoTagAttr(kept, "id"), id);
    EXPECT_EQ(nkGetKivoTagValue(kept), "a value longer than the inline bytes " + id);
    nkDeleteKivoTag(kept);
    EXPECT_EQ(CountingAllocator::LiveCount(), 0u);
}

// The first case keeps a tag from the small pages; the second keeps the last
// tag of a tree that has gone on to chunks (where the system has none, it is
// on a small page, within the same bound).
INSTANTIATE_TEST_SUITE_P(PageStorage, KeptTag,
                         ::testing::Values(KeptTagCase{"fromPages", 3000, 1500, kPageBytes},
                                           KeptTagCase{"fromChunks", 150000, 149999, kChunkBytes}),
                         CaseName());

std::size_t LiveAllocationsOfTree(const std::string& document) {
    KivoTagHandle root = ParseCounted(document);
    EXPECT_NE(root, nullptr);
    const std::size_t live = CountingAllocator::LiveCount();
    nkDeleteKivoTag(root);
    EXPECT_EQ(CountingAllocator::LiveCount(), 0u);
    return live;
}

TEST(PageStorage, ALargeTreeGoesOnChunksAfterItsFirstPages) {
#if !defined(__linux__)
    GTEST_SKIP() << "only the Linux build takes chunks advised for huge pages";
#else
    // About 24 MiB of tree: 64 pages of 64 KiB, then chunks. On pages alone
    // it would take over 380 allocations.
    const std::size_t live = LiveAllocationsOfTree(EntryList(150000));
    EXPECT_LE(live, 64u + 14u);
    EXPECT_GE(live, 64u + 6u);
#endif
}

TEST(PageStorage, ASmallTreeTakesNoChunk) {
    CountingAllocator::StartScenario(0);
    const std::string document = EntryList(10);
    KivoParserHandle parser = CallArmed([] { return nkCreateKivoParser(); });
    ASSERT_EQ(CallArmed([&] {
                  return nkParserKivoBuffer(parser, document.data(),
                                            static_cast<int>(document.size()), 1);
              }),
              1);
    KivoTagHandle root = nkGetParserKivo(parser, 1);
    nkDeleteKivoParser(parser);
    EXPECT_LE(CountingAllocator::LiveBytes(), kPageBytes);
    EXPECT_EQ(nkGetKivoTagSubTagCount(root), 10);
    nkDeleteKivoTag(root);
}

} // namespace
