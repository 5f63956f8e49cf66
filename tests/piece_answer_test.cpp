#include "nkKivo.h"
#include "testkit/ParseInPieces.h"
#include "testkit/PieceAnswers.h"
#include "testkit/SmallDocuments.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// expat's answer to an unfinished piece depends on where its calls end, so
// the library must hand each piece over as the host cut it. Each call's
// answer, and whether the root slot then holds a tree, are compared with a
// plain expat driver fed the same pieces.

namespace {

std::vector<PieceAnswer> LibraryAnswers(const std::vector<Piece>& pieces) {
    const OwnedParser parser(nkCreateKivoParser());
    std::vector<PieceAnswer> answers;
    for (const Piece& piece : pieces) {
        const int result = FeedPiece(parser.get(), piece.text, piece.isFinal) ? 1 : 0;
        answers.push_back({result, nkGetParserKivo(parser.get(), 0) != nullptr});
    }
    // Looking at the root slot handed the tree out, so it would outlive the
    // parser; a tree a refusal destroyed has left the slot already.
    nkDeleteKivoTag(nkGetParserKivo(parser.get(), 1));
    return answers;
}

} // namespace

TEST(PieceAnswers, ListedSequencesAnswerAsBareExpat) {
    const std::vector<std::vector<Piece>> sequences = {
        {{"<de/>", false}},
        {{"<", false}, {"_f></_f", false}, {">", false}},
        {{"\n<a z=", false}, {"'", false}, {"<z/>", false}},
        {{"<a><b", false}, {"", true}, {"x", false}},
        {{"<a><b>", false}, {"</b></a>", false}, {"  ", false}, {"", true}},
        {{"<a/>", true}, {"", true}},
        {{"<a", false}, {"/", false}, {">", false}, {"<", false}},
        {{"<?xml version='1.0'?>", false}, {"<r>", false}, {"</r>", false}},
    };
    for (const auto& pieces : sequences) {
        EXPECT_EQ(LibraryAnswers(pieces), BareExpatAnswers(pieces)) << DescribePieces(pieces);
    }
}

TEST(PieceAnswers, RandomCutsAnswerAsBareExpatCallByCall) {
    std::uint32_t seed = 0;
    for (const SmallDocument& document : SmallDocuments()) {
        for (std::size_t cutCount = 1; cutCount <= 6; ++cutCount) {
            const auto cuts = RandomCuts(document.text.size(), cutCount, ++seed);
            for (const bool lastIsFinal : {false, true}) {
                const auto pieces = PiecesOf(document.text, cuts, lastIsFinal);
                EXPECT_EQ(LibraryAnswers(pieces), BareExpatAnswers(pieces))
                    << document.label << ": " << DescribePieces(pieces);
            }
        }
    }
}

// A refused call reports the end of the document; so does the final piece.
// Whatever comes after must be refused without reaching expat, which might
// otherwise accept it.
TEST(PieceAnswers, AFailedOrFinishedParserRefusesEveryLaterCall) {
    struct Case {
        std::vector<Piece> pieces;
        std::vector<PieceAnswer> answers;
    };
    const std::vector<Case> cases = {
        {{{"<a><b", false}, {"", true}, {"x", false}, {"</b></a>", true}},
         {{1, false}, {0, false}, {0, false}, {0, false}}},
        {{{"<a>", false}, {"</b>", false}, {"</a>", false}, {"", true}},
         {{1, false}, {0, false}, {0, false}, {0, false}}},
        {{{"<a/>", true}, {"", false}, {"", true}}, {{1, true}, {0, false}, {0, false}}},
        {{{"<", true}, {"a/>", true}}, {{0, false}, {0, false}}},
        {{{"<a/>  ", false}, {"", true}, {"<b/>", false}}, {{1, true}, {1, true}, {0, false}}},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(LibraryAnswers(testCase.pieces), testCase.answers)
            << DescribePieces(testCase.pieces);
    }
}
