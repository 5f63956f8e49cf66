#ifndef NKKIVO_TREE_SHORTCOPY_H
#define NKKIVO_TREE_SHORTCOPY_H

#include <cstddef>
#include <cstring>

namespace nkKivo::internal {

// The most bytes CopyShortBytes copies.
constexpr std::size_t kShortCopyMax = 16;

// Copies up to kShortCopyMax bytes in two fixed-size copies that may
// overlap: a few moves instead of a call to memcpy for most names and values
// of a document, which are short.
inline void CopyShortBytes(char* target, const char* bytes, std::size_t length) noexcept {
    if (length >= 8) {
        std::memcpy(target, bytes, 8);
        std::memcpy(target + length - 8, bytes + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(target, bytes, 4);
        std::memcpy(target + length - 4, bytes + length - 4, 4);
    } else if (length != 0) {
        target[0] = bytes[0];
        target[length / 2] = bytes[length / 2];
        target[length - 1] = bytes[length - 1];
    }
}

// strlen without a call for the short names and values most documents
// hold: a call costs more than the few bytes it looks at.
inline std::size_t TerminatedLength(const char* text) noexcept {
    for (std::size_t length = 0; length < kShortCopyMax; ++length) {
        if (text[length] == '\0') {
            return length;
        }
    }
    return kShortCopyMax + std::strlen(text + kShortCopyMax);
}

} // namespace nkKivo::internal

#endif // NKKIVO_TREE_SHORTCOPY_H
