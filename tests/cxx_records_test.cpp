/*
 * Checks that cutting a document into records gives the same subtrees, remainder and refusals
 * however its bytes are split. A helper feeds a text to a Records object in pieces of a chosen
 * size, drains the finished records after each feed, then asks for the rest and flattens
 * everything to dump strings that a table of cases can be compared with. The later tests hold a
 * refusal against the one a whole parse gives, and read a generated file through a callback.
 */
#include "nkKivo.hpp"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reading a document record by record: each record the very subtree a whole
// parse gives, by the whole document's rules, in any pieces; what stays of
// the document element; refusals placed in the whole document.

namespace {

// The outcome of one pass, kept as strings so that it outlives the Records object and its trees.
// When error is set, records still holds what was finished before the refusal.
struct Split {
    std::vector<std::string> records;
    std::string rest;
    std::optional<nkKivo::ParseError> error;
};

// `text` through Records in pieces of `pieceSize` (0: whole), each record
// and the rest as DumpTree shows them.
Split SplitInPieces(std::string_view text, const nkKivo::RecordRule& rule, std::size_t pieceSize) {
    Split split;
    nkKivo::Records records(rule);
    // A step one longer than the text makes the first piece the final one, so 0 means a single
    // feed. With 10 bytes and a step of 3 the pieces start at 0, 3, 6 and 9, and the last holds
    // one byte.
    const std::size_t step = pieceSize == 0 ? text.size() + 1 : pieceSize;
    for (std::size_t at = 0;; at += step) {
        const bool isFinal = at + step >= text.size();
        split.error = records.feed(text.substr(std::min(at, text.size()), step), isFinal);
        // Draining comes before the error check because a feed that ends in a refusal may have
        // completed records first. An empty tree ends the loop.
        for (nkKivo::Tree record = records.next(); record; record = records.next()) {
            split.records.push_back(DumpTree(record.root().handle()));
        }
        if (split.error || isFinal) {
            break;
        }
    }
    const nkKivo::Tree rest = records.rest();
    split.rest = rest ? DumpTree(rest.root().handle()) : "(none)";
    return split;
}

// The expected strings use DumpTree's form, in which a byte outside ASCII shows as an escape: the
// raw strings hold a backslash, an x and two hex digits, not the byte itself.
struct RecordCase {
    const char* label;
    std::string text;
    nkKivo::RecordRule rule;
    std::vector<std::string> records;
    std::string rest;
};

// Depth counts from 1 at the document element, so atDepth(2) takes its direct children and
// atDepth(3) the rows inside each t. In the first case the text around the removed records joins
// up as headmidtail, without the spaces around mid.
const std::vector<RecordCase>& RecordCases() {
    static const std::vector<RecordCase> cases = {
        {"by depth",
         "<list a='1'>head<r n='1'><x>1</x></r> mid <r n='2'/><other/>tail</list>",
         nkKivo::RecordRule::atDepth(2),
         {R"(r[n="1"]{x="1"})", R"(r[n="2"])", "other"},
         R"(list[a="1"]="headmidtail")"},
        {"by name, others stay, a record's own kind inside it is part of it",
         "<list><r n='1'><r>inner</r></r><other><r n='2'/></other></list>",
         nkKivo::RecordRule::named("r"),
         {R"(r[n="1"]{r="inner"})", R"(r[n="2"])"},
         "list{other}"},
        {"the document element is never a record",
         "<r><r/></r>",
         nkKivo::RecordRule::named("r"),
         {"r"},
         "r"},
        {"deeper records, their containers stay empty",
         "<db><t><row>1</row><row>2</row></t><t><row>3</row></t></db>",
         nkKivo::RecordRule::atDepth(3),
         {R"(row="1")", R"(row="2")", R"(row="3")"},
         "db{t t}"},
        {"the DTD's entities and defaults reach every record",
         "<!DOCTYPE d [<!ENTITY e 'E'><!ATTLIST r k CDATA 'v'>]>\n<d><r>&e;</r><r x='&e;'/></d>",
         nkKivo::RecordRule::atDepth(2),
         {R"(r[k="v"]="E")", R"(r[x="E" k="v"])"},
         "d"},
        {"the document's encoding reaches every record",
         "<?xml version='1.0' encoding='windows-1252'?><d><r>\x80</r><r a='\xE9'/></d>",
         nkKivo::RecordRule::atDepth(2),
         {R"(r="\xE2\x82\xAC")", R"(r[a="\xC3\xA9"])"},
         "d"},
        {"a known DTD's entities",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html><p>a&eacute;</p></html>",
         nkKivo::RecordRule::named("p"),
         {R"(p="a\xC3\xA9")"},
         "html"},
    };
    return cases;
}

} // namespace

TEST(CxxRecords, EachRecordIsItsSubtreeAndTheRestStaysInAnyPieces) {
    for (const RecordCase& document : RecordCases()) {
        // The small sizes put piece boundaries inside tags, entity references and declarations, so
        // parsing state has to survive from one feed to the next.
        for (const std::size_t pieceSize : {0U, 1U, 2U, 3U, 7U}) {
            SCOPED_TRACE(std::string(document.label) + ", pieces of " + std::to_string(pieceSize));
            const Split split = SplitInPieces(document.text, document.rule, pieceSize);
            // The message is evaluated only if the assertion fails, so the error is not
            // dereferenced when it is absent.
            ASSERT_FALSE(split.error) << split.error->what();
            EXPECT_EQ(split.records, document.records);
            EXPECT_EQ(split.rest, document.rest);
        }
    }
}

TEST(CxxRecords, ARefusalIsPlacedInTheWholeDocumentAfterTheRecordsBeforeIt) {
    const std::string text = "<d>\n<r>1</r>\n<r>2</r>\n<r>3</x>\n<r>4</r></d>";
    // A starting value that the catch below replaces. If the parse succeeds, FAIL leaves the test,
    // so the loop never compares with these zeros.
    nkKivo::ParseError whole(0, 0, "");
    try {
        nkKivo::parse(text);
        FAIL() << "accepted";
    } catch (const nkKivo::ParseError& error) {
        whole = error;
    }
    for (const std::size_t pieceSize : {0U, 1U, 5U}) {
        SCOPED_TRACE(pieceSize);
        const Split split = SplitInPieces(text, nkKivo::RecordRule::atDepth(2), pieceSize);
        ASSERT_TRUE(split.error);
        EXPECT_EQ(split.error->line(), whole.line());
        EXPECT_EQ(split.error->column(), whole.column());
        EXPECT_EQ(split.error->reason(), whole.reason());
        // The mismatched end tag is in the third record, so the two before it come out and neither
        // the third nor the fourth does.
        EXPECT_EQ(split.records, (std::vector<std::string>{R"(r="1")", R"(r="2")"}));
        EXPECT_EQ(split.rest, "(none)");
    }
    nkKivo::Records records(nkKivo::RecordRule::atDepth(2));
    EXPECT_TRUE(records.feed("<a/>", true) == std::nullopt);
    // The feed above was marked final, which closes the document; feeding again is a misuse by the
    // caller and throws instead of returning a ParseError.
    EXPECT_THROW(records.feed("<b/>", true), std::logic_error);
}

TEST(CxxRecords, AFileIsReadRecordByRecordAndItsRefusalNamesIt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("nkkivo-records-" + std::to_string(std::random_device()()) + ".xml");
    std::string text = "<export version='2'>";
    for (int i = 0; i < 50000; ++i) {
        text += "\n  <node id='" + std::to_string(i) + "'><tag k='a' v='b'/></node>";
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path, std::ios::binary) << text << "\n</export>";
    std::size_t count = 0;
    std::size_t checksum = 0;
    const nkKivo::Tree rest = nkKivo::forEachRecord(
        path.string(), nkKivo::RecordRule::named("node"),
        [&](nkKivo::Tree record) {
            checksum += std::stoul(std::string(*record->attr("id")));
            count += record->subTags().size() == 1 ? 1U : 0U;
        },
        4096);
    EXPECT_EQ(count, 50000U);
    // The ids run from 0 to 49999 and sum to 1249975000. The product before the division is
    // 2499950000, which still fits 32 unsigned bits.
    EXPECT_EQ(checksum, 49999U * 50000U / 2);
    EXPECT_EQ(DumpTree(rest.root().handle()), R"(export[version="2"])");

    std::ofstream(path, std::ios::binary) << text << "\n</exp>";
    count = 0;
    try {
        nkKivo::forEachRecord(path.string(), nkKivo::RecordRule::named("node"),
                              [&](const nkKivo::Tree&) { ++count; });
        ADD_FAILURE() << "accepted";
    } catch (const nkKivo::ParseError& error) {
        EXPECT_EQ(error.path(), path.string());
        EXPECT_EQ(error.line(), 50002U);
        EXPECT_EQ(error.column(), 3U);
    }
    EXPECT_EQ(count, 50000U);
    std::filesystem::remove(path);
}
