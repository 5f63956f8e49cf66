#ifndef NKKIVO_TREE_TREEPAGES_H
#define NKKIVO_TREE_TREEPAGES_H

#include <cstddef>
#include <cstdint>

namespace nkKivo::internal {

// Storage for the blocks of a tree: tags, attribute and sub tag arrays, and
// string bytes. A document of n elements would otherwise cost about two heap
// blocks per element, each allocated, later freed and merged by the
// allocator, each with its header and rounding, and scattered in memory. A
// parse or a clone instead takes its blocks from large pages by bumping a
// pointer.
//
// Every block stays releasable on its own, so each tag stays movable and
// destroyable on its own: each block (but a bare one, below) is preceded by
// a header giving its distance from its page's start (zero for a block alone
// on the heap), and each page counts the blocks it holds, atomically, since
// a tag may be moved into a tree on another thread and destroyed there. The page goes back to
// the heap, a chunk (below) to the system, with its last block.
//
// A large tree costs a page fault for every 4 KiB the system hands over, and
// with the allocator's defaults a destroyed tree goes back to the system, so
// every parse pays them again. On Linux, once one TreePages has filled
// kPagesBeforeChunks pages, it maps kChunkBytes chunks aligned to their size
// and advised for huge pages instead: one fault per chunk. A small document
// never gets that far and keeps its small pages.
//
// The price: any surviving block keeps its whole page alive, so one detached
// tag can pin at most kPageBytes, or kChunkBytes from a large tree, per block
// it owns.
//
// The header is a seventh of what an empty element costs, and an element
// dense document is mostly tags, so a block whose owner knows its size (a
// tag) may go without one: a bare block. Pages and chunks are cut into
// segments of kSegmentBytes, aligned to that size, each after the first
// starting with its index, so the address of a bare block alone leads to its
// page. A segment smaller than a page keeps the alignment cheap: the heap
// serves a page aligned to a whole page from twice its size, which glibc maps
// afresh from the system.
class TreePages {
  public:
    static constexpr std::size_t kPageBytes = std::size_t{64} * 1024;
    static constexpr std::size_t kSegmentBytes = std::size_t{16} * 1024;
    // The size of a huge page on the x86-64 and arm64 kernels that offer
    // them, and the alignment the kernel needs to map one.
    static constexpr std::size_t kChunkBytes = std::size_t{2} * 1024 * 1024;
    // 4 MiB of small pages: a tree that never needs more never pays for a
    // huge page it would leave mostly empty, and one that does leaves at most
    // the last chunk's rest unused, under half of what it holds.
    static constexpr std::uint32_t kPagesBeforeChunks = 64;
    // Larger blocks (long strings, long sub tag lists) get a heap block of
    // their own: they are few, and a page should not pin a large one.
    static constexpr std::size_t kLargestPageBlock = std::size_t{4} * 1024;

    TreePages() = default;
    // Gives up the hold on the current page; the page itself stays until
    // its last block is released.
    ~TreePages();
    TreePages(const TreePages&) = delete;
    TreePages& operator=(const TreePages&) = delete;
    TreePages(TreePages&&) = delete;
    TreePages& operator=(TreePages&&) = delete;

    // A block of `size` bytes aligned to 8, on the current page, on a new
    // one, or alone when large. Throws std::bad_alloc. Inline: a parse
    // calls it several times per element.
    void* Allocate(std::size_t size) {
        if (size <= kLargestPageBlock && used_ + BlockBytes(size) <= capacity_) {
            return Carve(size);
        }
        return AllocateSlowly(size);
    }

    // A block of `size` bytes aligned to 8, alone on the heap (on Linux, from
    // kChunkBytes on, mapped and advised for huge pages), for what is made
    // outside a parse or a clone and for large blocks. Throws std::bad_alloc.
    static void* AllocateAlone(std::size_t size);

    // A block of `size` bytes (a multiple of 8, at most kLargestPageBlock)
    // without a header, on the current page or a new one; given back with
    // ReleaseBare and the same size. Throws std::bad_alloc.
    void* AllocateBare(std::size_t size) {
        if (used_ + size <= capacity_) {
            return CarveBare(size);
        }
        return AllocateBareSlowly(size);
    }

    // Allocate on `pages`, or AllocateAlone when there are none.
    static void* AllocateIn(TreePages* pages, std::size_t size) {
        return pages != nullptr ? pages->Allocate(size) : AllocateAlone(size);
    }

    // Gives back a block from Allocate, AllocateAlone or AllocateIn; null is
    // ignored.
    static void Release(void* block) noexcept;
    // Gives back a block from AllocateBare.
    static void ReleaseBare(void* block, std::size_t size) noexcept;

    // Defined where the blocks are laid out.
    struct Page;

    // The page a block from AllocateBare stands on.
    static Page* PageOfBare(const void* block) noexcept;
    // Keeps `page` alive, as one more block on it would, until DropHold:
    // while held, no block carved later anywhere can take an address on it.
    static void HoldPage(Page* page) noexcept;
    static void DropHold(Page* page) noexcept;

  private:
    // Precedes every block, and keeps the block aligned to 8 behind it. The
    // size is kept for the sanitizer's poisoning.
    struct alignas(8) BlockHeader {
        std::uint32_t size;
        // From the page's start to the header; zero for a block alone.
        std::uint32_t pageOffset;
    };
    static constexpr std::size_t kHeaderBytes = sizeof(BlockHeader);

    static std::size_t BlockBytes(std::size_t size) {
        return kHeaderBytes + (size + kHeaderBytes - 1) / kHeaderBytes * kHeaderBytes;
    }
    unsigned char* PageBytes() const { return reinterpret_cast<unsigned char*>(page_); }
    static void WriteHeader(void* block, std::size_t size, std::size_t pageOffset) {
        BlockHeader* const header = static_cast<BlockHeader*>(block) - 1;
        header->size = static_cast<std::uint32_t>(size);
        header->pageOffset = static_cast<std::uint32_t>(pageOffset);
    }
    // The next block on the current page, which has room for it.
    void* Carve(std::size_t size) {
        void* const block = PageBytes() + used_ + kHeaderBytes;
        WriteHeader(block, size, used_);
        used_ += BlockBytes(size);
        ++handedOut_;
        return block;
    }
    void* CarveBare(std::size_t size) {
        void* const block = PageBytes() + used_;
        used_ += size;
        ++handedOut_;
        return block;
    }
    void* AllocateSlowly(std::size_t size);
    void* AllocateBareSlowly(std::size_t size);
    // Moves on to the chunk's next segment, or to a new page.
    void MakeRoom();
    void StartPage();
    static bool IsMappedAlone(std::size_t size);
    static std::size_t MappedAloneBytes(std::size_t size);
    void LetGoOfPage() noexcept;

    Page* page_ = nullptr;
    // All zero at first, so that the first block starts a page. capacity_
    // is the end of the current segment, pageBytes_ that of the page.
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    std::size_t pageBytes_ = 0;
    std::uint32_t smallPagesStarted_ = 0;
    // Set when the system refused the huge-page advice: chunks would then
    // only pin more, so the rest of the tree goes on small pages.
    bool chunksRefused_ = false;
    // Blocks handed out from page_, counted into the page's live count
    // only when TreePages lets go of it: one atomic operation per page, not
    // per block.
    std::uint32_t handedOut_ = 0;
};

} // namespace nkKivo::internal

#endif
