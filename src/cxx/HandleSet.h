#ifndef NKKIVO_CXX_HANDLESET_H
#define NKKIVO_CXX_HANDLESET_H

#include <nkKivo/tree.hpp>

#include <cstddef>
#include <vector>

namespace nkKivo::detail {

// A set of tags, made once and then asked: open addressing over a table at
// most half full, so that a search is answered in constant time.
class HandleSet {
  public:
    explicit HandleSet(const std::vector<Tag>& tags);

    bool contains(KivoTagHandle handle) const noexcept;
    std::size_t size() const noexcept { return size_; }

  private:
    std::size_t SlotOf(KivoTagHandle handle) const noexcept;

    std::vector<KivoTagHandle> slots_;
    std::size_t size_ = 0;
};

} // namespace nkKivo::detail

#endif
