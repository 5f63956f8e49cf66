#ifndef NKKIVO_TREE_TREEARRAY_H
#define NKKIVO_TREE_TREEARRAY_H

#include "tree/TreePages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace nkKivo::internal {

// An ordered list of T in one block from TreePages: a tag's attributes or
// its sub tags. The list takes one pointer in its owner, because most tags
// have no attributes, and leaves have no sub tags; count and capacity live
// in the block, in front of the items.
//
// A list built by the document builder or a clone is exactly sized, on the
// builder's pages; one that grows by an edit moves to a heap block of its
// own, doubling. Moving T must not throw, so that growing either completes
// or leaves the list as it was.
//
// A small block on pages goes without TreePages' block header (a bare
// block): its capacity gives its size back when it is released, and the
// header would be an eighth of what a tag's one short attribute costs. The
// top bit of the stored capacity tells such a block from a headed one.
template <typename T> class TreeArray {
    static_assert(std::is_nothrow_move_constructible_v<T>, "items move without throwing");

  public:
    TreeArray() = default;
    ~TreeArray() { Clear(); }
    TreeArray(const TreeArray&) = delete;
    TreeArray& operator=(const TreeArray&) = delete;
    TreeArray(TreeArray&&) = delete;
    TreeArray& operator=(TreeArray&&) = delete;

    std::uint32_t size() const noexcept { return block_ == nullptr ? 0 : block_->count; }
    bool empty() const noexcept { return size() == 0; }
    T* begin() noexcept { return Items(); }
    T* end() noexcept { return Items() + size(); }
    const T* begin() const noexcept { return Items(); }
    const T* end() const noexcept { return Items() + size(); }
    T& operator[](std::uint32_t position) noexcept { return Items()[position]; }
    const T& operator[](std::uint32_t position) const noexcept { return Items()[position]; }
    T& back() noexcept { return Items()[size() - 1]; }

    // For an empty list: room for exactly `capacity` items, on `pages` or,
    // without pages, on the heap. Throws std::bad_alloc; then nothing
    // changes.
    void ReserveExactly(std::uint32_t capacity, TreePages* pages) {
        if (capacity == 0) {
            return;
        }
        Block* const fresh = NewBlock(capacity, pages);
        Release();
        block_ = fresh;
    }

    // Makes room for one more item, doubling on the heap when full. Throws
    // std::bad_alloc; then nothing changes.
    void ReserveOneMore() {
        const std::uint32_t count = size();
        if (block_ != nullptr && count < CapacityOf(block_)) {
            return;
        }
        if (count >= kMostItems) {
            throw std::bad_alloc();
        }
        const std::uint32_t wanted = std::max<std::uint32_t>(4, std::min(2 * count, kMostItems));
        Block* const grown = NewBlock(wanted, nullptr);
        T* const target = ItemsOf(grown);
        for (std::uint32_t i = 0; i < count; ++i) {
            new (target + i) T(std::move(Items()[i]));
            Items()[i].~T();
        }
        grown->count = count;
        Release();
        block_ = grown;
    }

    // Both need room: ReserveExactly or ReserveOneMore first.
    template <typename... Args> void EmplaceBack(Args&&... args) {
        new (Items() + block_->count) T(std::forward<Args>(args)...);
        ++block_->count;
    }
    void Insert(std::uint32_t position, T item) noexcept {
        T* const items = Items();
        const std::uint32_t count = block_->count;
        if (position == count) {
            new (items + count) T(std::move(item));
        } else {
            new (items + count) T(std::move(items[count - 1]));
            std::move_backward(items + position, items + count - 1, items + count);
            items[position] = std::move(item);
        }
        ++block_->count;
    }

    void Erase(std::uint32_t position) noexcept {
        T* const items = Items();
        std::move(items + position + 1, items + size(), items + position);
        PopBack();
    }
    void PopBack() noexcept {
        --block_->count;
        Items()[block_->count].~T();
    }

    // Destroys every item and gives the block back.
    void Clear() noexcept {
        if (block_ == nullptr) {
            return;
        }
        for (T& item : *this) {
            item.~T();
        }
        Release();
    }

  private:
    struct Block {
        std::uint32_t count;
        std::uint32_t capacity;
    };
    static_assert(alignof(T) <= sizeof(Block), "items are aligned behind the counts");
    // T may itself be a pointer; its size is what is meant.
    static constexpr std::size_t kItemBytes = sizeof(T); // NOLINT(bugprone-sizeof-expression)
    static constexpr std::uint32_t kMostItems = (UINT32_MAX - sizeof(Block)) / kItemBytes / 2;
    static constexpr std::uint32_t kBareBit = std::uint32_t{1} << 31;
    static_assert(kMostItems < kBareBit, "a capacity leaves the top bit free");

    static std::uint32_t CapacityOf(const Block* block) noexcept {
        return block->capacity & ~kBareBit;
    }
    // What a block for `capacity` items takes as a bare block: whole 8-byte
    // units, so that the next bare block stays aligned.
    static std::size_t BareBytes(std::uint32_t capacity) noexcept {
        return (sizeof(Block) + std::size_t{capacity} * kItemBytes + 7) / 8 * 8;
    }

    static T* ItemsOf(Block* block) noexcept {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(block) + sizeof(Block));
    }
    T* Items() const noexcept { return block_ == nullptr ? nullptr : ItemsOf(block_); }

    static Block* NewBlock(std::uint32_t capacity, TreePages* pages) {
        if (capacity > kMostItems) {
            throw std::bad_alloc();
        }
        if (pages != nullptr && BareBytes(capacity) <= TreePages::kLargestPageBlock) {
            void* const memory = pages->AllocateBare(BareBytes(capacity));
            return new (memory) Block{0, capacity | kBareBit};
        }
        void* const memory =
            TreePages::AllocateIn(pages, sizeof(Block) + std::size_t{capacity} * kItemBytes);
        return new (memory) Block{0, capacity};
    }

    void Release() noexcept {
        if (block_ == nullptr) {
            return;
        }
        if ((block_->capacity & kBareBit) != 0) {
            TreePages::ReleaseBare(block_, BareBytes(CapacityOf(block_)));
        } else {
            TreePages::Release(block_);
        }
        block_ = nullptr;
    }

    Block* block_ = nullptr;
};

} // namespace nkKivo::internal

#endif
