#include "tree/TagPages.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <new>

// AddressSanitizer sees a page as one heap block, so a tag used after it was
// destroyed would go unreported while its page lives; the page's freed
// blocks are poisoned for it instead.
#if defined(__SANITIZE_ADDRESS__)
#define NKKIVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NKKIVO_ASAN 1
#endif
#endif
#ifdef NKKIVO_ASAN
#include <sanitizer/asan_interface.h>
#endif

// A page starts with its count of live blocks, plus one while TagPages still
// fills it, so that it cannot be freed under the parser's feet.
struct TagPages::Page {
    std::atomic<std::uint32_t> live;
};

namespace {

// Every block is preceded by this header. Eight bytes keep a tag (pointers
// and 32-bit sizes) aligned behind it, and make a block on a page no larger
// than the heap's own block with its size word.
struct alignas(8) BlockHeader {
    TagPages::Page* page;
};

// The page's own count takes the first header-sized slot.
constexpr std::size_t kFirstBlock = sizeof(BlockHeader);

std::size_t BlockBytes(std::size_t size) {
    const std::size_t rounded = (size + sizeof(BlockHeader) - 1) / sizeof(BlockHeader);
    return sizeof(BlockHeader) * (1 + rounded);
}

void* ObjectAfter(BlockHeader* header) {
    return header + 1;
}

BlockHeader* HeaderBefore(void* object) {
    return static_cast<BlockHeader*>(object) - 1;
}

void Unhold(TagPages::Page* page) noexcept {
    if (page->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        page->~Page();
        std::free(page);
    }
}

} // namespace

TagPages::~TagPages() {
    if (page_ != nullptr) {
        Unhold(page_);
    }
}

static_assert(sizeof(TagPages::Page) <= kFirstBlock, "the page's count fits its first slot");

void* TagPages::Allocate(std::size_t size) {
    const std::size_t bytes = BlockBytes(size);
    assert(bytes <= kTagPageBytes - kFirstBlock && "a tag is far smaller than a page");
    if (page_ == nullptr || used_ + bytes > kTagPageBytes) {
        void* const memory = std::malloc(kTagPageBytes);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        Page* const fresh = new (memory) Page{{1}};
        if (page_ != nullptr) {
            Unhold(page_);
        }
        page_ = fresh;
        used_ = kFirstBlock;
    }
    auto* const header =
        reinterpret_cast<BlockHeader*>(reinterpret_cast<unsigned char*>(page_) + used_);
    header->page = page_;
    page_->live.fetch_add(1, std::memory_order_relaxed);
    used_ += bytes;
    return ObjectAfter(header);
}

void* TagPages::AllocateAlone(std::size_t size) {
    void* const memory = std::malloc(BlockBytes(size));
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    auto* const header = static_cast<BlockHeader*>(memory);
    header->page = nullptr;
    return ObjectAfter(header);
}

void TagPages::Release(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    BlockHeader* const header = HeaderBefore(block);
    if (header->page == nullptr) {
        std::free(header);
        return;
    }
    Page* const page = header->page;
#ifdef NKKIVO_ASAN
    ASAN_POISON_MEMORY_REGION(header, BlockBytes(size));
#else
    static_cast<void>(size);
#endif
    Unhold(page);
}
