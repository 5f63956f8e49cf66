#include "WrapperPool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NKKIVO_POOL_POISONS 1
#endif
#endif
#if !defined(NKKIVO_POOL_POISONS) && defined(__SANITIZE_ADDRESS__)
#define NKKIVO_POOL_POISONS 1
#endif
#ifdef NKKIVO_POOL_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace nkkivo_python {
namespace {

// A free slot keeps the next free slot in its second word, where a wrapper
// keeps its type: its first word, the reference count, stays poisoned
// under AddressSanitizer, so that touching a freed wrapper is reported.
constexpr std::size_t kLinkOffset = sizeof(void*);

void* NextOf(void* slot) noexcept {
    void* next = nullptr;
    std::memcpy(&next, static_cast<char*>(slot) + kLinkOffset, sizeof next);
    return next;
}

void SetNext(void* slot, void* next) noexcept {
    std::memcpy(static_cast<char*>(slot) + kLinkOffset, &next, sizeof next);
}

} // namespace

// A slab's head; its slots follow, the first at kHeadBytes.
struct WrapperPool::Slab {
    std::size_t live;
};

namespace {
constexpr std::size_t kHeadBytes = 64;
} // namespace

WrapperPool::WrapperPool(std::size_t slotBytes) noexcept
    : slotBytes_((slotBytes + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                 alignof(std::max_align_t)),
      slotsPerSlab_((kSlabBytes - kHeadBytes) / slotBytes_) {}

WrapperPool::~WrapperPool() {
    for (Slab* const slab : slabs_) {
        std::free(slab);
    }
}

WrapperPool::Slab* WrapperPool::SlabOf(void* slot) noexcept {
    // Stepped back from the slot itself, so the slab's pointer keeps its
    // provenance: only the offset comes from the address.
    const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(slot) & (kSlabBytes - 1);
    return reinterpret_cast<Slab*>(static_cast<char*>(slot) - offset);
}

void WrapperPool::PushFree(void* slot) noexcept {
#ifdef NKKIVO_POOL_POISONS
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(slot) + kLinkOffset, sizeof(void*));
#endif
    SetNext(slot, free_);
    free_ = slot;
#ifdef NKKIVO_POOL_POISONS
    ASAN_POISON_MEMORY_REGION(slot, kLinkOffset);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(slot) + 2 * kLinkOffset,
                              slotBytes_ - 2 * kLinkOffset);
#endif
}

void* WrapperPool::PopFree() noexcept {
    void* const slot = free_;
    free_ = NextOf(slot);
#ifdef NKKIVO_POOL_POISONS
    ASAN_UNPOISON_MEMORY_REGION(slot, slotBytes_);
#endif
    return slot;
}

bool WrapperPool::AddSlab() noexcept {
    try {
        slabs_.reserve(slabs_.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    void* const memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (memory == nullptr) {
        return false;
    }
    Slab* const slab = new (memory) Slab{0};
    slabs_.push_back(slab);
    ++emptySlabs_;
    char* const slots = static_cast<char*>(memory) + kHeadBytes;
    // Pushed last to first, so that slots are handed out in address order.
    for (std::size_t i = slotsPerSlab_; i > 0; --i) {
        PushFree(slots + (i - 1) * slotBytes_);
    }
    return true;
}

void* WrapperPool::Allocate() noexcept {
    if (free_ == nullptr && !AddSlab()) {
        return nullptr;
    }
    void* const slot = PopFree();
    Slab* const slab = SlabOf(slot);
    if (slab->live++ == 0) {
        --emptySlabs_;
    }
    return slot;
}

void WrapperPool::Free(void* slot) noexcept {
    Slab* const slab = SlabOf(slot);
    if (--slab->live == 0) {
        ++emptySlabs_;
    }
    PushFree(slot);
}

void WrapperPool::ReleaseEmptySlabs() noexcept {
    if (emptySlabs_ == 0) {
        return;
    }
    // The free list loses the slots of the empty slabs, keeping its order.
    void* kept = nullptr;
    void* last = nullptr;
    for (void* slot = free_; slot != nullptr;) {
        void* const next = NextOf(slot);
        if (SlabOf(slot)->live != 0) {
            if (last == nullptr) {
                kept = slot;
            } else {
                SetNext(last, slot);
            }
            last = slot;
        }
        slot = next;
    }
    if (last != nullptr) {
        SetNext(last, nullptr);
    }
    free_ = kept;
    std::size_t used = 0;
    for (Slab* const slab : slabs_) {
        if (slab->live == 0) {
#ifdef NKKIVO_POOL_POISONS
            ASAN_UNPOISON_MEMORY_REGION(slab, kSlabBytes);
#endif
            std::free(slab);
        } else {
            slabs_[used++] = slab;
        }
    }
    slabs_.resize(used);
    emptySlabs_ = 0;
}

} // namespace nkkivo_python
