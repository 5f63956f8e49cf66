#include "cxx/HandleSet.h"

#include <cstdint>

namespace nkKivo::detail {

HandleSet::HandleSet(const std::vector<Tag>& tags) {
    std::size_t slots = 16;
    while (slots < 2 * tags.size()) {
        slots *= 2;
    }
    slots_.assign(slots, nullptr);
    for (const Tag tag : tags) {
        KivoTagHandle& slot = slots_[SlotOf(tag.handle())];
        size_ += slot == nullptr ? 1 : 0;
        slot = tag.handle();
    }
}

bool HandleSet::contains(KivoTagHandle handle) const noexcept {
    return handle != nullptr && slots_[SlotOf(handle)] == handle;
}

// The slot that holds `handle`, or the free one where it would go.
std::size_t HandleSet::SlotOf(KivoTagHandle handle) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    // Tags are at least 8 bytes apart: the low bits carry nothing.
    std::size_t at = (reinterpret_cast<std::uintptr_t>(handle) >> 3U) * 0x9E3779B1U & mask;
    while (slots_[at] != nullptr && slots_[at] != handle) {
        at = (at + 1) & mask;
    }
    return at;
}

} // namespace nkKivo::detail
