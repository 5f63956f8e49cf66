/*
 * Drives the library's C++ writer through toXml, write and the name helpers, and compares either
 * the exact text or the tree read back from it. Trees are compared by the text DumpTree makes of
 * them, so two trees count as the same when their dumps match. The round-trip tests pass a file's
 * bytes to RoundTripFault, which parses and dumps them and then calls WrittenFault for each
 * indent; a returned string is the failure message, and an empty one means no fault. Tests that
 * read files from the source tree find them through the NKKIVO_SOURCE_DIR environment variable.
 */
#include "nkKivo.hpp"
#include "testkit/ConformanceCatalog.h"
#include "testkit/SmallStackThread.h"
#include "testkit/TreeDump.h"
#include "testkit/WriterCases.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The writer: its exact bytes, what it refuses, and that parsing what it
// writes gives the same tree again.

namespace {

namespace fs = std::filesystem;

// With the variable unset the path is empty, and the files named below it are then looked up from
// the working directory.
fs::path SourceDir() {
    const char* const dir = std::getenv("NKKIVO_SOURCE_DIR");
    return dir != nullptr ? fs::path(dir) : fs::path();
}

// Writes `tree` with `indent` and parses that again. Returns "" when the
// tree read back dumps as `dump`, else what differs.
std::string WrittenFault(nkKivo::Tag tree, const std::string& dump, std::size_t indent) {
    // Writing stands outside the try block, so a tree the writer refuses throws out of this
    // function and fails the calling test instead of giving a fault string.
    const std::string written = nkKivo::toXml(tree, nkKivo::WriteOptions{indent});
    try {
        const nkKivo::Tree again = nkKivo::parse(written);
        const std::string after = DumpTree(again.root().handle());
        return dump == after ? "" : "trees differ:\n  " + dump + "\n  " + after;
    } catch (const nkKivo::ParseError& error) {
        return std::string("its output is refused: ") + error.what() + "\n  " + written;
    }
}

// Parses `bytes`, writes the tree compact and indented and parses each again.
// Returns "" when the library refuses `bytes` or the trees agree, else what
// differs.
std::string RoundTripFault(const std::string& bytes, bool& parsed) {
    nkKivo::Tree tree;
    try {
        tree = nkKivo::parse(bytes);
    } catch (const nkKivo::ParseError&) {
        // Refusal and a faultless round trip both return "", so callers can tell them apart only
        // by `parsed`.
        parsed = false;
        return "";
    }
    parsed = true;
    // The dump is taken once, from the tree as first parsed, so both written forms are held to the
    // same reference.
    const std::string before = DumpTree(tree.root().handle());
    // Indent 0 is the compact form. The first fault returns at once, so a fault in the compact
    // form leaves the indented one untried.
    for (const std::size_t indent : {std::size_t{0}, std::size_t{2}}) {
        const std::string fault = WrittenFault(tree.root(), before, indent);
        if (!fault.empty()) {
            return (indent == 0 ? "compact: " : "indented: ") + fault;
        }
    }
    return "";
}

} // namespace

TEST(CxxWriter, WritesCompactXmlWithTheValueBeforeTheSubTags) {
    // The text runs "head" and "tail" lose their outer white space and join to "headtail", which
    // is written ahead of <e/> although <e/> came first. The white space in <m> counts as no
    // value, so it shrinks to <m/>. Attributes keep their order, b before a, while the declaration
    // and the comment are gone.
    const nkKivo::Tree tree = nkKivo::parse("<?xml version='1.0'?>\n<!-- note -->\n"
                                            "<r b='2' a='1'>\n  <e/>\n  head <s>x</s> tail\n"
                                            "  <n k=''></n><m>  </m>\n</r>\n");
    EXPECT_EQ(nkKivo::toXml(tree.root()),
              R"(<r b="2" a="1">headtail<e/><s>x</s><n k=""/><m/></r>)");
}

TEST(CxxWriter, IndentsOnlyBetweenTagsByTheSharedTable) {
    for (const IndentCase& c : IndentCases()) {
        SCOPED_TRACE(c.label);
        const nkKivo::Tree tree = nkKivo::parse(c.document);
        const std::string written = nkKivo::toXml(tree.root(), nkKivo::WriteOptions{c.indent});
        EXPECT_EQ(written, c.written);
        // Reading the indented text back shows that the added line breaks and spaces do not end up
        // in the value of a tag.
        const nkKivo::Tree again = nkKivo::parse(written);
        EXPECT_EQ(DumpTree(again.root().handle()), DumpTree(tree.root().handle()));
    }
}

TEST(CxxWriter, IndentingKeepsAValueBuiltByHandByteForByte) {
    nkKivo::Tree tree("r");
    const nkKivo::Tag note = tree->append(nkKivo::Tree("note"));
    // Because <note> has a value, nothing may be added inside it: a line break before <inside/>
    // would be read back as part of its text. <r> has no value, so its sub tags each get a line of
    // their own, three spaces in.
    note.setValue("  two spaces each side  ");
    note.append(nkKivo::Tree("inside"));
    tree->append(nkKivo::Tree("after"));
    EXPECT_EQ(nkKivo::toXml(tree.root(), nkKivo::WriteOptions::indentedBy(3)),
              "<r>\n   <note>  two spaces each side  <inside/></note>\n   <after/>\n</r>");
    EXPECT_EQ(nkKivo::toXml(tree.root()), nkKivo::toXml(tree.root(), nkKivo::WriteOptions()));
}

TEST(CxxWriter, EscapesTextAndAttributeValuesByTheSharedTable) {
    for (const WriterCase& c : WriterCases()) {
        SCOPED_TRACE(c.label);
        // The same stored text is written once as a value and once as an attribute, since the
        // table expects different escapes in the two places.
        nkKivo::Tree tag("t");
        tag->setValue(c.stored);
        EXPECT_EQ(nkKivo::toXml(tag.root()), "<t>" + c.asValue + "</t>");
        // Emptying the value lets the tag close as <t .../>, so the second comparison sees the
        // attribute's escapes alone.
        tag->setValue("");
        tag->setAttr("a", c.stored);
        EXPECT_EQ(nkKivo::toXml(tag.root()), "<t a=\"" + c.asAttribute + "\"/>");
    }
}

TEST(CxxWriter, RefusesWhatXmlCannotCarryNamingTheTagOrAttribute) {
    struct Case {
        const char* label;
        const char* tagName;
        const char* attrName;
        std::string text; // goes into the value, or the attribute when attrName is set
        // Looked up with find in the error text, so a row may hold the whole message or just the
        // part that names the tag or attribute.
        const char* message;
    };
    // The combining mark row splits its literal because a hex escape takes in every hex digit
    // after it: written together, the "a" would become part of "\x80".
    const Case cases[] = {
        {"empty tag name", "", nullptr, "", "the tag name \"\" is not an XML name"},
        {"starts with a digit", "1a", nullptr, "", "the tag name \"1a\" is not an XML name"},
        {"starts with a hyphen", "-a", nullptr, "", "tag name \"-a\""},
        {"a space", "a b", nullptr, "", "tag name \"a b\""},
        {"a combining mark first",
         "\xCC\x80"
         "a",
         nullptr, "", "is not an XML name"},
        {"bytes that are not UTF-8", "a\xFF", nullptr, "", "is not an XML name"},
        {"an overlong encoding", "a\xC1\x81", nullptr, "", "is not an XML name"},
        {"an encoded surrogate", "a\xED\xA0\x80", nullptr, "", "is not an XML name"},
        {"a cut sequence", "a\xE2\x82", nullptr, "", "is not an XML name"},
        {"a control byte in the name", "a\x01", nullptr, "", "tag name \"a\\x01\""},
        {"attribute name", "t", "x y", "", "the attribute name \"x y\" of tag \"t\" is not"},
        {"empty attribute name", "t", "", "", "the attribute name \"\" of tag \"t\""},
        {"a control byte in a value", "t", nullptr, "a\x01z",
         "the value of tag \"t\" holds a control byte"},
        {"an escape in a value", "t", nullptr, "\x1B[0m", "the value of tag \"t\""},
        {"a control byte in an attribute", "t", "k", "\x0B",
         "the attribute \"k\" of tag \"t\" holds a control byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The tag under test sits below a root with a valid name, so the writer has to check sub
        // tags as well as the tag it is handed.
        nkKivo::Tree tree("top");
        const nkKivo::Tag tag = tree->append(nkKivo::Tree("t"));
        // The setters stand outside the try block: they must accept bad names and control bytes,
        // and the refusal must come from write.
        tag.setName(c.tagName);
        if (c.attrName != nullptr) {
            tag.setAttr(c.attrName, c.text);
        } else {
            tag.setValue(c.text);
        }
        std::ostringstream out;
        try {
            nkKivo::write(out, tree.root());
            ADD_FAILURE() << "written: " << out.str();
        } catch (const nkKivo::WriteError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(nkKivo::toXml(nkKivo::Tag()), nkKivo::WriteError);
}

TEST(CxxWriter, AcceptsEveryKindOfXmlName) {
    // The names cover one- to four-byte UTF-8 sequences. "a\xCC\x80" holds the combining mark that
    // the test above refuses as a first character; after a letter it is allowed.
    for (const char* name :
         {"a", "_", ":", "a:b:c", "A-1.b_\xC2\xB7", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD\xE6\x96\x87",
          "\xF0\x90\x80\x80", "a\xCC\x80", "x\xE2\x80\xBF"}) {
        SCOPED_TRACE(name);
        nkKivo::Tree tag(name);
        // Using the name for the tag and for its attribute checks both places with one expected
        // string.
        tag->setAttr(name, "v");
        EXPECT_EQ(nkKivo::toXml(tag.root()), std::string("<") + name + " " + name + "=\"v\"/>");
    }
}

TEST(CxxWriter, TheNameRuleIsAskedByNameAndSaysWhy) {
    struct Case {
        const char* name;
        bool isName;
    };
    const Case cases[] = {
        {"a", true},
        {"a:b", true},
        {"_1", true},
        {"\xC3\xA9", true},
        {"", false},
        {"1a", false},
        {"a b", false},
        {"-a", false},
        {"a<b", false},
        {"\xC3", false},
        {"\xED\xA0\x80", false}, // a surrogate
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(nkKivo::isXmlName(test.name), test.isName);
        // checkName returns an empty optional for a good name, otherwise the message. Its second
        // argument is the word the message uses for the thing named, here "tag" and further down
        // "attribute".
        const std::optional<std::string> why = nkKivo::checkName(test.name, "tag");
        EXPECT_EQ(why.has_value(), !test.isName);
        if (why) {
            EXPECT_EQ(*why, "the tag name " + nkKivo::quoted(test.name) + " is not an XML name");
        }
    }
    EXPECT_EQ(nkKivo::checkName("1a", "attribute"),
              std::optional<std::string>("the attribute name \"1a\" is not an XML name"));
    // Inside the quotes, a quote mark, a backslash and a line feed become \x22, \x5C and \x0A, so
    // the quoted text stays on one line and its end is plain to see.
    EXPECT_EQ(nkKivo::quoted("a\"b\\c\n"), "\"a\\x22b\\x5Cc\\x0A\"");
}

// A sink that keeps each piece the writer hands it.
class PieceSink final : public nkKivo::WriteSink {
  public:
    // A string_view owns no bytes, so the text is copied into a string that outlasts the call.
    void put(std::string_view text) override { pieces.emplace_back(text); }
    std::vector<std::string> pieces;
};

TEST(CxxWriter, ASinkGetsTheTextInOrderInPiecesOfSomeKilobytes) {
    nkKivo::Tree top("top");
    // Each item takes about 34 bytes with its indent and line feed, some 669,000 in all. At 65,536
    // bytes a piece at most, that needs at least eleven pieces.
    for (int i = 0; i < 20000; ++i) {
        top->append(nkKivo::Tree("item")).setValue("value number " + std::to_string(i));
    }
    PieceSink sink;
    nkKivo::write(sink, top.root(), nkKivo::WriteOptions::indentedBy(2));
    const std::string whole = nkKivo::toXml(top.root(), nkKivo::WriteOptions::indentedBy(2));
    ASSERT_GT(sink.pieces.size(), 2U) << "a large tree comes in more than one piece";
    std::string joined;
    for (const std::string& piece : sink.pieces) {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), std::size_t{64} * 1024);
        joined += piece;
    }
    EXPECT_EQ(joined, whole);

    PieceSink small;
    // The parsed tree is a temporary that lives until the end of this statement, so the root stays
    // valid for the whole write.
    nkKivo::write(small, nkKivo::parse("<a x='1'>t</a>").root());
    EXPECT_EQ(small.pieces, std::vector<std::string>{"<a x=\"1\">t</a>"})
        << "a small tree comes whole, once the writer has finished";
}

TEST(CxxWriter, TheSampleDocumentComesBackAsTheSameTree) {
    const nkKivo::Tree sample = nkKivo::parseFile((SourceDir() / "examples/sample.xml").string());
    const std::string written = nkKivo::toXml(sample.root());
    // rfind with position 0 can match only at the very start, which makes this a test of the
    // prefix.
    EXPECT_EQ(written.rfind("<box xmlns=\"urn:example:recipes\"", 0), 0U) << written;
    // The tab and the line feed have to be written as character references: a parser turns the
    // bare characters in an attribute value into spaces, and the tree read back would differ.
    EXPECT_NE(written.find(R"(<tabs sep="a&#9;b" note="line&#10;break"/></box>)"),
              std::string::npos)
        << written;
    const nkKivo::Tree again = nkKivo::parse(written);
    EXPECT_EQ(DumpTree(again.root().handle()), DumpTree(sample.root().handle()));
}

TEST(CxxWriter, AMillionLevelsAreWrittenOnASmallStack) {
    constexpr std::size_t kMillion = 1000000;
    std::string document;
    for (std::size_t i = 0; i < kMillion; ++i) {
        document += "<d>";
    }
    // The text keeps the innermost tag from being written as <d/>, so the output can equal the
    // input exactly.
    document += "x";
    for (std::size_t i = 0; i < kMillion; ++i) {
        document += "</d>";
    }
    std::string written;
    // The tree is made inside the lambda, so parsing, writing and destroying it all happen on the
    // small stack, where a call per level would need a million frames.
    const bool ran = RunOnSmallStack([&] {
        const nkKivo::Tree chain = nkKivo::parse(document);
        written = nkKivo::toXml(chain.root());
    });
    ASSERT_TRUE(ran) << "could not start a thread with a small stack";
    EXPECT_EQ(written, document);
}

TEST(CxxWriter, RoundTripsTheFuzzCorpus) {
    const fs::path corpus = SourceDir() / "fuzz/corpus/parse";
    // Stops here with the path in the message; directory_iterator would throw on a missing
    // directory.
    ASSERT_TRUE(fs::is_directory(corpus)) << corpus;
    int accepted = 0;
    int refused = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        bool parsed = false;
        const std::string fault = RoundTripFault(ReadFile(entry.path()), parsed);
        EXPECT_EQ(fault, "") << entry.path();
        (parsed ? accepted : refused) += 1;
    }
    std::printf("fuzz corpus: %d documents round-tripped, %d refused by the library\n", accepted,
                refused);
    // Without this the test would pass on an empty corpus, or if the library refused every
    // document in it.
    EXPECT_GT(accepted, 0);
}

TEST(CxxWriter, RoundTripsTheConformanceSuite) {
    const fs::path unpacked = NKKIVO_CONFORMANCE_DIR;
    // A missing suite skips the test, whereas a missing fuzz corpus fails its own.
    if (!fs::exists(unpacked / "xmlconf")) {
        GTEST_SKIP() << "the conformance suite is not unpacked at " << unpacked
                     << ": its zip was not found at " NKKIVO_CONFORMANCE_ZIP
                        " (set the CMake cache variable NKKIVO_CONFORMANCE_ZIP)";
    }
    int accepted = 0;
    // Whether a document ought to be accepted is not judged here; a refused one is just left out
    // of the count.
    for (const fs::path& document : CatalogDocuments(ReadCatalog(unpacked / "xmlconf"))) {
        bool parsed = false;
        const std::string fault = RoundTripFault(ReadFile(document), parsed);
        EXPECT_EQ(fault, "") << document;
        accepted += parsed ? 1 : 0;
    }
    std::printf("conformance suite: %d accepted documents round-tripped\n", accepted);
    // The lower bound catches a catalog that yields too few documents and a library that refuses
    // too many.
    EXPECT_GT(accepted, 800); // 881 with the suite of 2013
}
