#ifndef NKKIVO_TREE_TAGPAGES_H
#define NKKIVO_TREE_TAGPAGES_H

#include <cstddef>

// Storage for tag objects. A document of n elements would otherwise cost n
// heap blocks for its tags alone, each allocated, later freed and merged by
// the allocator, and scattered in memory. A parse instead takes its tags from
// large pages by bumping a pointer.
//
// Every tag stays destroyable on its own: each block starts with a header
// naming its page (or none, for a tag in a heap block of its own), and each
// page counts the blocks it holds, atomically, since a tag may be moved into
// a tree on another thread and destroyed there. The page goes back to the
// heap with its last block. The price: one surviving tag keeps its whole page
// (kTagPageBytes) alive.
class TagPages {
  public:
    static constexpr std::size_t kTagPageBytes = std::size_t{64} * 1024;

    TagPages() = default;
    // Gives up the hold on the current page; the page itself stays until
    // its last tag is destroyed.
    ~TagPages();
    TagPages(const TagPages&) = delete;
    TagPages& operator=(const TagPages&) = delete;
    TagPages(TagPages&&) = delete;
    TagPages& operator=(TagPages&&) = delete;

    // A block of `size` bytes (a tag: far less than a page), aligned to 8, on
    // the current page or on a new one. Throws std::bad_alloc when a new page
    // cannot be had.
    void* Allocate(std::size_t size);

    // A block of `size` bytes of its own on the heap, for tags made outside
    // a parse. Throws std::bad_alloc.
    static void* AllocateAlone(std::size_t size);

    // Gives back a block of `size` bytes from either Allocate or
    // AllocateAlone.
    static void Release(void* block, std::size_t size) noexcept;

    // Defined where the blocks are laid out.
    struct Page;

  private:
    Page* page_ = nullptr;
    std::size_t used_ = 0;
};

#endif
