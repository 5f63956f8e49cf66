/*
 * Probes the edges of the C interface: null handles, null buffers, and integer flags other than 0
 * and 1. A table of small lambdas gives differing functions one common signature, and one test
 * runs every row against a witness tree whose dump, parent link and invariants must come out
 * unchanged. The flag tests share a second table and apply it to detaching a sub tag, taking the
 * parser's tree and ending a document. Where a flag detaches a tag, ownership moves with it, so
 * cleanup has to follow the flag as well.
 */
#include "nkKivo.h"
#include "testkit/TagBuilder.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A call of one exported function with a null first handle; the other
// arguments are real, taken from a witness tree, so that a function that
// ignored the null check would visibly touch the witness. Returns true when
// the call gave its function's null result.
struct NullCall {
    const char* function;
    // A plain function pointer, which works because the lambdas in the table capture nothing;
    // whatever a row needs must arrive through these two parameters.
    bool (*call)(KivoTagHandle witness, KivoTagHandle witnessChild);
};

// A row turns its function's result into a bool: handles and strings must be null, counts and
// status codes must be 0. A new row should pass null as the first argument and real values for the
// rest.
const NullCall kNullCalls[] = {
    {"nkDeleteKivoParser",
     [](KivoTagHandle, KivoTagHandle) {
         // There is no result to inspect, so the row reports success once the call returns, and
         // the witness comparison does the rest.
         nkDeleteKivoParser(nullptr);
         return true;
     }},
    {"nkParserKivoBuffer",
     [](KivoTagHandle, KivoTagHandle) { return nkParserKivoBuffer(nullptr, "<a/>", 4, 1) == 0; }},
    {"nkGetParserKivo", [](KivoTagHandle, KivoTagHandle) { return !nkGetParserKivo(nullptr, 1); }},
    {"nkCreateKivoTag", [](KivoTagHandle, KivoTagHandle) { return !nkCreateKivoTag(nullptr); }},
    {"nkDeleteKivoTag",
     [](KivoTagHandle, KivoTagHandle) {
         nkDeleteKivoTag(nullptr);
         return true;
     }},
    {"nkGetKivoTagName", [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagName(nullptr); }},
    {"nkSetKivoTagName",
     [](KivoTagHandle, KivoTagHandle) { return nkSetKivoTagName(nullptr, "n") == 0; }},
    {"nkGetKivoTagValue", [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagValue(nullptr); }},
    {"nkSetKivoTagValue",
     [](KivoTagHandle, KivoTagHandle) { return nkSetKivoTagValue(nullptr, "v") == 0; }},
    {"nkGetKivoTagAttrCount",
     [](KivoTagHandle, KivoTagHandle) { return nkGetKivoTagAttrCount(nullptr) == 0; }},
    {"nkGetKivoTagAttrName",
     [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagAttrName(nullptr, 0); }},
    {"nkGetKivoTagAttrValue",
     [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagAttrValue(nullptr, 0); }},
    {"nkGetKivoTagAttr",
     [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagAttr(nullptr, "k"); }},
    {"nkSetKivoTagAttr",
     [](KivoTagHandle, KivoTagHandle) { return nkSetKivoTagAttr(nullptr, "k", "x") == 0; }},
    {"nkDelKivoTagAttr",
     [](KivoTagHandle, KivoTagHandle) { return nkDelKivoTagAttr(nullptr, "k") == 0; }},
    {"nkClearKivoTagAttr",
     [](KivoTagHandle, KivoTagHandle) { return nkClearKivoTagAttr(nullptr) == 0; }},
    {"nkGetKivoTagParentTag",
     [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagParentTag(nullptr); }},
    {"nkGetKivoTagSubTagCount",
     [](KivoTagHandle, KivoTagHandle) { return nkGetKivoTagSubTagCount(nullptr) == 0; }},
    {"nkGetKivoTagSubTag",
     [](KivoTagHandle, KivoTagHandle) { return !nkGetKivoTagSubTag(nullptr, 0, 1); }},
    {"nkAddKivoTagSubTag (moving a witness child)",
     [](KivoTagHandle, KivoTagHandle child) { return !nkAddKivoTagSubTag(nullptr, 0, child); }},
    {"nkAddKivoTagSubTag (moving the witness top)",
     [](KivoTagHandle top, KivoTagHandle) { return !nkAddKivoTagSubTag(nullptr, -1, top); }},
    {"nkDelKivoTagSubTag",
     [](KivoTagHandle, KivoTagHandle child) { return nkDelKivoTagSubTag(nullptr, child) == 0; }},
    {"nkClearKivoTagSubTag",
     [](KivoTagHandle, KivoTagHandle) { return nkClearKivoTagSubTag(nullptr) == 0; }},
    {"nkCloneKivoTag", [](KivoTagHandle, KivoTagHandle) { return !nkCloneKivoTag(nullptr); }},
};

TEST(NullHandle, EveryFunctionAnswersNullWithItsNullResultAndTouchesNothing) {
    for (const NullCall& c : kNullCalls) {
        SCOPED_TRACE(c.function);
        // Built anew for each row, so damage done by one call cannot show up under the name of
        // another. Both levels carry a value and an attribute, which gives a stray write something
        // visible to change.
        OwnedTree witness = BuildTree({"w", "v", {{"k", "1"}}, {{"c", "cv", {{"j", "2"}}}}});
        ASSERT_NE(witness, nullptr);
        // The last argument, 0, leaves the child attached, so the witness still owns it and no
        // separate cleanup is needed.
        KivoTagHandle child = nkGetKivoTagSubTag(witness.get(), 0, 0);
        const std::string before = DumpTree(witness.get());
        EXPECT_TRUE(c.call(witness.get(), child));
        EXPECT_EQ(DumpTree(witness.get()), before);
        // Checks the link through the child handle taken before the call, which the dump cannot do
        // because it compares only text.
        EXPECT_EQ(nkGetKivoTagParentTag(child), witness.get());
        EXPECT_EQ(CheckInvariants(witness.get()), "");
    }
}

TEST(NullHandle, CreateParserNeedsNoHandleAndANullBufferIsRefused) {
    KivoParserHandle parser = nkCreateKivoParser();
    ASSERT_NE(parser, nullptr);
    // Even with length 0, when there would be nothing to read, a null buffer is refused; the next
    // call tries a non-zero length in a middle piece.
    EXPECT_EQ(nkParserKivoBuffer(parser, nullptr, 0, 1), 0);
    EXPECT_EQ(nkParserKivoBuffer(parser, nullptr, 4, 0), 0);
    // The refused calls did not reach the parser: the document still parses.
    const char text[] = "<r a='1'>t</r>";
    EXPECT_EQ(nkParserKivoBuffer(parser, text, static_cast<int>(std::strlen(text)), 1), 1);
    // The tree is detached before the parser is deleted, and from here the OwnedTree is its owner.
    OwnedTree tree(nkGetParserKivo(parser, 1));
    nkDeleteKivoParser(parser);
    EXPECT_EQ(DumpTree(tree.get()), "r[a=\"1\"]=\"t\"");
}

struct FlagCase {
    const char* label;
    int flag;
    bool yes;
};

// The values defeat shortcuts in reading a flag: 2 has its lowest bit clear, -1 is negative, and 1
// << 30 becomes 0 when cut down to 8 or 16 bits.
const FlagCase kFlags[] = {
    {"0 is no", 0, false},   {"1 is yes", 1, true},           {"2 is yes", 2, true},
    {"-1 is yes", -1, true}, {"large is yes", 1 << 30, true},
};

TEST(Flags, AnyNonZeroDetachFlagDetachesASubTag) {
    for (const FlagCase& c : kFlags) {
        SCOPED_TRACE(c.label);
        OwnedTree top = BuildTree({"p", "", {}, {{"a"}, {"b"}}});
        ASSERT_NE(top, nullptr);
        // The same handle comes back in both modes; the flag decides whether it also leaves its
        // parent.
        KivoTagHandle a = nkGetKivoTagSubTag(top.get(), 0, c.flag);
        ASSERT_NE(a, nullptr);
        // Takes ownership only when the tag was detached. With flag 0 the top tag still owns it,
        // and a second owner would destroy it twice.
        OwnedTree owned(c.yes ? a : nullptr);
        EXPECT_EQ(nkGetKivoTagParentTag(a), c.yes ? nullptr : top.get());
        EXPECT_EQ(DumpTree(top.get()), c.yes ? "p{b}" : "p{a b}");
        EXPECT_EQ(CheckInvariants(top.get()), "");
    }
}

TEST(Flags, AnyNonZeroDetachFlagTakesTheParsersTree) {
    for (const FlagCase& c : kFlags) {
        SCOPED_TRACE(c.label);
        KivoParserHandle parser = nkCreateKivoParser();
        ASSERT_NE(parser, nullptr);
        ASSERT_EQ(nkParserKivoBuffer(parser, "<r/>", 4, 1), 1);
        KivoTagHandle first = nkGetParserKivo(parser, c.flag);
        ASSERT_NE(first, nullptr);
        // Asking again with flag 0 shows what the parser still holds: nothing after a detach, the
        // same handle after a mere look.
        KivoTagHandle second = nkGetParserKivo(parser, 0);
        EXPECT_EQ(second, c.yes ? nullptr : first);
        nkDeleteKivoParser(parser);
        // The parser never destroys the tree in its root slot, so the tree is
        // the host's to destroy either way.
        nkDeleteKivoTag(first);
    }
}

TEST(Flags, AnyNonZeroFinalFlagEndsTheDocument) {
    for (const FlagCase& c : kFlags) {
        SCOPED_TRACE(c.label);
        // A new parser for each flag, so an unfinished or failed document never carries over into
        // the next case.
        KivoParserHandle parser = nkCreateKivoParser();
        ASSERT_NE(parser, nullptr);
        // An open element is fine in a middle piece and an error at the end.
        EXPECT_EQ(nkParserKivoBuffer(parser, "<r>", 3, c.flag), c.yes ? 0 : 1);
        nkDeleteKivoParser(parser);
    }
}

} // namespace
