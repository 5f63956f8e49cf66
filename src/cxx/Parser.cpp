/*
 * Parses text given in pieces or whole, with either the library or the companion check doing the
 * reading. A Parser owns one Document, whose state admits pieces only while Open; the final piece
 * makes it Ended and a refusal makes it Refused. The tree is taken first and, when placing, its
 * places after it. The functions in detail do the same for a whole text in one call.
 */
#include <nkKivo/parser.hpp>

#include "cxx/Check.h"
#include "cxx/LibraryParser.h"
#include "cxx/Pieces.h"
#include "cxx/Stream.h"
#include "cxx/Thrown.h"

#include <utility>

namespace nkKivo {

// One of the two ways of reading: the library with its spool, or the
// companion placing as it goes.
class Parser::Document {
  public:
    enum class State { Open, Ended, Refused };

    // Each constructor fills exactly one of `stream` and `placing`; Feed and take test one and use
    // the other unchecked.
    Document() : stream(std::in_place) {}
    explicit Document(WithPlaces) : placing(std::in_place, withPlaces) {}

    std::optional<detail::Stream> stream;
    std::optional<detail::Check> placing;
    State state = State::Open;
    // take() handed over a placed tree whose places takePlaces has not.
    bool placesWaiting = false;
};

Parser::Parser() : document_(new Document()) {}

Parser::Parser(WithPlaces) : document_(new Document(withPlaces)) {}

// The moved-from parser is left with a null document: open() is then false, and take() and
// takePlaces() return empty values.
Parser::Parser(Parser&& other) noexcept : document_(std::exchange(other.document_, nullptr)) {}

Parser& Parser::operator=(Parser&& other) noexcept {
    // The old document goes to `other`, whose destructor deletes it.
    std::swap(document_, other.document_);
    return *this;
}

Parser::~Parser() {
    delete document_;
}

bool Parser::open() const noexcept {
    return document_ != nullptr && document_->state == Document::State::Open;
}

std::optional<ParseError> Parser::Feed(std::string_view piece, bool isFinal) {
    if (!open()) {
        detail::Fail(detail::Failure::BadState, "the parser's document has already ended");
    }
    // Set before the reading, so that an exception thrown out of it leaves the document closed.
    // Only a piece accepted without error sets Open or Ended again.
    document_->state = Document::State::Refused;
    std::optional<ParseError> error;
    if (document_->stream) {
        error = document_->stream->Feed(piece, isFinal);
    } else if (!document_->placing->Feed(piece, isFinal)) {
        error = document_->placing->Error();
    }
    if (!error) {
        document_->state = isFinal ? Document::State::Ended : Document::State::Open;
    }
    return error;
}

void Parser::FeedOrThrow(std::string_view piece, bool isFinal) {
    if (std::optional<ParseError> error = Feed(piece, isFinal)) {
        throw *std::move(error);
    }
}

Tree Parser::FinishOrThrow() {
    if (open()) {
        // The empty final piece tells the reader that the document ends here; a document already
        // ended gets no second one.
        FeedOrThrow({}, true);
    }
    return take();
}

Tree Parser::take() noexcept {
    if (document_ == nullptr) {
        return Tree();
    }
    if (!document_->placing) {
        return Tree::own(nkGetParserKivo(document_->stream->handle(), 1));
    }
    Tree tree = document_->placing->TakeTree();
    // A later take() that yields an empty tree must not cancel places still waiting from an
    // earlier one.
    document_->placesWaiting = document_->placesWaiting || static_cast<bool>(tree);
    return tree;
}

Places Parser::takePlaces() {
    // The exchange clears the flag as it reads it, so the places of a tree are handed over once
    // and a second call gets empty ones.
    if (document_ == nullptr || !std::exchange(document_->placesWaiting, false)) {
        return Places();
    }
    return document_->placing->TakePlaces(std::string());
}

namespace detail {

ParseResult ParseText(std::string_view text) {
    ParseResult result;
    const ParserOwner parser = CreateParser();
    if (FeedLibrary(parser.get(), text, true)) {
        result.tree = Tree::own(nkGetParserKivo(parser.get(), 1));
        return result;
    }
    // Reached only after the library's refusal: the check reads the whole text again to supply the
    // error, so accepted text is read once.
    Check check;
    check.Feed(text, true);
    result.error = check.Error();
    return result;
}

// One reading by the companion builds the tree and notes its places, and
// says where and why when it refuses: nothing is read twice.
ParseResult ParsePlacedText(std::string_view text) {
    ParseResult result;
    Check check(withPlaces);
    if (check.Feed(text, true)) {
        check.TakePlaced(result, std::string());
    } else {
        result.error = check.Error();
    }
    return result;
}

Tree ParseOrThrow(std::string_view text) {
    ParseResult result = ParseText(text);
    return TreeOf(result);
}

PlacedTree ParsePlacedOrThrow(std::string_view text) {
    return PlacedTreeOf(ParsePlacedText(text));
}

} // namespace detail

} // namespace nkKivo
