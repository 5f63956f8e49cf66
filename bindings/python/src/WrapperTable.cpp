#include "WrapperTable.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace nkkivo_python {

std::size_t WrapperTable::Home(KivoTagHandle tag) const noexcept {
    // Tags built one after the other lie close together, and a walk or a
    // search wraps them in that order: within a block of 64 KiB the home
    // follows the address, so their slots share cache lines; each block
    // starts at a place of its own, scattered by Fibonacci hashing.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(tag));
    const std::uint64_t block = ((bits >> 16U) * 0x9E3779B97F4A7C15ULL) >> 32U;
    return static_cast<std::size_t>((bits >> 4U) + block) & (slots_.size() - 1);
}

TagObject* WrapperTable::Find(KivoTagHandle tag) const noexcept {
    if (count_ == 0) {
        return nullptr;
    }
    for (std::size_t at = Home(tag);; at = (at + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[at];
        if (slot.tag == tag) {
            return slot.wrapper;
        }
        if (slot.tag == nullptr) {
            return nullptr;
        }
    }
}

void WrapperTable::Place(KivoTagHandle tag, TagObject* wrapper) noexcept {
    std::size_t at = Home(tag);
    while (slots_[at].tag != nullptr) {
        at = (at + 1) & (slots_.size() - 1);
    }
    slots_[at] = {tag, wrapper};
    ++count_;
}

void WrapperTable::Erase(KivoTagHandle tag, const TagObject* wrapper) noexcept {
    if (count_ == 0) {
        return;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t hole = Home(tag);
    while (slots_[hole].tag != tag) {
        if (slots_[hole].tag == nullptr) {
            return;
        }
        hole = (hole + 1) & mask;
    }
    if (slots_[hole].wrapper != wrapper) {
        return;
    }
    // Backward shift: each later entry of the run moves into the hole when
    // its home does not lie between the hole and it, so no probe ever
    // stops early at the emptied slot.
    for (std::size_t next = (hole + 1) & mask; slots_[next].tag != nullptr;
         next = (next + 1) & mask) {
        const std::size_t home = Home(slots_[next].tag);
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole] = {nullptr, nullptr};
    --count_;
    sparse_ = sparse_ || MostlyEmpty();
}

bool WrapperTable::MostlyEmpty() const noexcept {
    return slots_.size() > kFirstSlots && 16 * count_ < slots_.size();
}

void WrapperTable::ShrinkIfSparse() noexcept {
    // A table left large by many wrappers at once would make every later
    // probe a cache miss: once mostly empty it shrinks to a quarter full.
    sparse_ = false;
    if (MostlyEmpty()) {
        Resize(SlotsFor(2 * count_));
    }
}

bool WrapperTable::Reserve(std::size_t more) noexcept {
    const std::size_t slots = SlotsFor(count_ + more);
    if (slots > slots_.size()) {
        return Resize(slots);
    }
    // Room kept from the last large search serves this one as it is.
    if (sparse_) {
        sparse_ = false;
        if (slots < slots_.size()) {
            Resize(slots);
        }
    }
    return true;
}

std::size_t WrapperTable::SlotsFor(std::size_t entries) noexcept {
    std::size_t slots = kFirstSlots;
    while (slots < 2 * entries) {
        slots *= 2;
    }
    return slots;
}

bool WrapperTable::Grow() noexcept {
    return Resize(slots_.empty() ? kFirstSlots : 2 * slots_.size());
}

bool WrapperTable::Resize(std::size_t slots) noexcept {
    std::vector<Slot> grown;
    if (spare_.size() == slots) {
        grown.swap(spare_);
        std::fill(grown.begin(), grown.end(), Slot{nullptr, nullptr});
    } else {
        try {
            grown.assign(slots, Slot{nullptr, nullptr});
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    std::swap(grown, slots_);
    count_ = 0;
    sparse_ = false;
    for (const Slot& slot : grown) {
        if (slot.tag != nullptr) {
            Place(slot.tag, slot.wrapper);
        }
    }
    if (grown.size() > slots_.size() && grown.size() > spare_.size()) {
        spare_.swap(grown);
    }
    return true;
}

void WrapperTable::ReleaseSpare() noexcept {
    std::vector<Slot>().swap(spare_);
}

} // namespace nkkivo_python
