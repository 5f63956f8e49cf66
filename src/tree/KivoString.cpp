/*
 * Keeps a long string's block address in the object's own bytes and exchanges strings by copying
 * those bytes raw. The constructors here delegate to one that takes bytes and a length;
 * AllocateBlock records a new block through SetHeap, and Heap reads the address back.
 */
#include "tree/KivoString.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

static_assert(sizeof(char*) <= sizeof(char[12]), "a block's address fits the inline bytes");

KivoString::KivoString(const char* text) : KivoString(text, std::strlen(text)) {}

char* KivoString::AllocateBlock(std::size_t length, TreePages* pages) {
    if (length >= UINT32_MAX) {
        throw std::bad_alloc();
    }
    // The extra byte is for the NUL: 20 bytes of text ask for 21.
    auto* const block = static_cast<char*>(TreePages::AllocateIn(pages, length + 1));
    SetHeap(block);
    return block;
}

KivoString::KivoString(const KivoString& other, TreePages* pages)
    : KivoString(other.data(), other.size(), pages) {}

KivoString& KivoString::operator=(KivoString&& other) noexcept {
    KivoString taken(static_cast<KivoString&&>(other));
    swap(taken);
    return *this;
}

char* KivoString::Heap() const noexcept {
    char* block = nullptr;
    std::memcpy(&block, local_, sizeof(block));
    return block;
}

void KivoString::SetHeap(char* block) noexcept {
    // Overwrites the first sizeof(char*) bytes of local_, so inline text there is lost.
    std::memcpy(local_, &block, sizeof(block));
}

void KivoString::swap(KivoString& other) noexcept {
    // The inline bytes are copied raw: a block's address moves with them.
    char buffer[sizeof(local_)];
    std::memcpy(buffer, local_, sizeof(local_));
    std::memcpy(local_, other.local_, sizeof(local_));
    std::memcpy(other.local_, buffer, sizeof(local_));
    std::swap(size_, other.size_);
}
