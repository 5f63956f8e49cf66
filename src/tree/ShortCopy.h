#ifndef NKKIVO_TREE_SHORTCOPY_H
#define NKKIVO_TREE_SHORTCOPY_H

#include <cstddef>
#include <cstring>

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

#endif // NKKIVO_TREE_SHORTCOPY_H
