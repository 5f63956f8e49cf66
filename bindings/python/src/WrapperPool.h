// The memory of Tag wrappers: slabs of slots handed out and taken back
// without Python's object allocator, which gives an empty arena back to the
// system at once, so that a search wrapping a million tags after another
// would fault its memory in afresh each time.
#ifndef NKKIVO_PYTHON_WRAPPER_POOL_H
#define NKKIVO_PYTHON_WRAPPER_POOL_H

#include <cstddef>
#include <vector>

namespace nkkivo_python {

class WrapperPool {
  public:
    // `slotBytes` is the size of one wrapper, at most kSlabBytes / 4.
    explicit WrapperPool(std::size_t slotBytes) noexcept;
    WrapperPool(const WrapperPool&) = delete;
    WrapperPool& operator=(const WrapperPool&) = delete;
    ~WrapperPool();

    // A slot of slotBytes, aligned for any wrapper; null when memory is short.
    void* Allocate() noexcept;
    // Takes back a slot Allocate gave.
    void Free(void* slot) noexcept;
    // Gives the slabs no wrapper uses back to the system; the slots kept
    // free in the others stay for the next wrappers.
    void ReleaseEmptySlabs() noexcept;

    std::size_t slabCount() const noexcept { return slabs_.size(); }

  private:
    // Small enough that an aligned slab comes from the heap, not a mapping
    // of its own.
    static constexpr std::size_t kSlabBytes = std::size_t{16} * 1024;
    struct Slab;

    static Slab* SlabOf(void* slot) noexcept;
    bool AddSlab() noexcept;
    void PushFree(void* slot) noexcept;
    void* PopFree() noexcept;

    std::size_t slotBytes_;
    std::size_t slotsPerSlab_;
    std::vector<Slab*> slabs_;
    void* free_ = nullptr;
    std::size_t emptySlabs_ = 0;
};

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_WRAPPER_POOL_H
