/*
 * Checks how tags are added, moved, read, detached, destroyed and cleared through the library's
 * handle calls. Nearly every test builds a fresh Forest of two fixed trees, looks tags up by name,
 * makes one change and compares the text dump of the trees with the expected text. Table rows hold
 * the inputs and the dumps, so a row describes the whole main tree afterwards, not just the spot
 * that changed. Ownership follows the tree: a tag held by a parent belongs to it, while a top or
 * detached tag needs an OwnedTree, so owners have to be released or created as tags change hands.
 */
#include "nkKivo.h"
#include "testkit/TagBuilder.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// Two separate trees, so moves between trees and between branches of one
// tree can both be checked by comparing the two dumps.
//   main:  root{a[k="v"]{a1 a2{a21}} b="text" c}
//   other: o{o1{o11} o2}
class Forest {
  public:
    // Each node is written as name, value, attributes, children, with trailing parts left out when
    // empty. The shape has to agree with kMainDump and kOtherDump, and names must stay unique
    // across both trees because Tag finds tags by name alone.
    Forest()
        : main_(BuildTree({"root",
                           "",
                           {},
                           {{"a", "", {{"k", "v"}}, {{"a1"}, {"a2", "", {}, {{"a21"}}}}},
                            {"b", "text"},
                            {"c"}}})),
          other_(BuildTree({"o", "", {}, {{"o1", "", {}, {{"o11"}}}, {"o2"}}})) {}

    // Tests assert this first because Tag and the dump methods tolerate a missing tree, which
    // would otherwise show up later as null handles or a "(gone)" dump.
    bool Built() const { return main_ && other_; }

    // A tag of either tree by its (unique) name; "" gives null.
    KivoTagHandle Tag(const std::string& name) const {
        // The tables spell a null tag as "" because the parameter is a std::string, which cannot
        // be built from a null pointer.
        if (name.empty()) {
            return nullptr;
        }
        // The search starts from the two tops on each call, so it finds a tag wherever it has
        // moved to. A detached tag hangs under neither top and is no longer found, so its handle
        // has to be taken before the detach.
        KivoTagHandle found = main_ ? FindByName(main_.get(), name) : nullptr;
        if (found == nullptr && other_) {
            found = FindByName(other_.get(), name);
        }
        return found;
    }

    // "(gone)" is what a row expects for a tree whose top was adopted by the other one and
    // released here.
    std::string MainDump() const { return main_ ? DumpTree(main_.get()) : "(gone)"; }
    std::string OtherDump() const { return other_ ? DumpTree(other_.get()) : "(gone)"; }

    // The result is empty when both trees hold up, otherwise the messages of both joined. A
    // released tree is skipped, as its tags are then reached through the tree that adopted them.
    std::string Invariants() const {
        return (main_ ? CheckInvariants(main_.get()) : "") +
               (other_ ? CheckInvariants(other_.get()) : "");
    }

    // A top tag that was added under another tag is owned there now.
    void ReleaseAdoptedTops() {
        // Looping over pointers makes release() act on the members themselves. After "o" is added
        // under "c", its parent is non-null, so other_ lets go; keeping it would leave two owners
        // for one tag. A refused move leaves the parent null and changes nothing here.
        for (OwnedTree* top : {&main_, &other_}) {
            if (*top && nkGetKivoTagParentTag(top->get()) != nullptr) {
                static_cast<void>(top->release());
            }
        }
    }

  private:
    OwnedTree main_;
    OwnedTree other_;
};

// Dumps of the untouched trees. A row that expects these says the call must have changed nothing
// in that tree.
const char* const kMainDump = "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c}";
const char* const kOtherDump = "o{o1{o11} o2}";

// The dump is the whole main tree after a new tag "x" is added to root at the index.
struct InsertCase {
    const char* label;
    int index;
    const char* dump;
};

// With three children in root, indexes 0 to 2 insert before the child at that place; 3 and above,
// and any negative index, put x last.
TEST(HierarchyAdd, PositionIsClampedAndNegativeAppends) {
    const InsertCase cases[] = {
        {"index 0 goes first", 0, "root{x a[k=\"v\"]{a1 a2{a21}} b=\"text\" c}"},
        {"index 1 goes between", 1, "root{a[k=\"v\"]{a1 a2{a21}} x b=\"text\" c}"},
        {"index 2 goes before the last", 2, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" x c}"},
        {"index equal to the count appends", 3, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c x}"},
        {"index past the count appends", 4, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c x}"},
        {"huge index appends", INT_MAX, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c x}"},
        {"-1 appends", -1, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c x}"},
        {"most negative appends", INT_MIN, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c x}"},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.label);
        Forest forest;
        ASSERT_TRUE(forest.Built());
        KivoTagHandle root = forest.Tag("root");
        OwnedTree x(nkCreateKivoTag("x"));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(nkAddKivoTagSubTag(root, c.index, x.get()), x.get());
        EXPECT_EQ(nkGetKivoTagParentTag(x.get()), root);
        // The root holds x from here on, so the local owner must give it up or x would be
        // destroyed twice.
        static_cast<void>(x.release());
        EXPECT_EQ(forest.MainDump(), c.dump);
        EXPECT_EQ(forest.Invariants(), "");
    }
}

// Each add at index 0 pushes the earlier ones back: top{c}, then top{b c}, then top{a b c}.
TEST(HierarchyAdd, AnEmptyTagCanCollectManyChildrenAtTheFront) {
    OwnedTree top(nkCreateKivoTag("top"));
    ASSERT_NE(top, nullptr);
    for (const char* name : {"c", "b", "a"}) {
        KivoTagHandle child = nkCreateKivoTag(name);
        ASSERT_EQ(nkAddKivoTagSubTag(top.get(), 0, child), child);
    }
    EXPECT_EQ(DumpTree(top.get()), "top{a b c}");
    EXPECT_EQ(CheckInvariants(top.get()), "");
}

// The index is the wanted place under the parent. A row that is not accepted expects a null result
// and both trees unchanged.
struct MoveCase {
    const char* label;
    const char* parent;
    int index;
    bool accepted;
    const char* sub; // "" for a null sub tag
    const char* mainDump;
    const char* otherDump;
};

// Three rules are covered: a move takes the whole subtree along, a tag already under the parent
// keeps its place whatever the index (c added to root at 0 stays third), and a tag cannot go under
// itself or a descendant, which would form a cycle.
TEST(HierarchyAdd, MovesRefusalsAndReAdds) {
    const MoveCase cases[] = {
        {"leaf from another tree to the front", "root", 0, true, "o2",
         "root{o2 a[k=\"v\"]{a1 a2{a21}} b=\"text\" c}", "o{o1{o11}}"},
        {"subtree from another tree; later siblings move up", "root", 1, true, "o1",
         "root{a[k=\"v\"]{a1 a2{a21}} o1{o11} b=\"text\" c}", "o{o2}"},
        {"another tree's top tag with its subtree", "c", 0, true, "o",
         "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\" c{o{o1{o11} o2}}}", "(gone)"},
        {"between branches of one tree", "b", 0, true, "a2",
         "root{a[k=\"v\"]{a1} b=\"text\"{a2{a21}} c}", kOtherDump},
        {"grandchild up to the top", "root", 0, true, "a21",
         "root{a21 a[k=\"v\"]{a1 a2} b=\"text\" c}", kOtherDump},
        {"into a former sibling", "b", 0, true, "c", "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\"{c}}",
         kOtherDump},
        {"into a former sibling's descendant", "a21", 0, true, "b",
         "root{a[k=\"v\"]{a1 a2{a21{b=\"text\"}}} c}", kOtherDump},
        {"a tag with children into a leaf of another branch", "c", 0, true, "a",
         "root{b=\"text\" c{a[k=\"v\"]{a1 a2{a21}}}}", kOtherDump},
        {"re-adding a child at the front keeps its place", "root", 0, true, "c", kMainDump,
         kOtherDump},
        {"re-adding a child at the end keeps its place", "root", -1, true, "a", kMainDump,
         kOtherDump},
        {"re-adding the only child", "a2", 0, true, "a21", kMainDump, kOtherDump},
        {"a leaf under itself", "b", 0, false, "b", kMainDump, kOtherDump},
        {"a tag with children under itself", "a", 0, false, "a", kMainDump, kOtherDump},
        {"under its own child", "a2", 0, false, "a", kMainDump, kOtherDump},
        {"under its own grandchild", "a21", 0, false, "a", kMainDump, kOtherDump},
        {"the top under a leaf of its tree", "a21", 0, false, "root", kMainDump, kOtherDump},
        {"the top under its direct child", "c", 0, false, "root", kMainDump, kOtherDump},
        {"a null sub tag", "root", 0, false, "", kMainDump, kOtherDump},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.label);
        Forest forest;
        ASSERT_TRUE(forest.Built());
        KivoTagHandle parent = forest.Tag(c.parent);
        KivoTagHandle sub = forest.Tag(c.sub);
        // Both values are read before the add, which rewrites the parent link and the count. Rows
        // that move a top tag have no old parent, so the count call is then made on null.
        KivoTagHandle oldParent = nkGetKivoTagParentTag(sub);
        const int oldParentCount = nkGetKivoTagSubTagCount(oldParent);
        ASSERT_NE(parent, nullptr);
        KivoTagHandle result = nkAddKivoTagSubTag(parent, c.index, sub);
        EXPECT_EQ(result, c.accepted ? sub : nullptr);
        if (c.accepted) {
            EXPECT_EQ(nkGetKivoTagParentTag(sub), parent);
            // The count drops only when the tag really left a parent. Moving a2 from a to b takes
            // a from 2 to 1, while re-adding c under root leaves 3, and a former top tag has no
            // parent to check.
            if (oldParent != nullptr && oldParent != parent) {
                EXPECT_EQ(nkGetKivoTagSubTagCount(oldParent), oldParentCount - 1);
            }
        }
        // Has to come before the dumps, since an adopted top would otherwise still be printed as a
        // tree of its own instead of "(gone)".
        forest.ReleaseAdoptedTops();
        EXPECT_EQ(forest.MainDump(), c.mainDump);
        EXPECT_EQ(forest.OtherDump(), c.otherDump);
        EXPECT_EQ(forest.Invariants(), "");
    }
}

// Any non-zero detach value, including 2 and -1, counts as yes.
struct GetCase {
    const char* label;
    int index;
    int detach;
    const char* got; // null: no tag
    const char* mainDump;
};

// Unlike adding, reading does not clamp: a negative index or one equal to the count gives null,
// and with the detach flag set it also leaves the tree as it was.
TEST(HierarchyGet, ReadsOrDetachesBySignedIndex) {
    const GetCase cases[] = {
        {"read first", 0, 0, "a", kMainDump},
        {"read last", 2, 0, "c", kMainDump},
        {"read at the count", 3, 0, nullptr, kMainDump},
        {"read at -1", -1, 0, nullptr, kMainDump},
        {"read at INT_MIN", INT_MIN, 0, nullptr, kMainDump},
        {"detach first; later ones move up", 0, 1, "a", "root{b=\"text\" c}"},
        {"detach middle", 1, 1, "b", "root{a[k=\"v\"]{a1 a2{a21}} c}"},
        {"detach last", 2, 1, "c", "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\"}"},
        {"detach flag 2 is yes", 1, 2, "b", "root{a[k=\"v\"]{a1 a2{a21}} c}"},
        {"detach flag -1 is yes", 1, -1, "b", "root{a[k=\"v\"]{a1 a2{a21}} c}"},
        {"detach at the count changes nothing", 3, 1, nullptr, kMainDump},
        {"detach at -1 changes nothing", -1, 1, nullptr, kMainDump},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.label);
        Forest forest;
        ASSERT_TRUE(forest.Built());
        KivoTagHandle root = forest.Tag("root");
        // The expected handle and its subtree's dump are taken up front, because a detached tag
        // can no longer be found by name afterwards.
        KivoTagHandle expected = c.got == nullptr ? nullptr : forest.Tag(c.got);
        const std::string expectedSubtree = expected == nullptr ? "" : DumpTree(expected);
        KivoTagHandle got = nkGetKivoTagSubTag(root, c.index, c.detach);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(forest.MainDump(), c.mainDump);
        EXPECT_EQ(forest.Invariants(), "");
        // A tag that was only read still belongs to the forest, so it must not reach the OwnedTree
        // below, which would destroy it a second time.
        if (got == nullptr || c.detach == 0) {
            if (got != nullptr) {
                EXPECT_EQ(nkGetKivoTagParentTag(got), root);
            }
            continue;
        }
        // The host owns the detached tag: a top tag with its subtree intact.
        OwnedTree detached(got);
        EXPECT_EQ(nkGetKivoTagParentTag(got), nullptr);
        EXPECT_EQ(DumpTree(got), expectedSubtree);
        EXPECT_EQ(CheckInvariants(got), "");
    }
}

// Between the two calls no tree holds the tag and only the raw handle keeps it reachable; the add
// under o2 passes ownership on, so no OwnedTree is needed.
TEST(HierarchyGet, ADetachedTagCanBeAddedElsewhere) {
    Forest forest;
    ASSERT_TRUE(forest.Built());
    KivoTagHandle expected = forest.Tag("a");
    KivoTagHandle a = nkGetKivoTagSubTag(forest.Tag("root"), 0, 1);
    ASSERT_EQ(a, expected);
    EXPECT_EQ(nkAddKivoTagSubTag(forest.Tag("o2"), 0, a), a);
    EXPECT_EQ(forest.MainDump(), "root{b=\"text\" c}");
    EXPECT_EQ(forest.OtherDump(), "o{o1{o11} o2{a[k=\"v\"]{a1 a2{a21}}}}");
    EXPECT_EQ(forest.Invariants(), "");
}

// The expected number serves twice, as the return value and as the drop in the parent's sub tag
// count.
struct DelCase {
    const char* label;
    const char* parent;
    const char* sub; // "" for null
    int expected;
    const char* mainDump;
};

// Only a tag directly under the given parent is destroyed. Deeper descendants, ancestors,
// siblings, the parent itself and tags of the other tree give 0 and stay alive.
TEST(HierarchyDel, DestroysOnlyADirectSubTag) {
    const DelCase cases[] = {
        {"first child", "root", "a", 1, "root{b=\"text\" c}"},
        {"last child", "root", "c", 1, "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\"}"},
        {"deep child", "a2", "a21", 1, "root{a[k=\"v\"]{a1 a2} b=\"text\" c}"},
        {"grandchild", "root", "a2", 0, kMainDump},
        {"great-grandchild", "root", "a21", 0, kMainDump},
        {"the parent of the tag", "a2", "a", 0, kMainDump},
        {"the tag itself", "root", "root", 0, kMainDump},
        {"a sibling", "b", "c", 0, kMainDump},
        {"a child in another tree", "root", "o1", 0, kMainDump},
        {"another tree's top", "root", "o", 0, kMainDump},
        {"null", "root", "", 0, kMainDump},
    };
    for (const DelCase& c : cases) {
        SCOPED_TRACE(c.label);
        Forest forest;
        ASSERT_TRUE(forest.Built());
        const int before = nkGetKivoTagSubTagCount(forest.Tag(c.parent));
        EXPECT_EQ(nkDelKivoTagSubTag(forest.Tag(c.parent), forest.Tag(c.sub)), c.expected);
        // Only the parent is looked up again, never the sub tag, which may be gone. Deleting a
        // from root goes from 3 to 2; a refused call subtracts 0.
        EXPECT_EQ(nkGetKivoTagSubTagCount(forest.Tag(c.parent)), before - c.expected);
        // Dumping reads every remaining tag, so a tag destroyed by mistake
        // shows up under AddressSanitizer as a use after free.
        EXPECT_EQ(forest.MainDump(), c.mainDump);
        // Matters most for the rows naming o1 and o, which must survive a call made on a parent in
        // the main tree.
        EXPECT_EQ(forest.OtherDump(), kOtherDump);
        EXPECT_EQ(forest.Invariants(), "");
    }
}

// Used by the delete and the clear tests, with the tag being the one deleted or the one emptied.
struct DeleteTagCase {
    const char* label;
    const char* tag;
    const char* mainDump;
};

TEST(HierarchyDelete, DeletingATagWithAParentDetachesItFirst) {
    const DeleteTagCase cases[] = {
        {"first child", "a", "root{b=\"text\" c}"},
        {"middle child", "b", "root{a[k=\"v\"]{a1 a2{a21}} c}"},
        {"last child", "c", "root{a[k=\"v\"]{a1 a2{a21}} b=\"text\"}"},
        {"first grandchild", "a1", "root{a[k=\"v\"]{a2{a21}} b=\"text\" c}"},
        {"only great-grandchild", "a21", "root{a[k=\"v\"]{a1 a2} b=\"text\" c}"},
    };
    for (const DeleteTagCase& c : cases) {
        SCOPED_TRACE(c.label);
        Forest forest;
        ASSERT_TRUE(forest.Built());
        KivoTagHandle tag = forest.Tag(c.tag);
        // Parent and count must be read first, as the handle is dead once the tag is deleted.
        KivoTagHandle parent = nkGetKivoTagParentTag(tag);
        const int before = nkGetKivoTagSubTagCount(parent);
        nkDeleteKivoTag(tag);
        EXPECT_EQ(nkGetKivoTagSubTagCount(parent), before - 1);
        EXPECT_EQ(forest.MainDump(), c.mainDump);
        EXPECT_EQ(forest.Invariants(), "");
    }
}

// Clearing a keeps its attribute k and its place in root. A leaf with nothing to remove still
// reports 1.
TEST(HierarchyClear, DestroysEverySubTagAndKeepsTheTagItself) {
    const DeleteTagCase cases[] = {
        {"the top", "root", "root"},
        {"a branch", "a", "root{a[k=\"v\"] b=\"text\" c}"},
        {"a leaf", "b", kMainDump},
    };
    for (const DeleteTagCase& c : cases) {
        SCOPED_TRACE(c.label);
        Forest forest;
        ASSERT_TRUE(forest.Built());
        EXPECT_EQ(nkClearKivoTagSubTag(forest.Tag(c.tag)), 1);
        EXPECT_EQ(nkGetKivoTagSubTagCount(forest.Tag(c.tag)), 0);
        EXPECT_EQ(forest.MainDump(), c.mainDump);
        EXPECT_EQ(forest.OtherDump(), kOtherDump);
        EXPECT_EQ(forest.Invariants(), "");
    }
}

// The root handle stays valid across the clear. The new child o1 is not a top tag, so the add
// moves it out of o and no owner has to be released.
TEST(HierarchyClear, AClearedTagTakesNewSubTags) {
    Forest forest;
    ASSERT_TRUE(forest.Built());
    KivoTagHandle root = forest.Tag("root");
    ASSERT_EQ(nkClearKivoTagSubTag(root), 1);
    KivoTagHandle o1 = forest.Tag("o1");
    EXPECT_EQ(nkAddKivoTagSubTag(root, 0, o1), o1);
    EXPECT_EQ(forest.MainDump(), "root{o1{o11}}");
    EXPECT_EQ(forest.OtherDump(), "o{o2}");
    EXPECT_EQ(forest.Invariants(), "");
}

// Each pair is a tag and its expected holder, from direct children of a top down to a21. Top tags
// report null, which is what ReleaseAdoptedTops relies on to tell an adopted top from a free one.
TEST(HierarchyParent, EveryTagReportsTheTagHoldingIt) {
    Forest forest;
    ASSERT_TRUE(forest.Built());
    const char* const pairs[][2] = {
        {"a", "root"}, {"a1", "a"}, {"a21", "a2"}, {"c", "root"}, {"o11", "o1"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair[0]);
        EXPECT_EQ(nkGetKivoTagParentTag(forest.Tag(pair[0])), forest.Tag(pair[1]));
    }
    EXPECT_EQ(nkGetKivoTagParentTag(forest.Tag("root")), nullptr);
    EXPECT_EQ(nkGetKivoTagParentTag(forest.Tag("o")), nullptr);
}

} // namespace
