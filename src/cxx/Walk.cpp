#include <nkKivo/tree.hpp>

#include <cstring>

namespace nkKivo {

namespace {

struct Level {
    KivoTagHandle tag;
    int index;
};

// `levels` as a stack of Level, each stored as its bytes.
class LevelStack {
  public:
    explicit LevelStack(std::string& levels) noexcept : levels_(levels) {}

    std::size_t size() const noexcept { return levels_.size() / sizeof(Level); }

    Level at(std::size_t position) const noexcept {
        Level level{};
        std::memcpy(&level, levels_.data() + position * sizeof(Level), sizeof level);
        return level;
    }

    void push(KivoTagHandle tag, int index) {
        Level level{}; // zeroed, padding included
        level.tag = tag;
        level.index = index;
        levels_.append(reinterpret_cast<const char*>(&level), sizeof level);
    }

    void pop() noexcept { levels_.resize(levels_.size() - sizeof(Level)); }

  private:
    std::string& levels_;
};

} // namespace

Walk::iterator::iterator(Tag top) {
    if (top) {
        LevelStack(levels_).push(top.handle(), 0);
        tag_ = top.handle();
        depth_ = 1;
    }
}

// Invariant: levels_ holds the current tag and its ancestors up to the
// walk's top, each with its position under its parent (unused for the
// top), and tag_ and depth_ name the last; all empty once the walk is over.
Walk::iterator& Walk::iterator::operator++() {
    LevelStack levels(levels_);
    if (nkGetKivoTagSubTagCount(tag_) > 0) {
        tag_ = nkGetKivoTagSubTag(tag_, 0, 0);
        levels.push(tag_, 0);
        ++depth_;
        return *this;
    }
    while (levels.size() > 1) {
        const int next = levels.at(levels.size() - 1).index + 1;
        KivoTagHandle const parent = levels.at(levels.size() - 2).tag;
        levels.pop();
        if (next < nkGetKivoTagSubTagCount(parent)) {
            tag_ = nkGetKivoTagSubTag(parent, next, 0);
            levels.push(tag_, next);
            depth_ = levels.size();
            return *this;
        }
    }
    levels_.clear();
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
