// nkKivo/file.hpp: parsing a document from a file, read in pieces, never
// held whole. Include <nkKivo.hpp>, whose opening comment gives the
// conventions.
#ifndef NKKIVO_FILE_HPP
#define NKKIVO_FILE_HPP

#include <nkKivo/error.hpp>
#include <nkKivo/places.hpp>
#include <nkKivo/tree.hpp>

#include <cstddef>
#include <string>

// Where it cannot throw, a parse returns its tree or its error.
#if !NKKIVO_HPP_EXCEPTIONS
#include <nkKivo/result.hpp>
#endif

namespace nkKivo {

// The size of the pieces parseFile reads a file in.
constexpr std::size_t kFilePieceBytes = std::size_t{64} * 1024;

namespace detail {

// The file at `path`, read `pieceBytes` at a time; and with its places.
ParseResult ParseFile(const std::string& path, std::size_t pieceBytes);
ParseResult ParsePlacedFile(const std::string& path, std::size_t pieceBytes);

// parseFile as a build with exceptions makes it: the tree, or the error
// thrown.
Tree ParseFileOrThrow(const std::string& path, std::size_t pieceBytes);
PlacedTree ParsePlacedFileOrThrow(const std::string& path, std::size_t pieceBytes);

} // namespace detail

#if NKKIVO_HPP_EXCEPTIONS
// Parses the file at `path`, handing the library `pieceBytes` at a time
// (kFilePieceBytes unless given; 0 throws std::invalid_argument), and
// returns its tree. Only the library reads a regular file; when it refuses
// one, the file is read again to say where, and a ParseError carrying the
// path is thrown. When the file's size or times moved while it was read (or
// before it was read again), the ParseError is of Kind::Unconfirmed, for an
// accepted file too: its tree might mix two versions. A pipe or device,
// which cannot be read twice, is parsed as a Parser parses. Throws
// std::system_error when the file cannot be read.
inline Tree parseFile(const std::string& path, std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParseFileOrThrow(path, pieceBytes);
}

// As parseFile above, and notes where each tag's start tag stands (see
// Places) in the same pass. Refusals are as above.
inline PlacedTree parseFile(const std::string& path, WithPlaces,
                            std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParsePlacedFileOrThrow(path, pieceBytes);
}
#else
// Built without exceptions: the tree (and its places, when asked for), or
// the error; a file that cannot be read is an error of Kind::Unreadable.
inline ParseResult parseFile(const std::string& path, WithPlaces,
                             std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParsePlacedFile(path, pieceBytes);
}
inline ParseResult parseFile(const std::string& path, std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParseFile(path, pieceBytes);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_FILE_HPP
