#include "nkKivo.h"
#include "support/ParseInPieces.h"
#include "support/SmallDocuments.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// expat's answer to an unfinished piece depends on where its calls end, so
// the library must hand each piece over as the host cut it. Each call's
// answer, and whether the root slot then holds a tree, are compared with a
// plain expat driver fed the same pieces. The one allowed difference is the
// library's: a first piece shorter than four bytes is held and reaches expat
// joined with the next, so the driver does the same.

namespace {

struct Answer {
    int result;
    bool rootComplete;
    bool operator==(const Answer& other) const {
        return result == other.result && rootComplete == other.rootComplete;
    }
};

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    return out << "{" << answer.result << (answer.rootComplete ? ", root}" : ", no root}");
}

struct Piece {
    std::string text;
    bool isFinal;
};

constexpr std::size_t kHeldOpeningLimit = 4;

class BareExpat {
  public:
    BareExpat() : parser_(XML_ParserCreate(nullptr), &XML_ParserFree) {
        XML_SetUserData(parser_.get(), this);
        XML_SetElementHandler(parser_.get(), OnStart, OnEnd);
    }

    Answer Feed(const Piece& piece) {
        if (failed_) {
            return {0, false};
        }
        if (!started_ && !piece.isFinal && held_.size() + piece.text.size() < kHeldOpeningLimit) {
            held_ += piece.text;
            return {1, false};
        }
        started_ = true;
        const std::string text = held_ + piece.text;
        held_.clear();
        const bool refused = XML_Parse(parser_.get(), text.data(), static_cast<int>(text.size()),
                                       piece.isFinal ? 1 : 0) == XML_STATUS_ERROR;
        // A parser is done after its final piece: later calls are refused.
        failed_ = refused || piece.isFinal;
        return {refused ? 0 : 1, !refused && rootEnded_};
    }

  private:
    static void XMLCALL OnStart(void* self, const XML_Char* /*name*/, const XML_Char** /*attrs*/) {
        ++static_cast<BareExpat*>(self)->depth_;
    }
    static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/) {
        auto* const driver = static_cast<BareExpat*>(self);
        driver->rootEnded_ = --driver->depth_ == 0;
    }

    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser_;
    std::string held_;
    bool started_ = false;
    bool failed_ = false;
    int depth_ = 0;
    bool rootEnded_ = false;
};

std::vector<Answer> BareExpatAnswers(const std::vector<Piece>& pieces) {
    BareExpat driver;
    std::vector<Answer> answers;
    for (const Piece& piece : pieces) {
        answers.push_back(driver.Feed(piece));
    }
    return answers;
}

std::vector<Answer> LibraryAnswers(const std::vector<Piece>& pieces) {
    const OwnedParser parser(nkCreateKivoParser());
    std::vector<Answer> answers;
    for (const Piece& piece : pieces) {
        const int result = FeedPiece(parser.get(), piece.text, piece.isFinal) ? 1 : 0;
        answers.push_back({result, nkGetParserKivo(parser.get(), 0) != nullptr});
    }
    return answers;
}

std::vector<Piece> PiecesOf(const std::string& text, const std::vector<std::size_t>& cuts,
                            bool lastIsFinal) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        pieces.push_back({text.substr(start, cut - start), false});
        start = cut;
    }
    pieces.push_back({text.substr(start), lastIsFinal});
    return pieces;
}

std::string Describe(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& piece : pieces) {
        out += "[" + piece.text + (piece.isFinal ? "|final] " : "] ");
    }
    return out;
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
        EXPECT_EQ(LibraryAnswers(pieces), BareExpatAnswers(pieces)) << Describe(pieces);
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
                    << document.label << ": " << Describe(pieces);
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
        std::vector<Answer> answers;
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
        EXPECT_EQ(LibraryAnswers(testCase.pieces), testCase.answers) << Describe(testCase.pieces);
    }
}
