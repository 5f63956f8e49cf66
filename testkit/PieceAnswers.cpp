/*
 * Works out, by driving expat through RuledExpat, what each call of a parse in pieces answers.
 * PiecesOf cuts a text into calls, BareExpatAnswers passes them in order to one driver, and each
 * answer pairs the call's result with whether the document element has ended. The driver's state
 * carries over from piece to piece, so one driver serves one document.
 */
#include "testkit/PieceAnswers.h"

#include "testkit/RuledExpat.h"

#include <expat.h>

namespace {

// Below this many bytes expat cannot yet tell the encoding of a first piece.
constexpr std::size_t kHeldOpeningLimit = 4;

// Tracks only what the answers need: the verdict and whether the document
// element has ended.
class BareExpatDriver {
  public:
    BareExpatDriver() { parser_.Forward(this, OnStart, OnEnd, nullptr); }

    PieceAnswer Feed(const Piece& piece) {
        if (done_ || parser_.get() == nullptr) {
            return {0, false};
        }
        // A held piece answers 1 without reaching expat. With pieces of 1, 2 and 3 bytes the first
        // two are held, 3 bytes in all, and the third brings the total to 6, which goes to expat
        // at once. A final piece is passed on however short.
        if (!started_ && !piece.isFinal && held_.size() + piece.text.size() < kHeldOpeningLimit) {
            held_ += piece.text;
            return {1, false};
        }
        started_ = true;
        const std::string text = held_ + piece.text;
        held_.clear();
        const bool refused = XML_Parse(parser_.get(), text.data(), static_cast<int>(text.size()),
                                       piece.isFinal ? 1 : 0) == XML_STATUS_ERROR;
        done_ = refused || piece.isFinal;
        // rootEnded_ stays set for later pieces, so a comment after the document element still
        // answers with a root; a refusal hides it.
        return {refused ? 0 : 1, !refused && rootEnded_};
    }

  private:
    static void XMLCALL OnStart(void* self, const XML_Char* /*name*/, const XML_Char** /*attrs*/) {
        ++static_cast<BareExpatDriver*>(self)->depth_;
    }
    static void XMLCALL OnEnd(void* self, const XML_Char* /*name*/) {
        auto* const driver = static_cast<BareExpatDriver*>(self);
        // The depth returns to zero just at the document element's end: <a><b/></a> takes it
        // through 1, 2, 1, 0.
        driver->rootEnded_ = --driver->depth_ == 0;
    }

    RuledExpat parser_;
    std::string held_;
    bool started_ = false;
    bool done_ = false;
    long depth_ = 0;
    bool rootEnded_ = false;
};

} // namespace

std::ostream& operator<<(std::ostream& out, const PieceAnswer& answer) {
    return out << "{" << answer.result << (answer.rootComplete ? ", root}" : ", no root}");
}

std::vector<Piece> PiecesOf(const std::string& text, const std::vector<std::size_t>& cuts,
                            bool lastIsFinal) {
    std::vector<Piece> pieces;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        // Cuts must ascend: a smaller one would make cut - start wrap around to a huge length.
        pieces.push_back({text.substr(start, cut - start), false});
        start = cut;
    }
    pieces.push_back({text.substr(start), lastIsFinal});
    return pieces;
}

std::string DescribePieces(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& piece : pieces) {
        out += "[" + piece.text + (piece.isFinal ? "|final] " : "] ");
    }
    return out;
}

std::vector<PieceAnswer> BareExpatAnswers(const std::vector<Piece>& pieces) {
    BareExpatDriver driver;
    std::vector<PieceAnswer> answers;
    answers.reserve(pieces.size());
    for (const Piece& piece : pieces) {
        answers.push_back(driver.Feed(piece));
    }
    return answers;
}
