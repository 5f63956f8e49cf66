#include <nkKivo/tree.hpp>

#include <utility>
#include <vector>

namespace nkKivo {

class Walk::iterator::Levels {
  public:
    struct Level {
        KivoTagHandle tag;
        int index;
    };

    std::vector<Level> stack;
};

Walk::iterator::iterator(Tag top) {
    if (top) {
        levels_ = new Levels();
        levels_->stack.push_back({top.handle(), 0});
        tag_ = top.handle();
        depth_ = 1;
    }
}

Walk::iterator::iterator(const iterator& other)
    : levels_(other.levels_ == nullptr ? nullptr : new Levels(*other.levels_)), tag_(other.tag_),
      depth_(other.depth_) {}

Walk::iterator::iterator(iterator&& other) noexcept
    : levels_(std::exchange(other.levels_, nullptr)), tag_(std::exchange(other.tag_, nullptr)),
      depth_(std::exchange(other.depth_, 0)) {}

Walk::iterator& Walk::iterator::operator=(const iterator& other) {
    iterator copy(other);
    return *this = std::move(copy);
}

Walk::iterator& Walk::iterator::operator=(iterator&& other) noexcept {
    std::swap(levels_, other.levels_);
    std::swap(tag_, other.tag_);
    std::swap(depth_, other.depth_);
    return *this;
}

Walk::iterator::~iterator() {
    delete levels_;
}

// Invariant: levels_ holds the current tag and its ancestors up to the
// walk's top, each with its position under its parent (unused for the
// top), and tag_ and depth_ name the last; no levels, a null tag and depth
// 0 once the walk is over.
Walk::iterator& Walk::iterator::operator++() {
    std::vector<Levels::Level>& path = levels_->stack;
    if (nkGetKivoTagSubTagCount(tag_) > 0) {
        tag_ = nkGetKivoTagSubTag(tag_, 0, 0);
        path.push_back({tag_, 0});
        ++depth_;
        return *this;
    }
    while (path.size() > 1) {
        const int next = path.back().index + 1;
        KivoTagHandle const parent = path[path.size() - 2].tag;
        if (next < nkGetKivoTagSubTagCount(parent)) {
            tag_ = nkGetKivoTagSubTag(parent, next, 0);
            path.back() = {tag_, next};
            depth_ = path.size();
            return *this;
        }
        path.pop_back();
    }
    delete std::exchange(levels_, nullptr);
    tag_ = nullptr;
    depth_ = 0;
    return *this;
}

Walk::iterator Walk::iterator::operator++(int) {
    iterator before = *this;
    ++*this;
    return before;
}

} // namespace nkKivo
