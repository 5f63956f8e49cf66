#ifndef NKKIVO_TREE_TAGSTRING_H
#define NKKIVO_TREE_TAGSTRING_H

#include "tree/ShortCopy.h"
#include "tree/TreePages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nkKivo::internal {

// A tag's name or value in 8 bytes, always NUL-terminated, set once and
// replaced whole. Up to kLocalCapacity bytes live inside the object, behind a
// byte that gives their count; a longer string owns one exactly sized block
// from TreePages that starts with its size. An element-dense document is
// mostly tags whose name is short and whose value is empty, and a tag holds
// two of these: every byte here is paid per element.
//
// The first byte tells the two apart: it is odd in front of inline bytes,
// and even as the lowest byte of a block's address, which is aligned to 8.
//
// Sizes are limited to 32 bits; a longer string is refused with
// std::bad_alloc, like any failed allocation.
class TagString {
  public:
    TagString() noexcept { SetLocal(0); }
    explicit TagString(const char* text) : TagString(text, std::strlen(text), nullptr) {}
    // Copies `length` bytes; a long string goes on `pages`, or on the heap
    // when there are none.
    TagString(const char* bytes, std::size_t length, TreePages* pages) {
        SetLocal(0);
        Fill(bytes, length, pages);
    }
    // A copy on `pages`, or on the heap when there are none.
    TagString(const TagString& other, TreePages* pages)
        : TagString(other.c_str(), other.size(), pages) {}
    TagString(const TagString&) = delete;
    TagString& operator=(const TagString&) = delete;
    TagString(TagString&&) = delete;
    TagString& operator=(TagString&&) = delete;
    ~TagString() {
        if (!IsLocal()) {
            TreePages::Release(Block());
        }
    }

    const char* c_str() const noexcept { return IsLocal() ? bytes_ + 1 : Block() + kSizeBytes; }
    std::size_t size() const noexcept {
        if (IsLocal()) {
            return static_cast<unsigned char>(bytes_[0]) >> 1;
        }
        std::uint32_t size = 0;
        std::memcpy(&size, Block(), kSizeBytes);
        return size;
    }
    bool empty() const noexcept { return size() == 0; }

    // Exchanges the two strings' bytes raw: a block's address moves with
    // them, and the string itself stays where it is.
    void swap(TagString& other) noexcept {
        char buffer[sizeof(bytes_)];
        std::memcpy(buffer, bytes_, sizeof(bytes_));
        std::memcpy(bytes_, other.bytes_, sizeof(bytes_));
        std::memcpy(other.bytes_, buffer, sizeof(bytes_));
    }

    // Sets an empty string. Throws std::bad_alloc and then leaves the string
    // empty.
    void Fill(const char* bytes, std::size_t length, TreePages* pages) {
        if (length <= kLocalCapacity) {
            CopyShortBytes(bytes_ + 1, bytes, length);
            bytes_[1 + length] = '\0';
            bytes_[0] = static_cast<char>(2 * length + 1);
            return;
        }
        char* const block = AllocateBlock(length, pages);
        const auto size = static_cast<std::uint32_t>(length);
        std::memcpy(block, &size, kSizeBytes);
        std::memcpy(block + kSizeBytes, bytes, length);
        block[kSizeBytes + length] = '\0';
        std::memcpy(bytes_, &block, sizeof(block));
    }

  private:
    static constexpr std::size_t kLocalCapacity = 6;
    static_assert(kLocalCapacity <= kShortCopyMax, "inline bytes are copied by CopyShortBytes");
    static constexpr std::size_t kSizeBytes = sizeof(std::uint32_t);

    void SetLocal(std::size_t length) noexcept {
        bytes_[0] = static_cast<char>(2 * length + 1);
        bytes_[1] = '\0';
    }
    bool IsLocal() const noexcept { return (static_cast<unsigned char>(bytes_[0]) & 1U) != 0; }
    char* Block() const noexcept {
        char* block = nullptr;
        std::memcpy(&block, bytes_, sizeof(block));
        return block;
    }
    static char* AllocateBlock(std::size_t length, TreePages* pages);

    char bytes_[8];
};

static_assert(sizeof(TagString) == 8, "a TagString is meant to take 8 bytes");
static_assert(sizeof(char*) <= 8, "a block's address fits the bytes");

} // namespace nkKivo::internal

#endif
