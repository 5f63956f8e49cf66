/*
 * Handles the parts of a 16-byte string that involve its heap form, where the inline bytes hold a
 * block's address instead of text. AllocateBlock stores that address through SetHeap and Heap
 * reads it back, which is meaningful only while size_ is above 11.
 */
#include "tree/AttrString.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace nkKivo::internal {

static_assert(sizeof(char*) <= sizeof(char[12]), "a block's address fits the inline bytes");

AttrString::AttrString(const char* text) : AttrString(text, std::strlen(text)) {}

char* AttrString::AllocateBlock(std::size_t length, TreePages* pages) {
    // The largest accepted length is UINT32_MAX - 1, so length + 1 for the NUL cannot wrap even
    // where size_t has 32 bits.
    if (length >= UINT32_MAX) {
        throw std::bad_alloc();
    }
    auto* const block = static_cast<char*>(TreePages::AllocateIn(pages, length + 1));
    SetHeap(block);
    return block;
}

AttrString::AttrString(const AttrString& other, TreePages* pages)
    : AttrString(other.data(), other.size(), pages) {}

// The old contents end up in `taken`, whose destructor releases them. Moving a string onto itself
// keeps its text: it goes out to `taken` and is swapped back.
AttrString& AttrString::operator=(AttrString&& other) noexcept {
    AttrString taken(static_cast<AttrString&&>(other));
    swap(taken);
    return *this;
}

char* AttrString::Heap() const noexcept {
    char* block = nullptr;
    std::memcpy(&block, local_, sizeof(block));
    return block;
}

void AttrString::SetHeap(char* block) noexcept {
    std::memcpy(local_, &block, sizeof(block));
}

void AttrString::swap(AttrString& other) noexcept {
    // The inline bytes are copied raw: a block's address moves with them.
    char buffer[sizeof(local_)];
    std::memcpy(buffer, local_, sizeof(local_));
    std::memcpy(local_, other.local_, sizeof(local_));
    std::memcpy(other.local_, buffer, sizeof(local_));
    std::swap(size_, other.size_);
}

} // namespace nkKivo::internal
