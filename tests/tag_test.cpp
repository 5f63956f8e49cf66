/*
 * Checks how single tags are created, renamed, given values and destroyed through the library's
 * functions, mostly without a parser. Tables of cases drive creation and string setting, each case
 * on a tag of its own. The other tests show that strings are copied in, that replacing the name or
 * the value leaves the other one's pointer alone, and that deleting a tag takes its subtree along.
 * OwnedTree holds the tags, so a failed ASSERT still destroys them.
 */
#include "nkKivo.h"
#include "testkit/ParseInPieces.h"
#include "testkit/TagBuilder.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CreateCase {
    const char* label;
    // Both the input and, where a tag is created, the name it must report back unchanged.
    const char* name;
    bool created;
};

TEST(TagCreate, RefusesOnlyANullOrEmptyNameAndStartsEmpty) {
    const CreateCase cases[] = {
        {"null name", nullptr, false},
        {"empty name", "", false},
        {"one letter", "a", true},
        {"prefixed name kept whole", "x:item", true},
        {"blank name is not empty", " ", true},
        {"utf-8 bytes kept as bytes", "\xC3\xA9l\xC3\xA9ment", true},
    };
    for (const CreateCase& c : cases) {
        SCOPED_TRACE(c.label);
        OwnedTree tag(nkCreateKivoTag(c.name));
        if (!c.created) {
            EXPECT_EQ(tag, nullptr);
            continue;
        }
        ASSERT_NE(tag, nullptr);
        EXPECT_STREQ(nkGetKivoTagName(tag.get()), c.name);
        // A new tag's value must be an empty string, not null.
        ASSERT_NE(nkGetKivoTagValue(tag.get()), nullptr);
        EXPECT_STREQ(nkGetKivoTagValue(tag.get()), "");
        EXPECT_EQ(nkGetKivoTagAttrCount(tag.get()), 0);
        EXPECT_EQ(nkGetKivoTagSubTagCount(tag.get()), 0);
        EXPECT_EQ(nkGetKivoTagParentTag(tag.get()), nullptr);
    }
}

TEST(TagCreate, CopiesTheNameItIsGiven) {
    char name[] = "before";
    OwnedTree tag(nkCreateKivoTag(name));
    ASSERT_NE(tag, nullptr);
    // The array is writable, so a tag that had kept the pointer would now answer "Xefore".
    name[0] = 'X';
    EXPECT_STREQ(nkGetKivoTagName(tag.get()), "before");
}

enum class Field { Name, Value };

struct SetStringCase {
    const char* label;
    // Picks the setter under test; the string it does not pick must keep its original text.
    Field field;
    const char* input;
    const char* stored;
};

// Renaming is looser than creating: nkCreateKivoTag refuses a null or empty name, while
// nkSetKivoTagName takes both, answers 1 and leaves the name empty.
TEST(TagStrings, SetNameAndValueAlwaysSucceedAndNullMeansEmpty) {
    const SetStringCase cases[] = {
        {"rename", Field::Name, "renamed", "renamed"},
        {"rename to empty is accepted", Field::Name, "", ""},
        {"rename to null gives empty", Field::Name, nullptr, ""},
        {"rename keeps prefix", Field::Name, "ns:b", "ns:b"},
        {"value", Field::Value, "some text", "some text"},
        {"value with inner and outer blanks kept as given", Field::Value, "  a b  ", "  a b  "},
        {"empty value", Field::Value, "", ""},
        {"null value gives empty, not null", Field::Value, nullptr, ""},
    };
    for (const SetStringCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts with one attribute and one sub tag, so the counts of 1 below would show either
        // being lost or doubled.
        OwnedTree tag = BuildTree({"orig", "old value", {{"k", "v"}}, {{"child"}}});
        ASSERT_NE(tag, nullptr);
        const bool isName = c.field == Field::Name;
        const int result =
            isName ? nkSetKivoTagName(tag.get(), c.input) : nkSetKivoTagValue(tag.get(), c.input);
        EXPECT_EQ(result, 1);
        // Both pointers are fetched after the set, so neither can be a stale one from before it.
        const char* name = nkGetKivoTagName(tag.get());
        const char* value = nkGetKivoTagValue(tag.get());
        ASSERT_NE(name, nullptr);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(isName ? name : value, c.stored);
        // The other field, the attributes and the sub tags are untouched.
        EXPECT_STREQ(isName ? value : name, isName ? "old value" : "orig");
        EXPECT_EQ(nkGetKivoTagAttrCount(tag.get()), 1);
        EXPECT_EQ(nkGetKivoTagSubTagCount(tag.get()), 1);
    }
}

TEST(TagStrings, StoresCopiesSoTheCallersBufferCanChange) {
    OwnedTree tag(nkCreateKivoTag("t"));
    ASSERT_NE(tag, nullptr);
    std::string name = "name";
    std::string value = "value";
    ASSERT_EQ(nkSetKivoTagName(tag.get(), name.c_str()), 1);
    ASSERT_EQ(nkSetKivoTagValue(tag.get(), value.c_str()), 1);
    // Growing to 100 characters overwrites or replaces the strings' buffers, so a tag still
    // pointing into them would no longer read "name" and "value".
    name.assign(100, 'n');
    value.assign(100, 'v');
    EXPECT_STREQ(nkGetKivoTagName(tag.get()), "name");
    EXPECT_STREQ(nkGetKivoTagValue(tag.get()), "value");
}

TEST(TagStrings, SettingATagToItsOwnStringKeepsIt) {
    // The getter's pointer is into the tag; setting from it must copy before
    // the old string is released.
    OwnedTree tag = BuildTree({"self", "own value"});
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(nkSetKivoTagName(tag.get(), nkGetKivoTagName(tag.get())), 1);
    EXPECT_EQ(nkSetKivoTagValue(tag.get(), nkGetKivoTagValue(tag.get())), 1);
    EXPECT_EQ(DumpTree(tag.get()), "self=\"own value\"");
}

TEST(TagStrings, LongValuesAreStoredWhole) {
    OwnedTree tag(nkCreateKivoTag("t"));
    ASSERT_NE(tag, nullptr);
    // 1 << 20 is 1,048,576 bytes, so a length cut to 16 bits would lose text.
    const std::string value(1 << 20, 'q');
    ASSERT_EQ(nkSetKivoTagValue(tag.get(), value.c_str()), 1);
    EXPECT_EQ(std::string(nkGetKivoTagValue(tag.get())), value);
}

// Names and values are held inline up to a few bytes and in a block beyond:
// lengths on both sides of that limit, parsed, edited and cloned. Editing one
// string must leave the other where it was, as the header promises.
TEST(TagStrings, EveryLengthSurvivesParseEditAndClone) {
    const std::size_t lengths[] = {1, 5, 6, 7, 8, 11, 12, 40};
    for (const std::size_t nameLength : lengths) {
        // All 64 pairs are tried, because one string's length may matter to how the other is kept.
        // Name length 1 with value length 5 parses an element n holding vvvvv inside r.
        for (const std::size_t valueLength : lengths) {
            SCOPED_TRACE("name of " + std::to_string(nameLength) + " bytes, value of " +
                         std::to_string(valueLength));
            const std::string name(nameLength, 'n');
            const std::string value(valueLength, 'v');
            std::string document = "<r><";
            document.append(name).append(">").append(value);
            document.append("</").append(name).append("></r>");
            OwnedTree root = ParseInPieces(document);
            ASSERT_NE(root, nullptr);
            // The last argument 0 leaves the tag in its parent, so root still owns it and it must
            // not be deleted here.
            KivoTagHandle tag = nkGetKivoTagSubTag(root.get(), 0, 0);
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(nkGetKivoTagName(tag), name);
            EXPECT_EQ(nkGetKivoTagValue(tag), value);

            const char* const nameBefore = nkGetKivoTagName(tag);
            // Always longer than the old value: a name of 7 and a value of 5 give 12 bytes, so the
            // new value can cross the inline limit.
            const std::string otherValue(nameLength + valueLength, 'w');
            ASSERT_EQ(nkSetKivoTagValue(tag, otherValue.c_str()), 1);
            // Two char pointers compare by address here, so this checks that the name did not
            // move; the next line, against a std::string, compares the text.
            EXPECT_EQ(nkGetKivoTagName(tag), nameBefore);
            EXPECT_EQ(nkGetKivoTagName(tag), name);
            EXPECT_EQ(nkGetKivoTagValue(tag), otherValue);

            const char* const valueBefore = nkGetKivoTagValue(tag);
            // Takes the value's length, so across the pairs the name grows, shrinks and keeps its
            // size, from 1 to 40 bytes and from 40 to 1.
            const std::string otherName(valueLength, 'm');
            ASSERT_EQ(nkSetKivoTagName(tag, otherName.c_str()), 1);
            EXPECT_EQ(nkGetKivoTagValue(tag), valueBefore);
            EXPECT_EQ(nkGetKivoTagValue(tag), otherValue);
            EXPECT_EQ(nkGetKivoTagName(tag), otherName);

            // Cloned after both edits, so the copy is made from replaced strings and not from what
            // the parser stored.
            OwnedTree copy(nkCloneKivoTag(root.get()));
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(DumpTree(copy.get()), DumpTree(root.get()));
        }
    }
}

TEST(TagDelete, DestroysTheWholeSubtree) {
    // Under ASan/LeakSanitizer a subtree left behind shows up as a leak.
    OwnedTree tag = BuildTree({"top",
                               "",
                               {{"a", "1"}},
                               {{"c1", "", {}, {{"g1"}, {"g2", "", {{"x", "y"}}, {{"gg"}}}}},
                                {"c2", "v"},
                                {"c3", "", {}, {{"g3"}}}}});
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(CheckInvariants(tag.get()), "");
    // release() gives up ownership first, so the tree is destroyed once here and not again when
    // tag goes out of scope.
    nkDeleteKivoTag(tag.release());
}

} // namespace
