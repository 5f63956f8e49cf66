#ifndef NKKIVO_PARSER_TAGSTACK_H
#define NKKIVO_PARSER_TAGSTACK_H

#include "tree/TreePages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace nkKivo::internal {

class KivoTag;

// The finished tags waiting for their parent's end, stacked like the open
// elements. A flat document keeps its whole list of elements here until the
// root ends: two million entries for 8 MiB of empty elements. Its storage
// therefore comes from TreePages, which maps a large block whole, advised
// for huge pages, instead of letting every 4 KiB of each regrown block fault
// in as it is written. Grows geometrically; throws std::bad_alloc when it
// cannot, and then holds what it held.
class TagStack {
  public:
    TagStack() = default;
    ~TagStack() { TreePages::Release(tags_); }
    TagStack(const TagStack&) = delete;
    TagStack& operator=(const TagStack&) = delete;
    TagStack(TagStack&&) = delete;
    TagStack& operator=(TagStack&&) = delete;

    std::size_t Size() const { return size_; }
    KivoTag* const* Data() const { return tags_; }
    KivoTag* const* begin() const { return tags_; }
    KivoTag* const* end() const { return tags_ + size_; }

    // Room for one more Push, which then cannot fail.
    void ReserveOneMore() {
        if (size_ == capacity_) {
            Grow();
        }
    }
    void Push(KivoTag* tag) { tags_[size_++] = tag; }
    // Drops everything from `size` on; `size` is at most Size().
    void Truncate(std::size_t size) { size_ = size; }

  private:
    void Grow() {
        const std::size_t most = SIZE_MAX / 2 / kEntryBytes;
        if (capacity_ >= most) {
            throw std::bad_alloc();
        }
        const std::size_t capacity = capacity_ < 16 ? 16 : 2 * capacity_;
        auto* const grown =
            static_cast<KivoTag**>(TreePages::AllocateAlone(capacity * kEntryBytes));
        if (size_ != 0) {
            std::memcpy(grown, tags_, size_ * kEntryBytes);
        }
        TreePages::Release(tags_);
        tags_ = grown;
        capacity_ = capacity;
    }

    // An entry is a pointer; its size is what is meant.
    static constexpr std::size_t kEntryBytes =
        sizeof(KivoTag*); // NOLINT(bugprone-sizeof-expression)

    KivoTag** tags_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace nkKivo::internal

#endif
