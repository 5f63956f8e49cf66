#include "tree/TagString.h"

#include <cstdint>
#include <new>

namespace nkKivo::internal {

// The first byte of a block's address is its lowest only where the lowest
// byte comes first in memory: every machine the library is built for.
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a TagString tells a block's address by its lowest byte");
#endif

char* TagString::AllocateBlock(std::size_t length, TreePages* pages) {
    if (length >= UINT32_MAX - kSizeBytes) {
        throw std::bad_alloc();
    }
    return static_cast<char*>(TreePages::AllocateIn(pages, kSizeBytes + length + 1));
}

} // namespace nkKivo::internal
