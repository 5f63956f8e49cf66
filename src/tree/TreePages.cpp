#include "tree/TreePages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// AddressSanitizer sees a page as one heap block, so a block used after it
// was released would go unreported while its page lives; the page's released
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

// A page starts with its count of live blocks. While TreePages fills the
// page, the count also holds kFillingHold, far more than a page has blocks,
// so that blocks released meanwhile can never bring it to zero; letting go
// of the page trades the hold for the number of blocks handed out.
struct TreePages::Page {
    std::atomic<std::uint32_t> live;
};

namespace {

constexpr std::uint32_t kFillingHold = std::uint32_t{1} << 30;

void Free(TreePages::Page* page) noexcept {
    page->~Page();
    std::free(page);
}

} // namespace

static_assert(sizeof(TreePages::Page) <= 8, "the page's count fits its first slot");
static_assert(TreePages::kPageBytes / 8 < kFillingHold, "no page holds as many blocks as the hold");
static_assert(TreePages::kPageBytes <= UINT32_MAX, "offsets within a page fit 32 bits");

TreePages::~TreePages() {
    LetGoOfPage();
}

void TreePages::LetGoOfPage() noexcept {
    if (page_ == nullptr) {
        return;
    }
    const std::uint32_t change = kFillingHold - handedOut_;
    if (page_->live.fetch_sub(change, std::memory_order_acq_rel) == change) {
        Free(page_);
    }
    page_ = nullptr;
    handedOut_ = 0;
}

void TreePages::StartPage() {
    void* const memory = std::malloc(kPageBytes);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    LetGoOfPage();
    page_ = new (memory) Page{{kFillingHold}};
    // The first slot is the page's count.
    used_ = kHeaderBytes;
}

void* TreePages::AllocateSlowly(std::size_t size) {
    if (size > kLargestPageBlock) {
        return AllocateAlone(size);
    }
    StartPage();
    return Allocate(size);
}

void* TreePages::AllocateAlone(std::size_t size) {
    // Checked before adding, so that the sum cannot wrap.
    if (size > SIZE_MAX - kHeaderBytes || size >= UINT32_MAX) {
        throw std::bad_alloc();
    }
    void* const memory = std::malloc(kHeaderBytes + size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    void* const block = static_cast<unsigned char*>(memory) + kHeaderBytes;
    WriteHeader(block, size, 0);
    return block;
}

void TreePages::Release(void* block) noexcept {
    if (block == nullptr) {
        return;
    }
    BlockHeader* const header = static_cast<BlockHeader*>(block) - 1;
    if (header->pageOffset == 0) {
        std::free(header);
        return;
    }
    auto* const page =
        reinterpret_cast<Page*>(reinterpret_cast<unsigned char*>(header) - header->pageOffset);
#ifdef NKKIVO_ASAN
    ASAN_POISON_MEMORY_REGION(header, BlockBytes(header->size));
#endif
    if (page->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Free(page);
    }
}
