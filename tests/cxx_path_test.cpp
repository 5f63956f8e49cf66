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
