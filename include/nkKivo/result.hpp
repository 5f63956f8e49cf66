// nkKivo/result.hpp: what a parse function returns in a build without
// exceptions, and the layer's result-returning forms in any build: the
// tree, or the error. The headers that need it include it; include
// <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_RESULT_HPP
#define NKKIVO_RESULT_HPP

#include <nkKivo/error.hpp>
#include <nkKivo/places.hpp>
#include <nkKivo/tree.hpp>

#include <optional>

namespace nkKivo {

// The tree, or empty with the error.
struct ParseResult {
    Tree tree;
    std::optional<ParseError> error;
    // The tags' places, when asked for with withPlaces.
    Places places;
    // For an error of Kind::Unreadable, the errno that said why.
    int errorNumber = 0;
    explicit operator bool() const noexcept { return !error; }
};

} // namespace nkKivo

#endif // NKKIVO_RESULT_HPP
