#ifndef NKKIVO_TREE_ATTRSTRING_H
#define NKKIVO_TREE_ATTRSTRING_H

#include "tree/ShortCopy.h"
#include "tree/TreePages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace nkKivo::internal {

// A byte string for names, values and attributes, always NUL-terminated, set
// once and replaced whole. Up to kLocalCapacity bytes live inside the object;
// a longer string owns one exactly sized block from TreePages. It takes 16
// bytes where std::string takes 32, which matters because a tree holds two
// per attribute: memory per tag is parse time. A tag's own name and value are
// TagStrings, which trade inline room for half the size.
//
// Sizes are limited to 32 bits; a longer string is refused with
// std::bad_alloc, like any failed allocation.
class AttrString {
  public:
    AttrString() noexcept { local_[0] = '\0'; }
    explicit AttrString(const char* text);
    // Copies `length` bytes; a long string goes on `pages`, or on the heap
    // when there are none. Inline: a parse makes several per element, most
    // of them short.
    AttrString(const char* bytes, std::size_t length, TreePages* pages = nullptr) {
        Fill(bytes, length, pages);
    }
    // A copy on `pages`, or on the heap when there are none.
    AttrString(const AttrString& other, TreePages* pages);
    AttrString(const AttrString& other) = delete;
    AttrString& operator=(const AttrString& other) = delete;
    AttrString(AttrString&& other) noexcept : size_(other.size_) {
        // The inline bytes are taken raw: a block's address moves with them.
        std::memcpy(local_, other.local_, sizeof(local_));
        other.local_[0] = '\0';
        other.size_ = 0;
    }
    AttrString& operator=(AttrString&& other) noexcept;
    // Inline: most strings of a tree are short and have nothing to release.
    ~AttrString() {
        if (!IsLocal()) {
            TreePages::Release(Heap());
        }
    }

    const char* c_str() const noexcept { return IsLocal() ? local_ : Heap(); }
    const char* data() const noexcept { return c_str(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    void swap(AttrString& other) noexcept;

    // Sets an empty string, as the constructor above does, without the
    // temporary and the swap: a parse sets a value per element. Throws
    // std::bad_alloc and then leaves the string empty.
    void Fill(const char* bytes, std::size_t length, TreePages* pages) {
        if (length <= kLocalCapacity) {
            CopyShortBytes(local_, bytes, length);
            local_[length] = '\0';
        } else {
            char* const target = AllocateBlock(length, pages);
            std::memcpy(target, bytes, length);
            target[length] = '\0';
        }
        size_ = static_cast<std::uint32_t>(length);
    }

  private:
    static constexpr std::uint32_t kLocalCapacity = 11;
    static_assert(kLocalCapacity <= kShortCopyMax, "inline bytes are copied by CopyShortBytes");

    // The size alone tells where the bytes are: a string is never shortened
    // in place, so a long one always has its block.
    bool IsLocal() const noexcept { return size_ <= kLocalCapacity; }
    char* Heap() const noexcept;
    void SetHeap(char* block) noexcept;
    // A block for `length` bytes and the NUL, its address kept inline.
    char* AllocateBlock(std::size_t length, TreePages* pages);

    // Inline bytes, or the block's address in the first bytes: a union with
    // a pointer would round the object up to 24 bytes.
    char local_[kLocalCapacity + 1];
    std::uint32_t size_ = 0;
};

static_assert(sizeof(AttrString) == 16, "an AttrString is meant to take 16 bytes");

} // namespace nkKivo::internal

#endif
