#include "tree/TreePages.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

namespace nkKivo::internal {

// A page starts with its size and its count of live blocks. While TreePages
// fills the page, the count also holds kFillingHold, far more than a page has
// blocks, so that blocks released meanwhile can never bring it to zero;
// letting go of the page trades the hold for the number of blocks handed out.
// The size tells which allocation the page came from, so that it goes back
// the same way, and, being at least kSegmentBytes, tells a page's start from
// a later segment's, which starts with its index instead.
struct TreePages::Page {
    std::uint32_t bytes;
    std::atomic<std::uint32_t> live;
};

namespace {

constexpr std::uint32_t kFillingHold = std::uint32_t{1} << 30;

// Elsewhere a chunk would only pin more: Windows has no advice that maps
// ordinary heap memory with large pages.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool kChunksAvailable = true;
#else
constexpr bool kChunksAvailable = false;
#endif

#if defined(__linux__)
std::size_t SystemPageBytes() noexcept {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
#endif

// False when the system refuses the advice: a kernel without transparent huge
// pages, or a seccomp filter that denies madvise.
bool AdviseHugePages(void* memory, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return madvise(memory, bytes, MADV_HUGEPAGE) == 0;
#else
    static_cast<void>(memory);
    static_cast<void>(bytes);
    return false;
#endif
}

// Chunks and large blocks are mapped from the system rather than taken from
// the heap: an aligned heap block leaves a gap of up to its alignment in front
// of it, and with the allocator's defaults the freed chunks and gaps do not go
// back to the system, so a program parsing large documents one after another
// grew to ten times the size of its trees. Mapped, they go back whole when
// released.
//
// `bytes` (a multiple of the system page) at an address aligned to a chunk,
// so that every whole chunk of it can be a huge page; null when refused.
unsigned char* MapAligned(std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Enough to hold the aligned range wherever the mapping lands; its two
    // ends are given back at once.
    const std::size_t slack = TreePages::kChunkBytes - SystemPageBytes();
    if (bytes > SIZE_MAX - slack) {
        return nullptr;
    }
    const std::size_t span = bytes + slack;
    void* const mapped =
        mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(mapped);
    const std::size_t lead =
        (TreePages::kChunkBytes - begin % TreePages::kChunkBytes) % TreePages::kChunkBytes;
    const std::size_t trail = span - lead - bytes;
    unsigned char* const aligned = static_cast<unsigned char*>(mapped) + lead;
    if (lead != 0) {
        munmap(mapped, lead);
    }
    if (trail != 0) {
        munmap(aligned + bytes, trail);
    }
    return aligned;
#else
    static_cast<void>(bytes);
    return nullptr;
#endif
}

void Unmap(void* memory, std::size_t bytes) noexcept {
#ifdef NKKIVO_ASAN
    // The system may map this range again for anything; it must not come
    // back with the released blocks' poison on it.
    ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#endif
#if defined(__linux__)
    munmap(memory, bytes);
#else
    static_cast<void>(memory);
    static_cast<void>(bytes);
#endif
}

constexpr std::align_val_t kPageAlignment{TreePages::kSegmentBytes};

void Free(TreePages::Page* page) noexcept {
    const bool chunk = page->bytes == TreePages::kChunkBytes;
    page->~Page();
    if (chunk) {
        Unmap(page, TreePages::kChunkBytes);
    } else {
        ::operator delete(page, kPageAlignment);
    }
}

void DropBlock(TreePages::Page* page) noexcept {
    if (page->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Free(page);
    }
}

// Every byte of a new page is written soon after it is allocated. When the allocator has just taken
// that memory from the system, which with its default settings it does for every large tree after
// the last one was destroyed, each first touch of a memory page would be a page fault of its own;
// one call faults in the whole range instead, several times cheaper on virtual machines. Best
// effort: where the call is missing or refused, the pages fault in as they are touched.
void Prefault(void* memory, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto systemPage = static_cast<std::uintptr_t>(SystemPageBytes());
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
static_assert(TreePages::kChunkBytes % TreePages::kSegmentBytes == 0 &&
                  TreePages::kPageBytes % TreePages::kSegmentBytes == 0,
              "pages and chunks are whole numbers of segments");
static_assert(TreePages::kLargestPageBlock + 16 <= TreePages::kSegmentBytes,
              "every block fits a segment behind its index");
static_assert(TreePages::kChunkBytes / 8 < kFillingHold,
              "no page holds as many blocks as the hold");
static_assert(TreePages::kChunkBytes <= UINT32_MAX, "offsets within a chunk fit 32 bits");
static_assert(TreePages::kChunkBytes > TreePages::kPageBytes, "a page is never taken for a chunk");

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
    const bool chunk =
        kChunksAvailable && !chunksRefused_ && smallPagesStarted_ >= kPagesBeforeChunks;
    const std::size_t bytes = chunk ? kChunkBytes : kPageBytes;
    void* const memory =
        chunk ? MapAligned(bytes) : ::operator new(bytes, kPageAlignment, std::nothrow);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    if (chunk) {
        // Before the first touch: advice given later no longer changes how
        // the faulted range is mapped.
        chunksRefused_ = !AdviseHugePages(memory, bytes);
    } else {
        ++smallPagesStarted_;
    }
    Prefault(memory, bytes);
    LetGoOfPage();
    page_ = new (memory) Page{static_cast<std::uint32_t>(bytes), {kFillingHold}};
    // The first slot is the page's size and count.
    used_ = kHeaderBytes;
    capacity_ = kSegmentBytes;
    pageBytes_ = bytes;
}

void TreePages::MakeRoom() {
    if (page_ == nullptr || capacity_ == pageBytes_) {
        StartPage();
        return;
    }
    // The rest of the segment stays unused: at most one largest block per
    // kSegmentBytes.
    const std::uint32_t index = static_cast<std::uint32_t>(capacity_ / kSegmentBytes);
    new (PageBytes() + capacity_) std::uint32_t(index);
    used_ = capacity_ + kHeaderBytes;
    capacity_ += kSegmentBytes;
}

void* TreePages::AllocateSlowly(std::size_t size) {
    if (size > kLargestPageBlock) {
        return AllocateAlone(size);
    }
    MakeRoom();
    return Carve(size);
}

void* TreePages::AllocateBareSlowly(std::size_t size) {
    MakeRoom();
    return CarveBare(size);
}

// A block alone that spans a chunk or more is mapped and advised like a chunk:
// a huge value or a long sub tag list would otherwise fault in every 4 KiB
// as it is copied in. The size in its header tells Release which it was.
bool TreePages::IsMappedAlone(std::size_t size) {
    return kChunksAvailable && size >= kChunkBytes;
}

std::size_t TreePages::MappedAloneBytes(std::size_t size) {
#if defined(__linux__)
    const std::size_t systemPage = SystemPageBytes();
    return (kHeaderBytes + size + systemPage - 1) / systemPage * systemPage;
#else
    return kHeaderBytes + size;
#endif
}

void* TreePages::AllocateAlone(std::size_t size) {
    // Checked before adding, so that the sum cannot wrap.
    if (size > SIZE_MAX - kHeaderBytes || size >= UINT32_MAX) {
        throw std::bad_alloc();
    }
    void* memory = nullptr;
    if (IsMappedAlone(size)) {
        const std::size_t bytes = MappedAloneBytes(size);
        memory = MapAligned(bytes);
        if (memory != nullptr) {
            // Refused advice leaves small pages, which serve as well.
            AdviseHugePages(memory, bytes);
            Prefault(memory, bytes);
        }
    } else {
        memory = std::malloc(kHeaderBytes + size);
    }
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
        if (IsMappedAlone(header->size)) {
            Unmap(header, MappedAloneBytes(header->size));
        } else {
            std::free(header);
        }
        return;
    }
    auto* const page =
        reinterpret_cast<Page*>(reinterpret_cast<unsigned char*>(header) - header->pageOffset);
#ifdef NKKIVO_ASAN
    ASAN_POISON_MEMORY_REGION(header, BlockBytes(header->size));
#endif
    DropBlock(page);
}

TreePages::Page* TreePages::PageOfBare(const void* block) noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    const unsigned char* const segment =
        static_cast<const unsigned char*>(block) - address % kSegmentBytes;
    std::uint32_t first = 0;
    std::memcpy(&first, segment, sizeof(first));
    // A page's start holds its size, a later segment's its index.
    const unsigned char* const start =
        first < kSegmentBytes ? segment - first * kSegmentBytes : segment;
    return reinterpret_cast<Page*>(const_cast<unsigned char*>(start));
}

void TreePages::HoldPage(Page* page) noexcept {
    page->live.fetch_add(1, std::memory_order_relaxed);
}

void TreePages::DropHold(Page* page) noexcept {
    DropBlock(page);
}

void TreePages::ReleaseBare(void* block, std::size_t size) noexcept {
#ifdef NKKIVO_ASAN
    ASAN_POISON_MEMORY_REGION(block, size);
#else
    static_cast<void>(size);
#endif
    DropBlock(PageOfBare(block));
}

} // namespace nkKivo::internal
