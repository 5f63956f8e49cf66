#include "nkKivo.hpp"
#include "testkit/PathCases.h"
#include "testkit/SmallStackThread.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Finding tags: the deep searches, and paths, what they select from where
// and what a malformed one is told.

namespace {

using nkKivo::Tag;
using nkKivo::Tree;

// PathFixture(): every tag has an id, so that a selection reads as the list
// of its ids. s3 lies inside s2, and p2 follows s3's subtree, so a selection
// from nested tags is in document order only when it is put there.

std::string Ids(const std::vector<Tag>& tags) {
    std::string ids;
    for (const Tag tag : tags) {
        ids += (ids.empty() ? "" : " ") + std::string(tag.attr("id").value_or("?"));
    }
    return ids;
}

// The tag with that id, found the long way.
Tag ById(const Tree& tree, std::string_view id) {
    return nkKivo::searchFirst(tree.root(), [id](Tag tag) { return tag.attr("id") == id; });
}

} // namespace

TEST(CxxSearch, SearchesTheWholeSubtreeInDocumentOrder) {
    const Tree tree = nkKivo::parse(PathFixture());
    EXPECT_EQ(Ids(nkKivo::searchAll(tree.root(), "server")), "s1 s2 s3");
    EXPECT_EQ(Ids(nkKivo::searchAll(tree.root(), "config")), "config"); // the top tag counts
    EXPECT_EQ(Ids(nkKivo::searchAll(ById(tree, "s2"), "host")), "h2 h3");
    EXPECT_EQ(Ids(nkKivo::searchAll(tree.root(), "nothing")), "");
    EXPECT_EQ(Ids({nkKivo::searchFirst(tree.root(), "host")}), "h1");
    EXPECT_EQ(Ids({nkKivo::searchFirst(ById(tree, "g1"), "host")}), "h3");
    EXPECT_FALSE(nkKivo::searchFirst(tree.root(), "nothing"));
    EXPECT_FALSE(nkKivo::searchFirst(Tag(), "server"));
    EXPECT_TRUE(nkKivo::searchAll(Tag(), "server").empty());

    const auto hasName = [](Tag tag) { return tag.attr("name").has_value(); };
    EXPECT_EQ(Ids(nkKivo::searchAll(tree.root(), hasName)), "s1 s2 s3");
    EXPECT_EQ(Ids({nkKivo::searchFirst(ById(tree, "s2"), hasName)}), "s2");
}

TEST(CxxPath, SelectsByTheTableInDocumentOrderEachOnce) {
    const Tree tree = nkKivo::parse(PathFixture());
    for (const PathCase& c : PathCases()) {
        SCOPED_TRACE(c.from + ": " + c.path);
        const Tag from = ById(tree, c.from);
        ASSERT_TRUE(from);
        const std::vector<Tag> selected = nkKivo::select(from, c.path);
        EXPECT_EQ(Ids(selected), c.selected);
        EXPECT_EQ(Ids({nkKivo::selectFirst(from, c.path)}),
                  selected.empty() ? "?" : Ids({selected.front()}));
    }
}

TEST(CxxPath, AMalformedPathSaysWhereAndWhatWasExpected) {
    const Tree tree = nkKivo::parse(PathFixture());
    for (const MalformedPathCase& c : MalformedPathCases()) {
        SCOPED_TRACE(c.path);
        const std::optional<nkKivo::PathError> checked = nkKivo::checkPath(c.path);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->path(), c.path);
        EXPECT_EQ(checked->offset(), c.offset);
        EXPECT_EQ(checked->expected(), c.expected);
        try {
            nkKivo::select(tree.root(), c.path);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) { // a standard exception, as promised
            EXPECT_EQ(std::string(error.what()), checked->what());
        }
        EXPECT_THROW(nkKivo::select(Tag(), c.path), nkKivo::PathError); // checked before use
    }
    EXPECT_STREQ(nkKivo::checkPath("a/[x]")->what(),
                 "malformed path \"a/[x]\": at offset 2, expected a name, '*', '.' or '..'");
    EXPECT_FALSE(nkKivo::checkPath("/a//b[@c='d e/f]'][@g]/../*/."));
}

// What the grammar does not know: an operator, a function, a byte no name
// holds, trailing text, white space outside a test. Read loosely, each would
// select nothing without a word; it is refused where it goes wrong instead.
// `expected` is part of what is said to be expected there.
TEST(CxxPath, WhatTheGrammarDoesNotKnowIsRefusedNotAnsweredEmpty) {
    struct Refused {
        std::string path;
        std::size_t offset;
        std::string expected;
    };
    const std::vector<Refused> cases = {
        {"//item[@id>1]", 10, "'=' or ']'"},
        {"//item[@id!='1']", 10, "'=' or ']'"},
        {"//item[@id=='1']", 11, "a quoted value"},
        {"//item[@id=1]", 11, "a quoted value"},
        {"//item[@id='1' and @k]", 15, "']'"},
        {"//item[@id='1' ]x", 16, "'[', '/', '//' or the end"},
        {"//item[1]", 7, "'@'"},
        {"//item[ last() ]", 8, "'@'"},
        {"//item[@ id]", 8, "an attribute name"},
        {"//item[@1]", 8, "an attribute name"},
        {"//item[@id='1']]", 15, "'[', '/', '//' or the end"},
        {"//name/text()", 11, "'[', '/', '//' or the end"},
        {"//a,b", 3, "'[', '/', '//' or the end"},
        {"a|b", 1, "'[', '/', '//' or the end"},
        {"a+b", 1, "'[', '/', '//' or the end"},
        {"a\\b", 1, "'[', '/', '//' or the end"},
        {std::string("a\0b", 3), 1, "'[', '/', '//' or the end"},
        {"a\xC3\x97/b", 1, "'[', '/', '//' or the end"}, // U+00D7, no name character
        {"a\xFF/b", 1, "'[', '/', '//' or the end"},     // no UTF-8 at all
        {"a/1b", 2, "a name, '*', '.' or '..'"},
        {"a/-b", 2, "a name, '*', '.' or '..'"},
        {"//-b", 2, "a name or '*'"},
        {"a/@id", 2, "a name, '*', '.' or '..'"},
        {" a", 0, "a name, '*', '.' or '..'"},
        {"a ", 1, "'[', '/', '//' or the end"},
        {"a / b", 1, "'[', '/', '//' or the end"},
        {"a[@k] ", 5, "'[', '/', '//' or the end"},
        {"a[ ", 3, "'@'"},
        {"a[@k ", 5, "'=' or ']'"},
        {"a[@k = ", 7, "a quoted value"},
        {"a[@k = 'v' ", 11, "']'"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<nkKivo::PathError> checked = nkKivo::checkPath(c.path);
        if (!checked) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        EXPECT_EQ(checked->offset(), c.offset);
        EXPECT_NE(checked->expected().find(c.expected), std::string::npos) << checked->expected();
        EXPECT_THROW(nkKivo::select(Tag(), c.path), nkKivo::PathError);
    }
}

// White space may stand between the parts of a test: after '[', around '='
// and before ']'. Each spelling selects what the compact one does, and
// inside the quotes a space is part of the value.
TEST(CxxPath, WhiteSpaceInsideATestMeansWhatTheCompactSpellingMeans) {
    struct Spelling {
        std::string spaced;
        std::string compact;
        std::string selected;
    };
    const std::vector<Spelling> cases = {
        {R"(//server[ @name = "beta" ])", R"(//server[@name="beta"])", "s2"},
        {"//server[@name= 'beta']", "//server[@name='beta']", "s2"},
        {"//server[@name ='beta']", "//server[@name='beta']", "s2"},
        {"//server[ @name='beta' ]/host", "//server[@name='beta']/host", "h2"},
        {"//server[\t@port\t]", "//server[@port]", "s1"},
        {"server[ @name ][ @port = '80' ]", "server[@name][@port='80']", "s1"},
        {"//*[\r\n@enabled\r\n=\r\n'true'\r\n]", "//*[@enabled='true']", "t1"},
        {"//server[ @name = 'gamma lab' ]/host", "//server[@name='gamma lab']/host", "h3"},
        {"//server[ @name = ' beta' ]", "//server[@name=' beta']", ""},
        {"*[ @id='s2' ]/*/server[ @name ]/host", "*[@id='s2']/*/server[@name]/host", "h3"},
    };
    const Tree tree = nkKivo::parse(PathFixture());
    for (const Spelling& c : cases) {
        SCOPED_TRACE(c.spaced);
        if (const std::optional<nkKivo::PathError> refused = nkKivo::checkPath(c.spaced)) {
            ADD_FAILURE() << refused->what();
            continue;
        }
        EXPECT_EQ(Ids(nkKivo::select(tree.root(), c.compact)), c.selected);
        EXPECT_EQ(Ids(nkKivo::select(tree.root(), c.spaced)), c.selected);
    }
}

// The message shows the path as it was written, its quotes readable; only
// control bytes and '\' are escaped, so that it stays one line.
TEST(CxxPath, TheMessageQuotesThePathAsWritten) {
    const struct {
        std::string path;
        std::string what;
    } cases[] = {
        {R"(//item[@id="1")", R"(malformed path '//item[@id="1"': at offset 14, expected ']')"},
        {"//item[@id='1'", R"(malformed path "//item[@id='1'": at offset 14, expected ']')"},
        {R"(a[@k="it's")", R"(malformed path "a[@k="it's"": at offset 11, expected ']')"},
        {"a\nb", R"(malformed path "a\x0Ab": at offset 1, expected '[', '/', '//' or the end)"},
        {"a\\b", R"(malformed path "a\x5Cb": at offset 1, expected '[', '/', '//' or the end)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<nkKivo::PathError> checked = nkKivo::checkPath(c.path);
        ASSERT_TRUE(checked);
        EXPECT_EQ(std::string(checked->what()), c.what);
    }
}

TEST(CxxPath, ANullTagSelectsNothing) {
    EXPECT_TRUE(nkKivo::select(Tag(), "//a").empty());
    EXPECT_FALSE(nkKivo::selectFirst(Tag(), "a"));
}

// A million nested tags on a small stack: nothing may recurse, and "//d//e"
// starts from a million nested tags, whose subtrees must not be walked one
// by one (a million times half a million steps would not finish).
TEST(CxxPath, AMillionLevelsOnASmallStack) {
    constexpr std::size_t kMillion = 1000000;
    std::string document;
    for (std::size_t i = 0; i < kMillion; ++i) {
        document += "<d>";
    }
    document += "<e/>";
    for (std::size_t i = 0; i < kMillion; ++i) {
        document += "</d>";
    }
    std::size_t found = 0;
    std::size_t underDeepest = 0;
    std::size_t parentsOfDs = 0;
    bool searched = false;
    const bool ran = RunOnSmallStack([&] {
        const Tree chain = nkKivo::parse(document);
        found = nkKivo::select(chain.root(), "//d//e").size();
        const std::vector<Tag> deepest = nkKivo::select(chain.root(), "//e/..");
        underDeepest = deepest.size() == 1 ? deepest.front().subTags().size() : 0;
        parentsOfDs = nkKivo::select(chain.root(), "//d/..").size();
        searched = nkKivo::searchFirst(chain.root(), "e").name() == "e";
    });
    ASSERT_TRUE(ran) << "could not start a thread with a small stack";
    EXPECT_EQ(found, 1U);
    EXPECT_EQ(underDeepest, 1U);
    EXPECT_EQ(parentsOfDs, kMillion - 1);
    EXPECT_TRUE(searched);
}
