#include "nkKivo.h"
#include "testkit/ParseInPieces.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Where pointers have 32 bits no process can hold a text run of a few GiB,
// and the library must refuse it cleanly: no crash, no leak, every other
// tree untouched, and a later parse as good as the first.

namespace {

static_assert(sizeof(void*) == 4, "built only where pointers have 32 bits");

constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;
constexpr std::size_t kPieceSize = std::size_t{1024} * 1024;

// Opens a document element and sends one text run, a piece at a time, until
// the parser refuses it or the run is as long as a 32-bit address space.
// Returns how many text bytes were accepted.
std::uint64_t TextAcceptedBeforeRefusal(KivoParserHandle parser) {
    const std::string piece(kPieceSize, 'x');
    if (!FeedPiece(parser, "<doc>", false)) {
        return 0;
    }
    std::uint64_t accepted = 0;
    while (accepted < 4 * kGiB && FeedPiece(parser, piece, false)) {
        accepted += piece.size();
    }
    return accepted;
}

} // namespace

TEST(LargeDocument, ATextRunTheAddressSpaceCannotHoldIsRefusedCleanly) {
    // A tree the host already owns must come through the refusal untouched.
    const OwnedTree held = ParseInPieces("<kept a='1'><child>t</child></kept>");
    ASSERT_NE(held, nullptr);
    std::uint64_t firstRefusal = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const OwnedParser parser(nkCreateKivoParser());
        ASSERT_NE(parser, nullptr);
        const std::uint64_t accepted = TextAcceptedBeforeRefusal(parser.get());
        ASSERT_LT(accepted, 4 * kGiB) << "never refused";
        EXPECT_EQ(nkGetParserKivo(parser.get(), 0), nullptr);
        EXPECT_EQ(FeedPiece(parser.get(), "</doc>", true), false);
        // Had the first refusal kept its text buffer, the second would run
        // out of address space far sooner.
        if (round == 0) {
            firstRefusal = accepted;
        } else {
            EXPECT_GE(accepted, firstRefusal / 2);
        }
    }
    EXPECT_EQ(nkSetKivoTagAttr(held.get(), "b", "2"), 1);
    const OwnedTree copy(nkCloneKivoTag(held.get()));
    EXPECT_EQ(DumpTree(copy.get()), R"(kept[a="1" b="2"]{child="t"})");
    const OwnedTree fresh = ParseInPieces("<after>ok</after>");
    EXPECT_EQ(DumpTree(fresh.get()), R"(after="ok")");
}
