/*
 * Checks that cloning a tag gives an equal tree that has no tags or strings in common with its
 * source. TagShape literals are built into real trees, cloned, and compared as DumpTree text, with
 * CheckInvariants covering the parent links. Two helpers gather the tag handles and string
 * addresses of a tree, so that sharing shows up even where the text is equal. One table of edits
 * is run first on the clone and then on the source, and each time the other tree must keep its
 * dump, even after the edited one is destroyed.
 */
#include "nkKivo.h"
#include "testkit/TagBuilder.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

std::vector<KivoTagHandle> AllTags(KivoTagHandle top) {
    std::vector<KivoTagHandle> tags{top};
    // The vector is both the result and the queue of a breadth-first walk: sub tags are appended
    // while earlier entries are still being visited. It is indexed rather than iterated because
    // push_back may reallocate and invalidate iterators.
    for (size_t i = 0; i < tags.size(); ++i) {
        for (int j = 0; j < nkGetKivoTagSubTagCount(tags[i]); ++j) {
            tags.push_back(nkGetKivoTagSubTag(tags[i], j, 0));
        }
    }
    return tags;
}

// Every string the tree hands out, by address.
std::unordered_set<const void*> AllStrings(KivoTagHandle top) {
    std::unordered_set<const void*> strings;
    for (KivoTagHandle tag : AllTags(top)) {
        // Empty names and values are recorded too, so a single static empty string handed out for
        // both trees would count as sharing.
        strings.insert(nkGetKivoTagName(tag));
        strings.insert(nkGetKivoTagValue(tag));
        for (int i = 0; i < nkGetKivoTagAttrCount(tag); ++i) {
            strings.insert(nkGetKivoTagAttrName(tag, i));
            strings.insert(nkGetKivoTagAttrValue(tag, i));
        }
    }
    return strings;
}

// The edits below look tags up by these names and rely on this content: "id" must not already be
// "2", "x:first" must have "z", and "deepest" must not hold "changed", or an edit would change
// nothing.
const TagShape kRichTree = {
    "doc",
    "top text",
    {{"id", "1"}, {"xmlns:x", "urn:x"}, {"", "unnamed"}, {"empty", ""}},
    {{"x:first", "one", {{"z", "26"}, {"y", "25"}}, {{"leaf"}, {"leaf2", "v"}}},
     {"second"},
     {"third", "", {}, {{"deep", "", {}, {{"deeper", "", {}, {{"deepest", "bottom"}}}}}}}}};

struct CloneCase {
    const char* label;
    TagShape source;
};

TEST(Clone, ReproducesTheTreeAndSharesNothing) {
    const CloneCase cases[] = {
        {"a bare tag", {"t"}},
        {"value and attributes", {"t", "v", {{"b", "2"}, {"a", "1"}}}},
        {"rich tree", kRichTree},
        {"wide", {"w", "", {}, {{"c1"}, {"c2"}, {"c3"}, {"c4"}, {"c5"}, {"c6"}, {"c7"}}}},
        {"chain", {"l0", "", {}, {{"l1", "", {}, {{"l2", "", {}, {{"l3", "", {}, {{"l4"}}}}}}}}}},
        {"leaves before, between and after tags with sub tags, at every depth",
         {"r",
          "",
          {},
          {{"a"},
           {"b", "", {}, {{"c"}, {"d", "", {}, {{"e"}, {"f", "", {}, {{"g"}}}, {"h"}}}, {"i"}}},
           {"j", "", {}, {{"k", "", {}, {{"l"}}}}},
           {"m"}}}},
    };
    for (const CloneCase& c : cases) {
        SCOPED_TRACE(c.label);
        OwnedTree source = BuildTree(c.source);
        ASSERT_NE(source, nullptr);
        const std::string before = DumpTree(source.get());
        OwnedTree clone(nkCloneKivoTag(source.get()));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(DumpTree(clone.get()), before);
        EXPECT_EQ(DumpTree(source.get()), before);
        EXPECT_EQ(CheckInvariants(clone.get()), "");
        EXPECT_EQ(CheckInvariants(source.get()), "");

        // Both trees are still alive here, so an address found in both means real sharing and not
        // memory reused after a free.
        const std::vector<KivoTagHandle> sourceTags = AllTags(source.get());
        const std::unordered_set<KivoTagHandle> sourceSet(sourceTags.begin(), sourceTags.end());
        for (KivoTagHandle tag : AllTags(clone.get())) {
            EXPECT_EQ(sourceSet.count(tag), 0u) << nkGetKivoTagName(tag);
        }
        const auto sourceStrings = AllStrings(source.get());
        for (const void* text : AllStrings(clone.get())) {
            EXPECT_EQ(sourceStrings.count(text), 0u);
        }
    }
}

TEST(Clone, KeepsAnEmptyNameGivenByRenaming) {
    OwnedTree source = BuildTree({"named", "", {}, {{"child"}}});
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(nkSetKivoTagName(nkGetKivoTagSubTag(source.get(), 0, 0), ""), 1);
    OwnedTree clone(nkCloneKivoTag(source.get()));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(DumpTree(clone.get()), DumpTree(source.get()));
    // Equal dumps alone would also pass if the rename had done nothing, so the empty name is
    // checked directly.
    EXPECT_STREQ(nkGetKivoTagName(nkGetKivoTagSubTag(clone.get(), 0, 0)), "");
}

TEST(Clone, TheCloneOfASubTagIsATopTag) {
    OwnedTree source = BuildTree(kRichTree);
    ASSERT_NE(source, nullptr);
    const std::string before = DumpTree(source.get());
    // These sit one, one, three and four levels below the top, and "deepest" is a leaf.
    for (const char* name : {"x:first", "third", "deeper", "deepest"}) {
        SCOPED_TRACE(name);
        KivoTagHandle original = FindByName(source.get(), name);
        ASSERT_NE(original, nullptr);
        OwnedTree clone(nkCloneKivoTag(original));
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(nkGetKivoTagParentTag(clone.get()), nullptr);
        EXPECT_EQ(DumpTree(clone.get()), DumpTree(original));
        EXPECT_EQ(CheckInvariants(clone.get()), "");
        EXPECT_NE(nkGetKivoTagParentTag(original), nullptr);
    }
    EXPECT_EQ(DumpTree(source.get()), before);
    EXPECT_EQ(CheckInvariants(source.get()), "");
}

struct Edit {
    const char* label;
    // Takes the top so that the same edit can run on either tree. Tags are found from that top at
    // the time of the call, since a handle kept from one tree would edit the wrong one.
    void (*apply)(KivoTagHandle top);
};

const Edit kEdits[] = {
    {"rename the top", [](KivoTagHandle top) { nkSetKivoTagName(top, "renamed"); }},
    {"set a deep value",
     [](KivoTagHandle top) { nkSetKivoTagValue(FindByName(top, "deepest"), "changed"); }},
    {"replace an attribute value", [](KivoTagHandle top) { nkSetKivoTagAttr(top, "id", "2"); }},
    {"add an attribute",
     [](KivoTagHandle top) { nkSetKivoTagAttr(FindByName(top, "second"), "new", "n"); }},
    {"remove an attribute",
     [](KivoTagHandle top) { nkDelKivoTagAttr(FindByName(top, "x:first"), "z"); }},
    {"clear attributes", [](KivoTagHandle top) { nkClearKivoTagAttr(top); }},
    {"add a sub tag",
     [](KivoTagHandle top) {
         // No owner is kept for the new tag: the tree that takes it in frees it.
         nkAddKivoTagSubTag(FindByName(top, "leaf"), 0, nkCreateKivoTag("n"));
     }},
    {"move a sub tag within the tree",
     [](KivoTagHandle top) { nkAddKivoTagSubTag(top, 0, FindByName(top, "deeper")); }},
    {"delete a sub tag",
     [](KivoTagHandle top) { nkDelKivoTagSubTag(top, FindByName(top, "second")); }},
    {"detach and destroy a sub tag",
     [](KivoTagHandle top) { nkDeleteKivoTag(nkGetKivoTagSubTag(top, 0, 1)); }},
    {"clear the sub tags", [](KivoTagHandle top) { nkClearKivoTagSubTag(top); }},
};

TEST(Clone, EditingTheCloneLeavesTheSourceAlone) {
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.label);
        OwnedTree source = BuildTree(kRichTree);
        ASSERT_NE(source, nullptr);
        const std::string before = DumpTree(source.get());
        OwnedTree clone(nkCloneKivoTag(source.get()));
        ASSERT_NE(clone, nullptr);
        edit.apply(clone.get());
        // An edit that did nothing would let the next check pass without proving anything.
        EXPECT_NE(DumpTree(clone.get()), before) << "the edit changed nothing";
        EXPECT_EQ(DumpTree(source.get()), before);
        // Destroying the clone shows that the source does not lean on storage the clone owned.
        clone.reset();
        EXPECT_EQ(DumpTree(source.get()), before);
        EXPECT_EQ(CheckInvariants(source.get()), "");
    }
}

TEST(Clone, EditingTheSourceLeavesTheCloneAlone) {
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.label);
        OwnedTree source = BuildTree(kRichTree);
        ASSERT_NE(source, nullptr);
        OwnedTree clone(nkCloneKivoTag(source.get()));
        ASSERT_NE(clone, nullptr);
        const std::string before = DumpTree(clone.get());
        edit.apply(source.get());
        EXPECT_NE(DumpTree(source.get()), before) << "the edit changed nothing";
        EXPECT_EQ(DumpTree(clone.get()), before);
        // The clone must outlive its source, so it is read again once the source is gone.
        source.reset();
        EXPECT_EQ(DumpTree(clone.get()), before);
        EXPECT_EQ(CheckInvariants(clone.get()), "");
    }
}

TEST(Clone, ACloneCanBeAddedIntoItsSource) {
    OwnedTree source = BuildTree(kRichTree);
    ASSERT_NE(source, nullptr);
    const std::string before = DumpTree(source.get());
    // A plain handle, because the source tree owns the clone once it is added; an OwnedTree here
    // would delete it a second time.
    KivoTagHandle clone = nkCloneKivoTag(source.get());
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(nkAddKivoTagSubTag(FindByName(source.get(), "deepest"), 0, clone), clone);
    // The clone now hangs five levels down in the source, and its own dump must still match the
    // one taken before the add.
    EXPECT_EQ(DumpTree(clone), before);
    EXPECT_EQ(CheckInvariants(source.get()), "");
}

} // namespace
