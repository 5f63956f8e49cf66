#ifndef NKKIVO_CXX_PIECES_H
#define NKKIVO_CXX_PIECES_H

#include <nkKivo.h>

#include <cstddef>
#include <string_view>

namespace nkKivo::detail {

// The size of one piece handed to the library: its lengths are int.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

// Hands `text` to `take(bytes, length, isFinal)` in pieces an int can
// measure, only the last marked final (an empty text as one empty piece,
// through a non-null pointer); false as soon as `take` refuses one.
template <typename Take> bool InIntPieces(std::string_view text, bool isFinal, Take take) {
    do {
        const std::size_t size = text.size() < kPieceBytes ? text.size() : kPieceBytes;
        const char* const bytes = text.empty() ? "" : text.data();
        if (!take(bytes, static_cast<int>(size), isFinal && size == text.size())) {
            return false;
        }
        text.remove_prefix(size);
    } while (!text.empty());
    return true;
}

// Hands `text` to the library in pieces it can take; false when refused.
inline bool FeedLibrary(KivoParserHandle parser, std::string_view text, bool isFinal) {
    return InIntPieces(text, isFinal, [parser](const char* bytes, int length, bool last) {
        return nkParserKivoBuffer(parser, bytes, length, last) != 0;
    });
}

} // namespace nkKivo::detail

#endif
