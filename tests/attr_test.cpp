/*
 * Drives the attribute calls of the tag API through a table of edits and several short scenarios,
 * comparing a text dump of the tag so that a lost, extra or misplaced attribute shows in one
 * string. For a table case, a fresh tag is built, Apply turns each step into one API call, the
 * return value and CheckInvariants are checked after every step, and the dump is compared once at
 * the end. The other tests cover lookup by name, index bounds, the caller's buffers, arguments
 * that come from the tag itself, and order among many attributes. An OwnedTree holds the tag in
 * each test, and the API gets the raw handle.
 */
#include "nkKivo.h"
#include "testkit/TagBuilder.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

enum class Op { Set, Del, Clear };

// Null in name or value has two uses: it fills a field the operation ignores, and it is real input
// in the cases about null names and values. The expected field is the raw return value, 1 for an
// accepted call and 0 for a refused one or a missing name. Clearing an already empty tag still
// counts as accepted.
struct AttrStep {
    Op op;
    const char* name;
    const char* value;
    int expected;
};

// Steps run in order on one tag, so a later step sees what the earlier ones left behind.
struct AttrCase {
    const char* label;
    std::vector<AttrStep> steps;
    // The dump of tag "t" after the steps; it lists the attributes by index.
    const char* dump;
};

// Every case starts from t[a="1" b="2" c="3"].
const std::vector<AttrCase>& AttrCases() {
    // The table is built on the first call and lives until the program ends, so the returned
    // reference stays valid. The cases separate replacing from appending: setting b keeps it in
    // the middle, while deleting a leaves b and c, so setting a again finds no entry and puts it
    // last, giving b, c, a.
    static const std::vector<AttrCase> cases = {
        {"replace keeps the position", {{Op::Set, "b", "9", 1}}, "t[a=\"1\" b=\"9\" c=\"3\"]"},
        {"replace the first", {{Op::Set, "a", "x", 1}}, "t[a=\"x\" b=\"2\" c=\"3\"]"},
        {"new name appends", {{Op::Set, "d", "4", 1}}, "t[a=\"1\" b=\"2\" c=\"3\" d=\"4\"]"},
        {"remove first moves later ones up", {{Op::Del, "a", nullptr, 1}}, "t[b=\"2\" c=\"3\"]"},
        {"remove middle", {{Op::Del, "b", nullptr, 1}}, "t[a=\"1\" c=\"3\"]"},
        {"remove last", {{Op::Del, "c", nullptr, 1}}, "t[a=\"1\" b=\"2\"]"},
        {"remove then set again appends at the end",
         {{Op::Del, "a", nullptr, 1}, {Op::Set, "a", "1", 1}},
         "t[b=\"2\" c=\"3\" a=\"1\"]"},
        {"remove a missing name", {{Op::Del, "zz", nullptr, 0}}, "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"remove twice",
         {{Op::Del, "b", nullptr, 1}, {Op::Del, "b", nullptr, 0}},
         "t[a=\"1\" c=\"3\"]"},
        {"remove with null name", {{Op::Del, nullptr, nullptr, 0}}, "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"set with null name", {{Op::Set, nullptr, "v", 0}}, "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"set new name with null value",
         {{Op::Set, "d", nullptr, 0}},
         "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"null value keeps an existing value",
         {{Op::Set, "b", nullptr, 0}},
         "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"empty value is stored", {{Op::Set, "b", "", 1}}, "t[a=\"1\" b=\"\" c=\"3\"]"},
        {"empty name is an ordinary name",
         {{Op::Set, "", "e", 1}, {Op::Set, "", "f", 1}},
         "t[a=\"1\" b=\"2\" c=\"3\" =\"f\"]"},
        {"empty name can be removed",
         {{Op::Set, "", "e", 1}, {Op::Del, "", nullptr, 1}},
         "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"names differ by case",
         {{Op::Set, "A", "big", 1}},
         "t[a=\"1\" b=\"2\" c=\"3\" A=\"big\"]"},
        {"remove is case-sensitive", {{Op::Del, "B", nullptr, 0}}, "t[a=\"1\" b=\"2\" c=\"3\"]"},
        {"a name is not its prefix",
         {{Op::Set, "ab", "p", 1}, {Op::Del, "a", nullptr, 1}},
         "t[b=\"2\" c=\"3\" ab=\"p\"]"},
        {"prefixed names",
         {{Op::Set, "xmlns:x", "urn:x", 1}, {Op::Set, "x:a", "1", 1}},
         "t[a=\"1\" b=\"2\" c=\"3\" xmlns:x=\"urn:x\" x:a=\"1\"]"},
        {"clear", {{Op::Clear, nullptr, nullptr, 1}}, "t"},
        {"clear twice", {{Op::Clear, nullptr, nullptr, 1}, {Op::Clear, nullptr, nullptr, 1}}, "t"},
        {"set after clear",
         {{Op::Clear, nullptr, nullptr, 1}, {Op::Set, "c", "new", 1}},
         "t[c=\"new\"]"},
        {"remove after clear", {{Op::Clear, nullptr, nullptr, 1}, {Op::Del, "a", nullptr, 0}}, "t"},
    };
    return cases;
}

// Passes the API's result through unchanged, so a case can expect a refusal as easily as a
// success.
int Apply(KivoTagHandle tag, const AttrStep& step) {
    switch (step.op) {
    case Op::Set:
        return nkSetKivoTagAttr(tag, step.name, step.value);
    case Op::Del:
        return nkDelKivoTagAttr(tag, step.name);
    case Op::Clear:
        return nkClearKivoTagAttr(tag);
    }
    // Reached only if op holds none of the enumerators. No case expects -1, so such a step would
    // fail its comparison.
    return -1;
}

TEST(TagAttrs, SetRemoveAndClearKeepTheOrder) {
    for (const AttrCase& c : AttrCases()) {
        SCOPED_TRACE(c.label);
        OwnedTree tag = BuildTree({"t", "", {{"a", "1"}, {"b", "2"}, {"c", "3"}}});
        // A fatal check, because the calls below need a real tag; it ends the whole test, not just
        // this case.
        ASSERT_NE(tag, nullptr);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // A non-fatal check, so a failing step still lets the later steps and the final dump
            // be reported. The trace holds just the case label, hence the added step number.
            EXPECT_EQ(Apply(tag.get(), c.steps[i]), c.steps[i].expected) << "step " << i;
            EXPECT_EQ(CheckInvariants(tag.get()), "") << "step " << i;
        }
        // For a step expected to return 0, this is what shows that the refused call left the
        // attributes alone.
        EXPECT_EQ(DumpTree(tag.get()), c.dump);
    }
}

struct LookupCase {
    const char* label;
    const char* name;
    const char* value; // null: not found
};

TEST(TagAttrs, LookupByNameIsExactAndCaseSensitive) {
    // The names are picked to collide under a loose comparison: id and Id differ only by case, one
    // name is empty, and blank has an empty value.
    OwnedTree tag = BuildTree(
        {"t", "", {{"id", "7"}, {"Id", "8"}, {"", "empty name"}, {"x:lang", "fi"}, {"blank", ""}}});
    ASSERT_NE(tag, nullptr);
    const LookupCase cases[] = {
        {"exact name", "id", "7"},
        {"other case is another attribute", "Id", "8"},
        {"upper case absent", "ID", nullptr},
        {"empty name", "", "empty name"},
        {"prefixed", "x:lang", "fi"},
        {"local part alone is not the name", "lang", nullptr},
        {"prefix of a name", "i", nullptr},
        {"longer than a name", "idx", nullptr},
        {"empty value is found, not null", "blank", ""},
        {"null name", nullptr, nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.label);
        const char* found = nkGetKivoTagAttr(tag.get(), c.name);
        // Null means the name is absent, while an attribute with an empty value must come back as
        // a non-null empty string.
        if (c.value == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found, c.value);
        }
    }
}

TEST(TagAttrs, IndexAccessIsBoundedByTheCount) {
    OwnedTree tag = BuildTree({"t", "", {{"a", "1"}, {"b", "2"}}});
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(nkGetKivoTagAttrCount(tag.get()), 2);
    // With two attributes, 2 is the first index past the end; the extreme values would expose
    // index arithmetic that overflows.
    for (const int index : {2, 3, 1000, INT_MAX, -1, -2, INT_MIN}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(nkGetKivoTagAttrName(tag.get(), index), nullptr);
        EXPECT_EQ(nkGetKivoTagAttrValue(tag.get(), index), nullptr);
    }
    // Index 1 is the last valid one, so a bound that is too strict by one would fail here.
    EXPECT_STREQ(nkGetKivoTagAttrName(tag.get(), 1), "b");
    EXPECT_STREQ(nkGetKivoTagAttrValue(tag.get(), 1), "2");
}

TEST(TagAttrs, StoresCopiesOfNameAndValue) {
    OwnedTree tag(nkCreateKivoTag("t"));
    ASSERT_NE(tag, nullptr);
    char name[] = "key";
    char value[] = "val";
    ASSERT_EQ(nkSetKivoTagAttr(tag.get(), name, value), 1);
    // Both buffers are changed after the call. Had the tag kept the pointers, the dump would read
    // Xey and Xal.
    name[0] = 'X';
    value[0] = 'X';
    EXPECT_EQ(DumpTree(tag.get()), "t[key=\"val\"]");
}

TEST(TagAttrs, ReplacingWithTheCurrentValueKeepsIt) {
    OwnedTree tag = BuildTree({"t", "", {{"a", "same"}}});
    ASSERT_NE(tag, nullptr);
    // The new value is the pointer the getter just returned for the same attribute, so a setter
    // must not release the old text before it has read the new one. The next call does the same
    // with the name.
    EXPECT_EQ(nkSetKivoTagAttr(tag.get(), "a", nkGetKivoTagAttr(tag.get(), "a")), 1);
    EXPECT_EQ(nkSetKivoTagAttr(tag.get(), nkGetKivoTagAttrName(tag.get(), 0), "new"), 1);
    EXPECT_EQ(DumpTree(tag.get()), "t[a=\"new\"]");
}

TEST(TagAttrs, ManyAttributesKeepInsertionOrder) {
    OwnedTree tag(nkCreateKivoTag("t"));
    ASSERT_NE(tag, nullptr);
    const int count = 500;
    for (int i = 0; i < count; ++i) {
        // The strings are temporaries that die at the end of this statement, so the tag has to
        // copy them during the call.
        ASSERT_EQ(nkSetKivoTagAttr(tag.get(), ("n" + std::to_string(i)).c_str(),
                                   std::to_string(i).c_str()),
                  1);
    }
    // Remove every even one; the odd ones close up in order.
    for (int i = 0; i < count; i += 2) {
        // Deleting by name keeps the loop correct while indices shift; it removes n0, n2 and so on
        // up to n498, 250 in all.
        ASSERT_EQ(nkDelKivoTagAttr(tag.get(), ("n" + std::to_string(i)).c_str()), 1);
    }
    ASSERT_EQ(nkGetKivoTagAttrCount(tag.get()), count / 2);
    for (int i = 0; i < count / 2; ++i) {
        // Index i must now hold the i-th odd name: 0 gives n1 and 249 gives n499.
        EXPECT_EQ(std::string(nkGetKivoTagAttrName(tag.get(), i)), "n" + std::to_string(2 * i + 1));
    }
}

} // namespace
