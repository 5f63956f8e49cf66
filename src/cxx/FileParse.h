#ifndef NKKIVO_CXX_FILEPARSE_H
#define NKKIVO_CXX_FILEPARSE_H

#include "cxx/Check.h"
#include "cxx/File.h"

#include <nkKivo/result.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace nkKivo::detail {

// What the library was given of a file before it refused it: the pieces'
// size, their total, and whether the last one was final.
struct RefusedRead {
    std::size_t pieceBytes;
    std::uint64_t bytes;
    bool isFinal;
};

// Places the refusal of a regular file by reading it again: the check is
// given the same pieces as the library. When the file's stamp differs from
// `before`, or the check cannot read as far as the library did, the place
// found would belong to other text. When the check reads the same text as
// far and accepts it, the library refused for the one reason the check,
// applying every other rule of the library, cannot share: memory ran short
// (std::bad_alloc).
ParseError LocateInFile(const std::string& path, const FileStamp& before,
                        const RefusedRead& refused);

// Reads the file at `path` in pieces of `pieceBytes` through the
// companion's `check`, calling `afterPiece()` after each piece. The
// ParseResult to return when the file cannot be read, changed while it was
// read (Kind::Unconfirmed, as parseFile gives), or was refused (placed,
// with the path); else an empty one, for the caller to fill.
ParseResult ReadFileThrough(Check& check, const std::string& path, std::size_t pieceBytes,
                            const std::function<void()>& afterPiece);

} // namespace nkKivo::detail

#endif
