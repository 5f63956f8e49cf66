// nkKivo/parser.hpp: parsing a document held in memory, whole or fed in
// pieces. Where and why a refused one goes wrong is told by the companion
// library nkKivoCheck, by the library's own rules. Include <nkKivo.hpp>,
// whose opening comment gives the conventions.
#ifndef NKKIVO_PARSER_HPP
#define NKKIVO_PARSER_HPP

#include <nkKivo/error.hpp>
#include <nkKivo/places.hpp>
#include <nkKivo/tree.hpp>

#include <optional>
#include <string_view>

// Where it cannot throw, a parse returns its tree or its error.
#if !NKKIVO_HPP_EXCEPTIONS
#include <nkKivo/result.hpp>
#endif

namespace nkKivo {

namespace detail {

// The whole document `text`, and with its places.
ParseResult ParseText(std::string_view text);
ParseResult ParsePlacedText(std::string_view text);

// parse as a build with exceptions makes it: the tree, or the error thrown.
Tree ParseOrThrow(std::string_view text);
PlacedTree ParsePlacedOrThrow(std::string_view text);

} // namespace detail

// Parses a document fed in pieces, cut anywhere. To know the line, column
// and reason of a refusal, the pieces are kept in a temporary file (up to
// 256 MiB, pieces of at most 4 MiB) that only a refusal reads; past that, or
// where no temporary file can be made, the companion reads each piece
// beside the library. Memory never holds the text: it is the tree plus what
// expat holds of an unfinished token. A Parser serves one document; it
// moves, leaving the source with no document, and never copies.
class Parser {
  public:
    // Throws std::bad_alloc when memory is short.
    Parser();
    // A parser that also notes where each tag's start tag stands (see
    // Places): the companion builds the tree and places a refusal as the
    // pieces pass, so no piece is kept.
    explicit Parser(WithPlaces);
    Parser(Parser&& other) noexcept;
    Parser& operator=(Parser&& other) noexcept;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    ~Parser();

#if NKKIVO_HPP_EXCEPTIONS
    // Parses the next piece; `isFinal` marks the last. Throws ParseError when
    // the text is refused, and std::logic_error when the document already
    // ended (a final piece or a refusal): after either, only take() is left.
    void feed(std::string_view piece, bool isFinal = false) {
        FeedOrThrow(piece, isFinal);
    }

    // Ends the document (an empty final piece, unless one was given) and
    // hands over its tree. Throws as feed() does.
    Tree finish() {
        return FinishOrThrow();
    }
#else
    // Built without exceptions: the error, or empty when accepted.
    std::optional<ParseError> feed(std::string_view piece, bool isFinal = false) {
        return Feed(piece, isFinal);
    }

    ParseResult finish() {
        ParseResult result;
        if (open()) {
            result.error = Feed({}, true);
        }
        result.tree = take();
        return result;
    }
#endif

    // Hands over the tree once the document element has ended; an empty Tree
    // before that, after a refusal, and on every later call.
    Tree take() noexcept;

    // Of a Parser made withPlaces, once take() (or finish()) handed the tree
    // over: its places, handed over once. No places before, on later calls,
    // and for a Parser made without. Throws std::bad_alloc.
    Places takePlaces();

  private:
    class Document;

    // True until a final piece or a refusal.
    bool open() const noexcept;
    std::optional<ParseError> Feed(std::string_view piece, bool isFinal);
    // feed and finish as a build with exceptions makes them.
    void FeedOrThrow(std::string_view piece, bool isFinal);
    Tree FinishOrThrow();

    Document* document_;
};

#if NKKIVO_HPP_EXCEPTIONS
// Parses the whole document `text` and returns its tree. Throws ParseError
// when it is refused.
inline Tree parse(std::string_view text) {
    return detail::ParseOrThrow(text);
}

// As parse above, and notes where each tag's start tag stands (see Places)
// in the same pass. Refusals are as above.
inline PlacedTree parse(std::string_view text, WithPlaces) {
    return detail::ParsePlacedOrThrow(text);
}
#else
// Built without exceptions: the tree (and its places, when asked for), or
// the error.
inline ParseResult parse(std::string_view text) {
    return detail::ParseText(text);
}
inline ParseResult parse(std::string_view text, WithPlaces) {
    return detail::ParsePlacedText(text);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_PARSER_HPP
