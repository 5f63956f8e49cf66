/*
 * Checks what a parser's root slot holds after each call and who must destroy the tree in it. A
 * table of call sequences runs against one fresh parser per sequence, comparing the answer and a
 * dump of the slot after each call. Other tests cover the detach flag, trees that outlive a
 * failure or their parser, null arguments and leftover memory. A parser carries its state from
 * call to call, so a row depends on the rows before it.
 */
#include "nkKivo.h"
#include "testkit/ParseInPieces.h"
#include "testkit/PieceAnswers.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#ifdef NKKIVO_COUNTING_ALLOCATOR
#include "testkit/CountingAllocator.h"
#endif

#include <climits>
#include <string>
#include <vector>

namespace {

// One call of a sequence: how it is made, what it must answer, and what the
// root slot must then hold (the dump of nkGetParserKivo without detach).
enum class Buffer { Text, Null, NegativeLength, MinimumLength };

struct Call {
    std::string text;
    // An int, not a bool, so rows can pass 2 and -1 as final flags too.
    int isFinal;
    int result;
    std::string rootAfter;
    Buffer buffer = Buffer::Text;
};

struct Sequence {
    const char* label;
    std::vector<Call> calls;
};

// DumpTree's answer for a null handle, so an empty slot is compared as a string like a filled one.
const std::string kNoTree = "(null)";

// Makes the row's call. Null ignores the row's text, while the two negative cases pass its real
// pointer, so the length alone is at fault.
int MakeCall(KivoParserHandle parser, const Call& call) {
    switch (call.buffer) {
    case Buffer::Null:
        return nkParserKivoBuffer(parser, nullptr, 0, call.isFinal);
    case Buffer::NegativeLength:
        return nkParserKivoBuffer(parser, call.text.data(), -1, call.isFinal);
    case Buffer::MinimumLength:
        // INT_MIN has no positive counterpart in int, so code that negates the length would
        // overflow here but not at -1.
        return nkParserKivoBuffer(parser, call.text.data(), INT_MIN, call.isFinal);
    case Buffer::Text:
        break;
    }
    // An empty text still gives a non-null pointer with length 0, which the first sequence expects
    // to be accepted, unlike Buffer::Null.
    return nkParserKivoBuffer(parser, call.text.data(), static_cast<int>(call.text.size()),
                              call.isFinal);
}

// In the first sequence the slot stays empty while a is open, holds a{b="x"} once a is closed, and
// keeps it through the comment and the empty final piece. In the null buffer sequence the refused
// call carries isFinal 1, yet the end of a is still accepted afterwards.
const std::vector<Sequence>& Sequences() {
    static const std::vector<Sequence> sequences = {
        {"the tree appears when the document element ends, before the final piece",
         {{"<a><b>", 0, 1, kNoTree},
          {"x</b>", 0, 1, kNoTree},
          {"</a>", 0, 1, R"(a{b="x"})"},
          {"<!-- after -->", 0, 1, R"(a{b="x"})"},
          {"", 1, 1, R"(a{b="x"})"}}},
        {"a failure mid-document leaves no tree, and the parser stays failed",
         {{"<a><b>x</b><c>", 0, 1, kNoTree}, {"</d>", 0, 0, kNoTree}, {"</c></a>", 1, 0, kNoTree}}},
        {"refused input after a complete document destroys the tree",
         {{"<a>t</a>", 0, 1, R"(a="t")"}, {"<b/>", 0, 0, kNoTree}}},
        {"input after the final piece is refused and destroys the tree",
         {{"<a/>", 1, 1, "a"}, {"<b/>", 1, 0, kNoTree}}},
        {"an element left open is refused at the final piece",
         {{"<a><b/>", 0, 1, kNoTree}, {"", 1, 0, kNoTree}}},
        {"a failure in the prolog leaves nothing",
         {{"<?xml version='1.0'?><!DOCTYPE", 0, 1, kNoTree}, {" a [<!ENTITY>]>", 0, 0, kNoTree}}},
        {"a null buffer is refused without reaching the parser, even when final",
         {{"<a>", 0, 1, kNoTree}, {"", 1, 0, kNoTree, Buffer::Null}, {"</a>", 1, 1, "a"}}},
        {"a negative length is refused and keeps the tree in the root slot",
         {{"<a/>", 0, 1, "a"},
          {"<b/>", 1, 0, "a", Buffer::NegativeLength},
          {"<b/>", 1, 0, "a", Buffer::MinimumLength},
          {"", 1, 1, "a"}}},
        {"a negative length mid-document does not end the document",
         {{"<a>", 0, 1, kNoTree},
          {"</a>", 1, 0, kNoTree, Buffer::NegativeLength},
          {"x</a>", 1, 1, R"(a="x")"}}},
        {"a final flag of 2 ends the document", {{"<a/>", 2, 1, "a"}, {"<b/>", 0, 0, kNoTree}}},
        {"a final flag of -1 ends the document", {{"<a/>", -1, 1, "a"}, {"", 1, 0, kNoTree}}},
    };
    return sequences;
}

} // namespace

TEST(RootSlot, EachCallSequenceAnswersAndLeavesTheRootSlotAsListed) {
    for (const Sequence& sequence : Sequences()) {
        SCOPED_TRACE(sequence.label);
        // Failure and the end of the document stick to a parser, so no sequence may inherit one.
        const OwnedParser parser(nkCreateKivoParser());
        ASSERT_NE(parser, nullptr);
        for (std::size_t i = 0; i < sequence.calls.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            const Call& call = sequence.calls[i];
            // EXPECT rather than ASSERT, because ASSERT would leave the test at once and skip the
            // cleanup after the loop.
            EXPECT_EQ(MakeCall(parser.get(), call), call.result);
            // Read with detach 0 so the tree stays in the slot for the next row, and dumped at
            // once because a later refused call may destroy it.
            EXPECT_EQ(DumpTree(nkGetParserKivo(parser.get(), 0)), call.rootAfter);
        }
        // The parser never destroys a completed tree it still holds.
        nkDeleteKivoTag(nkGetParserKivo(parser.get(), 1));
    }
}

TEST(RootSlot, TakingWithoutDetachRepeatsAndTakingWithDetachEmptiesTheSlot) {
    // Any nonzero flag must detach, so 2 and -1 have to act like 1.
    for (const int detach : {1, 2, -1}) {
        SCOPED_TRACE("detach flag " + std::to_string(detach));
        const OwnedParser parser(nkCreateKivoParser());
        const std::string text = "<a><b/></a>";
        ASSERT_EQ(FeedPiece(parser.get(), text, true), true);
        KivoTagHandle first = nkGetParserKivo(parser.get(), 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(nkGetParserKivo(parser.get(), 0), first);
        const OwnedTree taken(nkGetParserKivo(parser.get(), detach));
        EXPECT_EQ(taken.get(), first);
        EXPECT_EQ(nkGetParserKivo(parser.get(), 0), nullptr);
        // A second detach must give null, or two owners would destroy the same tree.
        EXPECT_EQ(nkGetParserKivo(parser.get(), 1), nullptr);
        EXPECT_EQ(DumpTree(taken.get()), "a{b}");
    }
}

TEST(RootSlot, ADetachedTreeSurvivesALaterFailure) {
    const OwnedParser parser(nkCreateKivoParser());
    ASSERT_TRUE(FeedPiece(parser.get(), "<a>t</a>", false));
    // Detached before the refused call below, which would destroy a tree still in the slot.
    const OwnedTree tree(nkGetParserKivo(parser.get(), 1));
    EXPECT_FALSE(FeedPiece(parser.get(), "<b/>", true));
    EXPECT_EQ(DumpTree(tree.get()), R"(a="t")");
    EXPECT_EQ(CheckInvariants(tree.get()), "");
}

TEST(RootSlot, DeletingTheParserLeavesATreeTakenWithoutDetach) {
    KivoParserHandle parser = nkCreateKivoParser();
    ASSERT_TRUE(FeedPiece(parser, "<a k='v'>t<b/></a>", true));
    const OwnedTree tree(nkGetParserKivo(parser, 0));
    // Deleted before the dump, so the tree is read with its parser gone. Having been handed out,
    // even with detach 0, is what keeps it.
    nkDeleteKivoParser(parser);
    EXPECT_EQ(DumpTree(tree.get()), R"(a[k="v"]="t"{b})");
    EXPECT_EQ(CheckInvariants(tree.get()), "");
}

TEST(RootSlot, NullArgumentsAreAnsweredWithZeroOrNull) {
    EXPECT_EQ(nkParserKivoBuffer(nullptr, "<a/>", 4, 1), 0);
    EXPECT_EQ(nkParserKivoBuffer(nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(nkGetParserKivo(nullptr, 0), nullptr);
    EXPECT_EQ(nkGetParserKivo(nullptr, 1), nullptr);
    nkDeleteKivoParser(nullptr);
}

// Each scenario creates a parser, drives it, deletes it, and destroys any
// tree it took; afterwards every block the library and expat allocated must be
// free. The counting allocator sees that where it can be linked; in sanitizer
// builds, which go without it, LeakSanitizer does.
// What the scenario does with the root slot before deleting the parser.
enum class Root { Detach, Empty, NeverLookedAt };

struct LeakScenario {
    const char* label;
    std::vector<Piece> pieces;
    // Detach destroys the tree and then expects an empty slot, Empty expects one straight away,
    // and NeverLookedAt makes no nkGetParserKivo call at all.
    Root root;
};

TEST(RootSlot, NoScenarioLeavesAnythingAllocated) {
    const std::vector<LeakScenario> scenarios = {
        {"a parser deleted mid-document frees the unfinished tree",
         {{"<a k='v'><b><c>t", false}, {"ext<d/>", false}},
         Root::Empty},
        {"a failure mid-document frees every tag built so far",
         {{"<a k='v'><b><c>t</c>", false}, {"<d/></b><e></a>", true}},
         Root::Empty},
        {"refused input after a complete document frees the tree in the root slot",
         {{"<a><b>t</b></a>", false}, {"<c/>", false}},
         Root::Empty},
        {"input after the final piece frees the tree in the root slot",
         {{"<a><b>t</b></a>", true}, {"<c/>", true}},
         Root::Empty},
        {"a tree taken with detach is freed by the host",
         {{"<a><b>t</b></a>", true}},
         Root::Detach},
        {"a parser deleted before any input frees itself", {}, Root::Empty},
        {"a finished tree nobody took goes with its parser",
         {{"<a k='v'><b>t</b><c/></a>", true}},
         Root::NeverLookedAt},
        {"so does one whose final piece never came", {{"<a><b/></a>", false}}, Root::NeverLookedAt},
        {"a held short first piece goes with its parser", {{"<a", false}}, Root::Empty},
    };
    for (const LeakScenario& scenario : scenarios) {
#ifdef NKKIVO_COUNTING_ALLOCATOR
        CountingAllocator::StartScenario(0);
        // Armed before the parser is created and disarmed after it is deleted, so its whole life
        // is counted.
        CountingAllocator::Arm();
#endif
        KivoParserHandle parser = nkCreateKivoParser();
        for (const Piece& piece : scenario.pieces) {
            // The answer is ignored because some scenarios are meant to be refused.
            FeedPiece(parser, piece.text, piece.isFinal);
        }
        if (scenario.root == Root::Detach) {
            nkDeleteKivoTag(nkGetParserKivo(parser, 1));
        }
        // Looking at the slot without detach hands the tree out, and a tree
        // handed out stays when the parser goes.
        const bool rootEmpty =
            scenario.root == Root::NeverLookedAt || nkGetParserKivo(parser, 0) == nullptr;
        nkDeleteKivoParser(parser);
#ifdef NKKIVO_COUNTING_ALLOCATOR
        CountingAllocator::Disarm();
        EXPECT_EQ(CountingAllocator::LiveCount(), 0U) << scenario.label;
#endif
        SCOPED_TRACE(scenario.label);
        EXPECT_TRUE(rootEmpty);
    }
}
