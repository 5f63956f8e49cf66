#ifndef NKKIVO_TESTKIT_PIECEANSWERS_H
#define NKKIVO_TESTKIT_PIECEANSWERS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// One call of a parse: the bytes the host passes and its final flag.
struct Piece {
    std::string text;
    bool isFinal;
};

// What one call answered, and whether the root slot then held a tree.
struct PieceAnswer {
    int result;
    bool rootComplete;
    bool operator==(const PieceAnswer& other) const {
        return result == other.result && rootComplete == other.rootComplete;
    }
};

std::ostream& operator<<(std::ostream& out, const PieceAnswer& answer);

// `text` cut at the ascending offsets `cuts`; only the last piece may be final.
std::vector<Piece> PiecesOf(const std::string& text, const std::vector<std::size_t>& cuts,
                            bool lastIsFinal);

// The pieces written out, for a failure message.
std::string DescribePieces(const std::vector<Piece>& pieces);

// The answers a builder driving bare expat gives for `pieces`, passed on as
// the library passes them: each as cut, except that a non-final first piece
// shorter than four bytes is held and joined with what follows. After a
// refusal or the final piece, every call is refused.
std::vector<PieceAnswer> BareExpatAnswers(const std::vector<Piece>& pieces);

#endif
