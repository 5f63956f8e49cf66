#include "tree/TreePages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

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

// Every byte of a new page is written soon after it is allocated. When the allocator has just taken
// that memory from the system, which with its default settings it does for every large tree after
// the last one was destroyed, each first touch of a memory page would be a page fault of its own;
// one call faults in the whole range instead, several times cheaper on virtual machines. Best
// effort: where the call is missing or refused, the pages fault in as they are touched.
void Prefault(void* memory, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto systemPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t first = (begin + systemPage - 1) / systemPage * systemPage;
    const std::uintptr_t last = (begin + bytes) / systemPage * systemPage;
    if (first < last) {
        madvise(static_cast<unsigned char*>(memory) + (first - begin), last - first,
                MADV_POPULATE_WRITE);
    }
#else
    static_cast<void>(memory);
    static_cast<void>(bytes);
#endif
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
    Prefault(memory, kPageBytes);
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
    return Carve(size);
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
