#ifndef NKKIVO_CXX_THROWN_H
#define NKKIVO_CXX_THROWN_H

#include <nkKivo/places.hpp>
#include <nkKivo/result.hpp>

namespace nkKivo::detail {

// Throws what a failed parse's result holds: std::system_error for a file
// that cannot be read, else its ParseError.
[[noreturn]] void Throw(ParseResult&& failed);

// The tree of a result, or its error thrown.
Tree TreeOf(ParseResult& result);

// The tree and places of a placed result, or its error thrown.
PlacedTree PlacedTreeOf(ParseResult&& result);

} // namespace nkKivo::detail

#endif
