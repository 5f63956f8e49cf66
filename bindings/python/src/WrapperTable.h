// The live wrappers by their tags: a flat table with open addressing, so
// that wrapping a tag costs a probe or two and no allocation of its own.
#ifndef NKKIVO_PYTHON_WRAPPER_TABLE_H
#define NKKIVO_PYTHON_WRAPPER_TABLE_H

#include <nkKivo.h>

#include <cstddef>
#include <vector>

namespace nkkivo_python {

struct TagObject;

class WrapperTable {
  public:
    // The wrapper of `tag`, or null.
    TagObject* Find(KivoTagHandle tag) const noexcept;
    // The wrapper of `tag`, or else the one `make()` returns (null: none),
    // added for it: one probe where Find and Insert would take two. Null
    // when `make` fails or memory is short, `*made` saying which.
    template <typename Make>
    TagObject* FindOrAdd(KivoTagHandle tag, Make make, bool* made) noexcept {
        *made = false;
        if (sparse_) {
            ShrinkIfSparse();
        }
        if (2 * (count_ + 1) > slots_.size() && !Grow()) {
            return nullptr;
        }
        std::size_t at = Home(tag);
        while (slots_[at].tag != nullptr) {
            if (slots_[at].tag == tag) {
                return slots_[at].wrapper;
            }
            at = (at + 1) & (slots_.size() - 1);
        }
        *made = true;
        TagObject* const wrapper = make();
        if (wrapper != nullptr) {
            slots_[at] = {tag, wrapper};
            ++count_;
        }
        return wrapper;
    }
    // Makes room for `more` entries at once; false when memory is short.
    bool Reserve(std::size_t more) noexcept;
    // Removes `tag`'s entry if it holds `wrapper`.
    void Erase(KivoTagHandle tag, const TagObject* wrapper) noexcept;
    std::size_t size() const noexcept { return count_; }
    // Frees the slots a shrink left aside for the next growth to that size.
    void ReleaseSpare() noexcept;

    // Calls `visit(wrapper)` for every entry; `visit` must not change the table.
    template <typename Visit> void ForEach(Visit visit) const {
        for (const Slot& slot : slots_) {
            if (slot.tag != nullptr) {
                visit(slot.wrapper);
            }
        }
    }

  private:
    struct Slot {
        KivoTagHandle tag;
        TagObject* wrapper;
    };

    static constexpr std::size_t kFirstSlots = 64;

    std::size_t Home(KivoTagHandle tag) const noexcept;
    // Puts an entry in the first free slot from its home; there is one.
    void Place(KivoTagHandle tag, TagObject* wrapper) noexcept;
    bool Grow() noexcept;
    bool Resize(std::size_t slots) noexcept;
    // Shrinks a table that erasing left mostly empty; a failure keeps it.
    void ShrinkIfSparse() noexcept;
    bool MostlyEmpty() const noexcept;
    // The slots that hold `entries` at most half full.
    static std::size_t SlotsFor(std::size_t entries) noexcept;

    std::vector<Slot> slots_;
    // The larger slots a shrink gave up, kept until ReleaseSpare: a search
    // that wraps a million tags after another would otherwise allocate
    // and fault in tens of MiB afresh each time.
    std::vector<Slot> spare_;
    std::size_t count_ = 0;
    // Set when erasing left the table mostly empty. It shrinks at the next
    // lookup that adds, not at once: a search's million wrappers die one
    // after the other, and the next search would need the room again.
    bool sparse_ = false;
};

} // namespace nkkivo_python

#endif // NKKIVO_PYTHON_WRAPPER_TABLE_H
