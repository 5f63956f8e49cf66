// nkKivo.hpp: a header-only C++17 layer over nkKivo.h.
//
// It calls only the functions of nkKivo.h, plus expat itself to say where and
// why a document was refused (nkKivo.h reports only that it was): a program
// that includes this header links nkKivo and expat. Through CMake, link
// nkKivo::cxx (find_package(nkKivo COMPONENTS cxx)); through pkg-config, use
// the package nkKivo-cxx.
//
// Conventions that hold for everything below
// ------------------------------------------
// Ownership. A Tree owns one whole tree and destroys it in its destructor; it
//   moves but does not copy. A Tag is a view of one tag: it owns nothing, is
//   cheap to copy, and is valid as long as the tree holding that tag lives.
//   Ownership moves where the C interface moves it: Tag::append and
//   Tag::insert consume a Tree (the new parent owns it from then on) and
//   Tag::detach hands a sub tag back as a Tree.
//
// Null. A default Tag and an empty Tree stand for "none". Reading through
//   them gives the C interface's null results: an empty string, 0, an empty
//   range, a null Tag. Editing through a null Tag throws
//   std::invalid_argument.
//
// Indices. Indices are std::size_t. An index at or beyond the count is out
//   of range: reading there gives a null Tag or an empty Attr, detaching
//   there gives an empty Tree, inserting there appends.
//
// Strings. Strings passed in are std::string_view; the library copies them.
//   One with an embedded NUL is refused with std::invalid_argument, never cut
//   short. Strings returned are std::string_view into the tag: a name or a
//   value lives until that string is set again or the tag is destroyed; an
//   attribute's name and value live only until the tag's attribute list
//   changes in any way (an attribute set, removed or cleared, this one or
//   another) or the tag is destroyed. Their bytes are UTF-8 as expat gave
//   them; a returned view is also NUL-terminated at data()[size()].
//
// Failures. An exhausted heap throws std::bad_alloc. A refused document
//   throws ParseError; a tree the writer cannot express throws WriteError;
//   a bad argument throws std::invalid_argument; a Parser used after its
//   document ended throws std::logic_error; a file that cannot be read
//   throws std::system_error. Every failed edit leaves every
//   tree as it was. Built without exceptions, the parse functions and the
//   writer return their error instead (see ParseResult; an unreadable file
//   is an error at line 0, column 0), and every other failure above prints
//   its message and calls std::abort, as operator new does there.
//
// Threads. As for the C interface: one tree, or one Parser, is used by one
//   thread at a time; different trees may be used from different threads.
#ifndef NKKIVO_HPP
#define NKKIVO_HPP

#include <nkKivo.h>

#include <expat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// 1 when the compiler has exceptions on: parsing and writing throw their
// errors; 0 when off: they return them.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define NKKIVO_HPP_EXCEPTIONS 1
#include <system_error>
#else
#define NKKIVO_HPP_EXCEPTIONS 0
#endif

namespace nkKivo {

class Tag;
class Tree;

// A document the library refused: the line and column (both from 1) where
// expat stops reading it, and why. what() gives "line L, column C: reason".
class ParseError : public std::runtime_error {
  public:
    ParseError(unsigned long long line, unsigned long long column, const std::string& reason)
        : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                             ": " + reason),
          line_(line), column_(column), reason_(reason) {}

    unsigned long long line() const noexcept { return line_; }
    unsigned long long column() const noexcept { return column_; }
    // expat's message, or the library's limit that refused a well-formed text.
    const std::string& reason() const noexcept { return reason_; }

  private:
    unsigned long long line_;
    unsigned long long column_;
    std::string reason_;
};

// A tree the writer cannot express as XML: what() names the tag or the
// attribute and what is wrong with it.
class WriteError : public std::runtime_error {
  public:
    explicit WriteError(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {

enum class Failure { NoMemory, BadArgument, BadState };

// The one place a failure leaves the layer: as an exception, or, in a build
// without exceptions, as a message and an abort.
[[noreturn]] inline void Fail(Failure kind, const std::string& message) {
#if NKKIVO_HPP_EXCEPTIONS
    switch (kind) {
    case Failure::NoMemory:
        throw std::bad_alloc();
    case Failure::BadArgument:
        throw std::invalid_argument(message);
    case Failure::BadState:
        break;
    }
    throw std::logic_error(message);
#else
    (void)kind;
    std::fprintf(stderr, "nkKivo: %s\n", message.c_str());
    std::abort();
#endif
}

inline void FailIfNull(KivoTagHandle tag, const char* operation) {
    if (tag == nullptr) {
        Fail(Failure::BadArgument, std::string(operation) + " through a null Tag");
    }
}

// A NUL-terminated copy for the C interface, refusing text it would cut short.
inline std::string CString(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos) {
        Fail(Failure::BadArgument, std::string(what) + " contains a NUL byte");
    }
    return std::string(text);
}

inline std::string_view View(const char* text) noexcept {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

// The C interface counts in int; every index it cannot hold is out of range,
// which INT_MAX is too for any list the library can build.
inline int CIndex(std::size_t index) noexcept {
    return index > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(index);
}

// A random-access iterator over the positions of one tag's list (its sub
// tags or its attributes). It yields values, not references: Fetch::At
// builds each element from the handle and the position on every access.
template <typename Value, typename Fetch> class IndexIterator {
  public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using reference = value_type;
    struct pointer {
        value_type value;
        const value_type* operator->() const noexcept { return &value; }
    };

    IndexIterator() = default;
    IndexIterator(KivoTagHandle tag, difference_type index) noexcept : tag_(tag), index_(index) {}

    reference operator*() const { return Fetch::At(tag_, index_); }
    pointer operator->() const { return pointer{**this}; }
    reference operator[](difference_type offset) const { return Fetch::At(tag_, index_ + offset); }

    IndexIterator& operator++() noexcept { return *this += 1; }
    IndexIterator operator++(int) noexcept { return Step(1); }
    IndexIterator& operator--() noexcept { return *this -= 1; }
    IndexIterator operator--(int) noexcept { return Step(-1); }
    IndexIterator& operator+=(difference_type offset) noexcept {
        index_ += offset;
        return *this;
    }
    IndexIterator& operator-=(difference_type offset) noexcept { return *this += -offset; }
    friend IndexIterator operator+(IndexIterator at, difference_type offset) noexcept {
        return at += offset;
    }
    friend IndexIterator operator+(difference_type offset, IndexIterator at) noexcept {
        return at += offset;
    }
    friend IndexIterator operator-(IndexIterator at, difference_type offset) noexcept {
        return at -= offset;
    }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) noexcept {
        return a.index_ - b.index_;
    }
    friend bool operator==(const IndexIterator& a, const IndexIterator& b) noexcept {
        return a.tag_ == b.tag_ && a.index_ == b.index_;
    }
    friend bool operator!=(const IndexIterator& a, const IndexIterator& b) noexcept {
        return !(a == b);
    }
    friend bool operator<(const IndexIterator& a, const IndexIterator& b) noexcept {
        return a.index_ < b.index_;
    }
    friend bool operator>(const IndexIterator& a, const IndexIterator& b) noexcept { return b < a; }
    friend bool operator<=(const IndexIterator& a, const IndexIterator& b) noexcept {
        return !(b < a);
    }
    friend bool operator>=(const IndexIterator& a, const IndexIterator& b) noexcept {
        return !(a < b);
    }

  private:
    IndexIterator Step(difference_type offset) noexcept {
        IndexIterator before = *this;
        *this += offset;
        return before;
    }

    KivoTagHandle tag_ = nullptr;
    difference_type index_ = 0;
};

// One tag's list as a random-access range; it reads the count once, when
// made, so an edit of the list invalidates it and its iterators.
template <typename Value, typename Fetch> class IndexRange {
  public:
    using iterator = IndexIterator<Value, Fetch>;
    using const_iterator = iterator;
    using value_type = Value;
    using size_type = std::size_t;

    explicit IndexRange(KivoTagHandle tag) noexcept : tag_(tag), size_(Fetch::Count(tag)) {}

    iterator begin() const noexcept { return iterator(tag_, 0); }
    iterator end() const noexcept { return iterator(tag_, static_cast<std::ptrdiff_t>(size_)); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // An index at or beyond size() gives a null Tag or an empty Attr.
    value_type operator[](std::size_t index) const {
        return Fetch::At(tag_, static_cast<std::ptrdiff_t>(std::min(index, size_)));
    }

  private:
    KivoTagHandle tag_;
    std::size_t size_;
};

struct SubTagFetch;
struct AttrFetch;

} // namespace detail

// One attribute: its name and value, viewed in the tag's attribute list and
// valid only until that list changes in any way. Empty for an out-of-range
// position.
struct Attr {
    std::string_view name;
    std::string_view value;
};

// A tag's sub tags, in order, as a random-access range of Tag values.
using SubTags = detail::IndexRange<Tag, detail::SubTagFetch>;
// A tag's attributes, in order, as a random-access range of Attr values.
using Attrs = detail::IndexRange<Attr, detail::AttrFetch>;

// A view of one tag. Copying it copies the view, never the tag. All of its
// functions are const because they do not change the view: the editing ones
// change the tag it shows, as a pointer to non-const would.
class Tag {
  public:
    // A null Tag.
    Tag() noexcept = default;
    // A view of a tag from the C interface; taking it changes no ownership.
    explicit Tag(KivoTagHandle tag) noexcept : tag_(tag) {}

    // The C handle, for the C interface; null for a null Tag.
    KivoTagHandle handle() const noexcept { return tag_; }
    // True for a view of a tag, false for a null Tag.
    explicit operator bool() const noexcept { return tag_ != nullptr; }
    // Views of the same tag, or both null.
    friend bool operator==(Tag a, Tag b) noexcept { return a.tag_ == b.tag_; }
    friend bool operator!=(Tag a, Tag b) noexcept { return a.tag_ != b.tag_; }

    // The name; empty for a null Tag. Lives until the name is set again.
    std::string_view name() const noexcept { return detail::View(nkGetKivoTagName(tag_)); }

    // Renames the tag. An empty name is allowed here (the writer refuses it).
    void setName(std::string_view name) const {
        detail::FailIfNull(tag_, "setName");
        Succeed(nkSetKivoTagName(tag_, detail::CString(name, "a tag name").c_str()));
    }

    // The tag's own text, "" when it has none and for a null Tag. Lives
    // until the value is set again.
    std::string_view value() const noexcept { return detail::View(nkGetKivoTagValue(tag_)); }

    // Sets the tag's own text.
    void setValue(std::string_view value) const {
        detail::FailIfNull(tag_, "setValue");
        Succeed(nkSetKivoTagValue(tag_, detail::CString(value, "a tag value").c_str()));
    }

    // The attributes in order; empty for a null Tag. Invalid once the
    // attribute list changes.
    Attrs attrs() const noexcept;

    // The value of the attribute `name` (byte for byte), or an empty optional
    // when there is none (a null Tag has none). Lives until the attribute
    // list changes.
    std::optional<std::string_view> attr(std::string_view name) const {
        if (name.find('\0') != std::string_view::npos) {
            return std::nullopt; // no stored name holds a NUL
        }
        const char* const value = nkGetKivoTagAttr(tag_, std::string(name).c_str());
        return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
    }

    // Sets attribute `name` to `value`: an existing one keeps its place, a
    // new one goes last. Empty names and values are allowed here.
    void setAttr(std::string_view name, std::string_view value) const {
        detail::FailIfNull(tag_, "setAttr");
        const std::string cName = detail::CString(name, "an attribute name");
        Succeed(nkSetKivoTagAttr(tag_, cName.c_str(),
                                 detail::CString(value, "an attribute value").c_str()));
    }

    // Removes attribute `name`; later ones move up. False when there is
    // none (and for a null Tag).
    bool removeAttr(std::string_view name) const {
        return name.find('\0') == std::string_view::npos &&
               nkDelKivoTagAttr(tag_, std::string(name).c_str()) != 0;
    }

    // Removes every attribute; nothing for a null Tag.
    void clearAttrs() const noexcept { nkClearKivoTagAttr(tag_); }

    // The parent, which owns this tag; a null Tag for a top tag.
    Tag parent() const noexcept { return Tag(nkGetKivoTagParentTag(tag_)); }

    // The sub tags in order; empty for a null Tag. Invalid once the sub tag
    // list changes.
    SubTags subTags() const noexcept;

    // The sub tag at `index`, still owned by this tag; a null Tag when out
    // of range.
    Tag subTag(std::size_t index) const noexcept {
        return Tag(nkGetKivoTagSubTag(tag_, detail::CIndex(index), 0));
    }

    // The first sub tag named `name`, or a null Tag.
    Tag find(std::string_view name) const noexcept;

    // Every sub tag named `name`, in order.
    std::vector<Tag> findAll(std::string_view name) const;

    // Puts the whole tree `subTree` under this tag at `index` (at or beyond
    // the count: last) and returns a view of its top tag, which this tag owns
    // from now on; `subTree` is left empty. Throws std::invalid_argument,
    // leaving `subTree` as it was, when it is empty or when this tag lies
    // inside it (the tree would become a cycle).
    Tag insert(std::size_t index, Tree&& subTree) const;

    // insert at the end.
    Tag append(Tree&& subTree) const;

    // Moves `subTag`, which stands under some parent (of this tree or
    // another), under this tag at `index` (at or beyond the count: last);
    // a sub tag of this tag already stays where it is. Returns `subTag`.
    // A top tag is refused with std::invalid_argument: it belongs to its
    // Tree, which is what to insert. So are a null `subTag` and a move that
    // would put a tag under itself or its own descendant.
    Tag adopt(std::size_t index, Tag subTag) const;

    // Takes the sub tag at `index` out of this tag (later ones move up) and
    // hands it over as a Tree; an empty Tree when out of range.
    Tree detach(std::size_t index) const noexcept;

    // Destroys `subTag` with its subtree. False, with nothing destroyed, when
    // it is not a direct sub tag of this one.
    bool erase(Tag subTag) const noexcept { return nkDelKivoTagSubTag(tag_, subTag.tag_) != 0; }

    // Destroys every sub tag; nothing for a null Tag.
    void clearSubTags() const noexcept { nkClearKivoTagSubTag(tag_); }

    // A deep copy of this tag and its subtree, as a new Tree; an empty Tree
    // for a null Tag.
    Tree clone() const;

  private:
    // The C setters answer 0 for a live tag only when memory ran short.
    static void Succeed(int answer) {
        if (answer == 0) {
            detail::Fail(detail::Failure::NoMemory, "out of memory");
        }
    }

    KivoTagHandle tag_ = nullptr;
};

// The owner of one whole tree: it destroys the tree when it is destroyed or
// given another. It moves, leaving the source empty, and never copies.
class Tree {
  public:
    // An empty Tree.
    Tree() noexcept = default;

    // A new top tag named `name`, with no value, attributes or sub tags.
    // Throws std::invalid_argument when `name` is empty or holds a NUL.
    explicit Tree(std::string_view name) {
        if (name.empty()) {
            detail::Fail(detail::Failure::BadArgument, "a tag needs a name");
        }
        root_ = Tag(nkCreateKivoTag(detail::CString(name, "a tag name").c_str()));
        if (!root_) {
            detail::Fail(detail::Failure::NoMemory, "out of memory");
        }
    }

    // Takes ownership of `top`, a tag from the C interface that the caller
    // owns and that has no parent (from nkCreateKivoTag, nkCloneKivoTag or a
    // detach). Null gives an empty Tree.
    static Tree own(KivoTagHandle top) noexcept {
        Tree tree;
        tree.root_ = Tag(top);
        return tree;
    }

    // Takes the other's tree, leaving it empty; assigning destroys this
    // Tree's own tree first.
    Tree(Tree&& other) noexcept : root_(std::exchange(other.root_, Tag())) {}
    Tree& operator=(Tree&& other) noexcept {
        Tree(std::move(other)).swap(*this);
        return *this;
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    // Destroys the tree, all of it.
    ~Tree() { nkDeleteKivoTag(root_.handle()); }

    // Exchanges the two trees.
    void swap(Tree& other) noexcept { std::swap(root_, other.root_); }

    // The top tag; a null Tag when empty. Valid while this Tree owns it.
    Tag root() const noexcept { return root_; }
    // tree->name() and the like: the top tag's functions.
    const Tag* operator->() const noexcept { return &root_; }
    // True unless empty.
    explicit operator bool() const noexcept { return static_cast<bool>(root_); }

    // Gives up ownership: the caller must destroy the returned top tag with
    // nkDeleteKivoTag (or hand it on). Leaves the Tree empty.
    KivoTagHandle release() noexcept { return std::exchange(root_, Tag()).handle(); }

    // Destroys the tree now; the Tree is left empty.
    void reset() noexcept { Tree().swap(*this); }

  private:
    Tag root_;
};

namespace detail {

struct SubTagFetch {
    static std::size_t Count(KivoTagHandle tag) noexcept {
        return static_cast<std::size_t>(nkGetKivoTagSubTagCount(tag));
    }
    static Tag At(KivoTagHandle tag, std::ptrdiff_t index) noexcept {
        return Tag(nkGetKivoTagSubTag(tag, IndexOf(index), 0));
    }
    static int IndexOf(std::ptrdiff_t index) noexcept {
        return index < 0 || index > INT_MAX ? -1 : static_cast<int>(index);
    }
};

struct AttrFetch {
    static std::size_t Count(KivoTagHandle tag) noexcept {
        return static_cast<std::size_t>(nkGetKivoTagAttrCount(tag));
    }
    static Attr At(KivoTagHandle tag, std::ptrdiff_t index) noexcept {
        const int at = SubTagFetch::IndexOf(index);
        return Attr{View(nkGetKivoTagAttrName(tag, at)), View(nkGetKivoTagAttrValue(tag, at))};
    }
};

// True when `candidate` is `tag` or one of its ancestors.
inline bool IsSelfOrAncestor(KivoTagHandle candidate, KivoTagHandle tag) noexcept {
    for (KivoTagHandle at = tag; at != nullptr; at = nkGetKivoTagParentTag(at)) {
        if (at == candidate) {
            return true;
        }
    }
    return false;
}

// nkAddKivoTagSubTag refuses a null sub tag, a cycle, or when memory is
// short. The first two are checked only after a refusal, so that a
// successful add costs no walk up a deep tree.
inline KivoTagHandle AddSubTag(KivoTagHandle tag, std::size_t index, KivoTagHandle subTag) {
    FailIfNull(tag, "adding a sub tag");
    if (subTag == nullptr) {
        Fail(Failure::BadArgument, "adding a null tag as a sub tag");
    }
    KivoTagHandle const added = nkAddKivoTagSubTag(tag, CIndex(index), subTag);
    if (added == nullptr) {
        if (IsSelfOrAncestor(subTag, tag)) {
            Fail(Failure::BadArgument, "a tag cannot go under itself or its own descendant");
        }
        Fail(Failure::NoMemory, "out of memory");
    }
    return added;
}

} // namespace detail

inline Attrs Tag::attrs() const noexcept {
    return Attrs(tag_);
}

inline SubTags Tag::subTags() const noexcept {
    return SubTags(tag_);
}

inline Tag Tag::find(std::string_view name) const noexcept {
    const SubTags all = subTags();
    const auto found =
        std::find_if(all.begin(), all.end(), [name](Tag tag) { return tag.name() == name; });
    return found == all.end() ? Tag() : *found;
}

inline std::vector<Tag> Tag::findAll(std::string_view name) const {
    std::vector<Tag> found;
    for (const Tag tag : subTags()) {
        if (tag.name() == name) {
            found.push_back(tag);
        }
    }
    return found;
}

inline Tag Tag::insert(std::size_t index, Tree&& subTree) const {
    const Tag added(detail::AddSubTag(tag_, index, subTree.root().handle()));
    subTree.release(); // now owned by this tag
    return added;
}

inline Tag Tag::append(Tree&& subTree) const {
    return insert(static_cast<std::size_t>(INT_MAX), std::move(subTree));
}

inline Tag Tag::adopt(std::size_t index, Tag subTag) const {
    if (subTag && !subTag.parent()) {
        detail::Fail(detail::Failure::BadArgument,
                     "a top tag belongs to its Tree: insert the Tree instead");
    }
    return Tag(detail::AddSubTag(tag_, index, subTag.tag_));
}

inline Tree Tag::detach(std::size_t index) const noexcept {
    return Tree::own(nkGetKivoTagSubTag(tag_, detail::CIndex(index), 1));
}

inline Tree Tag::clone() const {
    if (tag_ == nullptr) {
        return Tree();
    }
    Tree copy = Tree::own(nkCloneKivoTag(tag_));
    if (!copy) {
        detail::Fail(detail::Failure::NoMemory, "out of memory");
    }
    return copy;
}

// ---- Walking a whole tree ----

// One step of a Walk: a tag and its depth, 1 for the walk's top tag.
struct WalkStep {
    Tag tag;
    std::size_t depth;
};

// Every tag of a subtree in document order, each before its sub tags, as a
// forward range of WalkStep. It keeps its own stack of open tags rather
// than recursing, so any depth the heap can hold is fine (an iterator holds
// one small entry per level). Editing the tree while walking it is not
// supported.
class Walk {
  public:
    class iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = WalkStep;
        using difference_type = std::ptrdiff_t;
        using reference = WalkStep;
        using pointer = const WalkStep*;

        iterator() = default;
        explicit iterator(Tag top) {
            if (top) {
                path_.push_back({top.handle(), 0});
            }
        }

        WalkStep operator*() const { return {Tag(path_.back().tag), path_.size()}; }

        // Invariant: path_ holds the current tag and its ancestors up to the
        // walk's top, each with its position under its parent (unused for the
        // top); empty once the walk is over.
        iterator& operator++() {
            if (nkGetKivoTagSubTagCount(path_.back().tag) > 0) {
                path_.push_back({nkGetKivoTagSubTag(path_.back().tag, 0, 0), 0});
                return *this;
            }
            while (path_.size() > 1) {
                const int next = path_.back().index + 1;
                KivoTagHandle const parent = path_[path_.size() - 2].tag;
                if (next < nkGetKivoTagSubTagCount(parent)) {
                    path_.back() = {nkGetKivoTagSubTag(parent, next, 0), next};
                    return *this;
                }
                path_.pop_back();
            }
            path_.clear();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }

        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            if (a.path_.empty() || b.path_.empty()) {
                return a.path_.empty() && b.path_.empty();
            }
            return a.path_.back().tag == b.path_.back().tag && a.path_.size() == b.path_.size();
        }
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

      private:
        struct Level {
            KivoTagHandle tag;
            int index;
        };
        std::vector<Level> path_;
    };

    // Walks `top` and everything below it; nothing for a null Tag.
    explicit Walk(Tag top) noexcept : top_(top) {}
    iterator begin() const { return iterator(top_); }
    iterator end() const noexcept { return iterator(); }

  private:
    Tag top_;
};

// ---- Writing a tree as XML ----

namespace detail {

// The next code point of UTF-8 `text` from `at`, which it advances; -1 for
// a malformed, overlong or surrogate sequence or one beyond U+10FFFF.
inline long NextCodePoint(std::string_view text, std::size_t& at) noexcept {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || text.size() - at < static_cast<std::size_t>(extra)) {
        return -1;
    }
    long point = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        if ((byte & 0xC0) != 0x80) {
            return -1;
        }
        point = (point << 6) | (byte & 0x3F);
    }
    const long smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return -1;
    }
    return point;
}

inline bool IsNameStartChar(long c) noexcept {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

inline bool IsNameChar(long c) noexcept {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML 1.0 Name over the UTF-8 code points of `name`, ':' allowed.
inline bool IsXmlName(std::string_view name) noexcept {
    std::size_t at = 0;
    bool first = true;
    while (at < name.size()) {
        const long point = NextCodePoint(name, at);
        if (!(first ? IsNameStartChar(point) : IsNameChar(point))) {
            return false;
        }
        first = false;
    }
    return !first;
}

// `text` as it stands in a message: quoted, with bytes below 0x20, '"',
// '\\' and 0x7F as \xHH.
inline std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F || byte == '"' || byte == '\\') {
            const char* const hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[code >> 4];
            out += hex[code & 0x0F];
        } else {
            out += byte;
        }
    }
    return out + "\"";
}

enum class Context { Text, AttrValue };

// The reference a byte must be written as, "" when it is written as it is,
// nullptr when it cannot be written at all.
inline const char* EscapeOf(char byte, Context context) noexcept {
    switch (byte) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    case '\r':
        return "&#13;";
    case '\t':
        return context == Context::Text ? "" : "&#9;";
    case '\n':
        return context == Context::Text ? "" : "&#10;";
    default:
        return static_cast<unsigned char>(byte) < 0x20 ? nullptr : "";
    }
}

// Writes `text` escaped for `context`; false, with part of it written, at a
// byte that XML 1.0 cannot carry.
inline bool WriteEscaped(std::ostream& out, std::string_view text, Context context) {
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char* const escape = EscapeOf(text[at], context);
        if (escape == nullptr) {
            return false;
        }
        if (*escape != '\0') {
            out.write(text.data() + plain, static_cast<std::streamsize>(at - plain));
            out << escape;
            plain = at + 1;
        }
    }
    out.write(text.data() + plain, static_cast<std::streamsize>(text.size() - plain));
    return true;
}

// Writes the start tag and the value of `tag`: `<name a="v">value`, or
// `<name a="v"/>` when it has neither value nor sub tags. Returns whether an
// end tag is owed; fails with a message naming what cannot be written.
inline bool WriteOpening(std::ostream& out, Tag tag, std::string& failure) {
    const std::string_view name = tag.name();
    if (!IsXmlName(name)) {
        failure = "the tag name " + Quoted(name) + " is not an XML name";
        return false;
    }
    out << '<' << name;
    for (const Attr attr : tag.attrs()) {
        if (!IsXmlName(attr.name)) {
            failure = "the attribute name " + Quoted(attr.name) + " of tag " + Quoted(name) +
                      " is not an XML name";
            return false;
        }
        out << ' ' << attr.name << "=\"";
        if (!WriteEscaped(out, attr.value, Context::AttrValue)) {
            failure = "the attribute " + Quoted(attr.name) + " of tag " + Quoted(name) +
                      " holds a control byte XML cannot carry";
            return false;
        }
        out << '"';
    }
    if (tag.value().empty() && tag.subTags().empty()) {
        out << "/>";
        return false;
    }
    out << '>';
    if (!WriteEscaped(out, tag.value(), Context::Text)) {
        failure = "the value of tag " + Quoted(name) + " holds a control byte XML cannot carry";
    }
    return true;
}

// Writes the tree below `top`; returns "" or why it stopped. It keeps its
// own stack of open tags, so any depth is fine.
inline std::string WriteTree(std::ostream& out, Tag top) {
    if (!top) {
        return "there is no tree to write";
    }
    struct Open {
        Tag tag;
        std::size_t next;
    };
    std::vector<Open> open;
    std::string failure;
    for (Tag tag = top;;) {
        const bool owesEndTag = WriteOpening(out, tag, failure);
        if (!failure.empty()) {
            return failure;
        }
        if (owesEndTag) {
            open.push_back({tag, 0});
        }
        // Close what is done, then go on with the next sub tag of what is left.
        while (!open.empty() && open.back().next == open.back().tag.subTags().size()) {
            out << "</" << open.back().tag.name() << '>';
            open.pop_back();
        }
        if (open.empty()) {
            return failure;
        }
        tag = open.back().tag.subTag(open.back().next++);
    }
}

} // namespace detail

// Writes the tree below `top` as compact XML (UTF-8, no declaration, no
// added white space) to `out`: each tag as <name a="v" ...> then its value,
// then its sub tags in order, then </name>, or as <name a="v"/> when it has
// neither value nor sub tags. In text & < > " ' and CR are written as
// references; in attribute values tab and LF as well. Bytes from 0x80 on go
// out as they are.
//
// What it writes is a copy of the TREE, not of the text it was parsed from:
// a parse trims each run of text and joins the runs of one tag into its
// value, and the writer puts the value before the sub tags. Parsing its
// output gives the same tree again for every tree a parse gives; a value
// built by hand with white space at either end comes back trimmed.
//
// A tag or attribute name that is not an XML 1.0 Name, a null `top`, or
// another byte below 0x20 in a value throws WriteError naming the tag or
// attribute; what was written before it is not to be used. The stream's own
// failures are left in its state.
#if NKKIVO_HPP_EXCEPTIONS
inline void write(std::ostream& out, Tag top) {
    const std::string failure = detail::WriteTree(out, top);
    if (!failure.empty()) {
        throw WriteError(failure);
    }
}

// write() into a string.
inline std::string toXml(Tag top) {
    std::ostringstream out;
    write(out, top);
    return std::move(out).str();
}
#else
inline std::optional<WriteError> write(std::ostream& out, Tag top) {
    const std::string failure = detail::WriteTree(out, top);
    return failure.empty() ? std::nullopt : std::optional<WriteError>(WriteError(failure));
}
#endif

// ---- Parsing ----

// Built without exceptions, what a parse function returns: the tree, or
// empty with the error.
struct ParseResult {
    Tree tree;
    std::optional<ParseError> error;
    explicit operator bool() const noexcept { return !error; }
};

namespace detail {

// The size of one piece handed to the library or to expat: their lengths
// are int.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

// Hands `text` to `take(bytes, length, isFinal)` in pieces an int can
// measure, only the last marked final (an empty text as one empty piece,
// through a non-null pointer); false as soon as `take` refuses one.
template <typename Take> bool InIntPieces(std::string_view text, bool isFinal, Take take) {
    do {
        const std::size_t size = std::min(text.size(), kPieceBytes);
        const char* const bytes = text.empty() ? "" : text.data();
        if (!take(bytes, static_cast<int>(size), isFinal && size == text.size())) {
            return false;
        }
        text.remove_prefix(size);
    } while (!text.empty());
    return true;
}

// What the diagnosis expat needs to read a document in an encoding expat
// does not know itself but the library reads through its own tables. Those
// tables are the library's alone, so the library is asked, through nkKivo.h,
// by parsing small documents in that encoding: expat then reads each byte and
// sequence as the library's expat does, and counts columns in characters as
// that one does. It runs inside expat's callbacks, which nothing may throw
// through: it allocates only with std::malloc, and remembers a shortage
// (outOfMemory) rather than throwing.
class LearnedEncoding {
  public:
    LearnedEncoding() = default;
    LearnedEncoding(const LearnedEncoding&) = delete;
    LearnedEncoding& operator=(const LearnedEncoding&) = delete;
    ~LearnedEncoding() {
        std::free(probe_);
        std::free(cache_);
    }

    // expat's unknown encoding handler: fills `info` for the encoding `name`
    // when the library reads it.
    static int XMLCALL Handle(void* self, const XML_Char* name, XML_Encoding* info) noexcept {
        return static_cast<LearnedEncoding*>(self)->Describe(name, *info) ? XML_STATUS_OK
                                                                          : XML_STATUS_ERROR;
    }

    bool outOfMemory() const noexcept { return outOfMemory_; }

  private:
    static constexpr std::string_view kHeadStart = "<?xml version=\"1.0\" encoding=\"";
    static constexpr std::string_view kHeadEnd = "\"?>";
    // The longest body a probe puts after its head: a sequence of at most 4
    // bytes between two x in an element.
    static constexpr std::size_t kBodyBytes = 16;
    static constexpr std::size_t kSequenceBytes = 4;
    static constexpr std::size_t kFirstCacheSlots = 1024;
    static constexpr int kRefused = -1;

    struct CacheSlot {
        std::uint32_t sequence; // its bytes, the first highest; 0 when empty
        int codePoint;
    };

    bool Describe(const XML_Char* name, XML_Encoding& info) noexcept {
        std::free(probe_);
        std::free(cache_);
        cache_ = nullptr;
        slots_ = 0;
        cached_ = 0;
        const std::string_view parts[] = {kHeadStart, name, kHeadEnd};
        headLength_ = 0;
        for (const std::string_view part : parts) {
            headLength_ += part.size();
        }
        probe_ = static_cast<char*>(std::malloc(headLength_ + kBodyBytes));
        if (probe_ == nullptr) {
            outOfMemory_ = true;
            return false;
        }
        char* at = probe_;
        for (const std::string_view part : parts) {
            at += part.copy(at, part.size());
        }
        if (Probe("<a/>", true) == kRefused) {
            return false;
        }
        bool multiByte = false;
        for (unsigned byte = 0; byte < 0x100; ++byte) {
            const char single = static_cast<char>(byte);
            int entry = static_cast<int>(byte);
            if (byte >= 0x80) {
                entry = CodePoint(std::string_view(&single, 1));
                if (entry == kRefused) {
                    entry = SequenceLength(single);
                }
                lengths_[byte - 0x80] = static_cast<unsigned char>(entry < kRefused ? -entry : 0);
                multiByte = multiByte || entry < kRefused;
            }
            info.map[byte] = entry;
        }
        info.data = this;
        info.convert = multiByte ? Convert : nullptr;
        info.release = nullptr;
        return !outOfMemory_;
    }

    // -n when `lead` starts a sequence of n bytes, else -1. The library
    // accepts a lead byte that ends a piece which is not final, its sequence
    // still open; NUL, which no sequence holds, refuses that sequence as soon
    // as it is long enough to be read.
    int SequenceLength(char lead) noexcept {
        char body[kBodyBytes] = {'<', 'a', '>', lead};
        for (std::size_t length = 1; length <= kSequenceBytes; ++length) {
            if (Probe(std::string_view(body, 3 + length), false) == kRefused) {
                return length == 1 ? kRefused : -static_cast<int>(length);
            }
        }
        return kRefused;
    }

    static int XMLCALL Convert(void* self, const char* sequence) noexcept {
        auto& encoding = *static_cast<LearnedEncoding*>(self);
        const auto lead = static_cast<unsigned char>(sequence[0]);
        return encoding.CachedCodePoint(std::string_view(sequence, encoding.lengths_[lead - 0x80]));
    }

    // Each sequence is asked of the library once: a table of those seen,
    // open addressing, grown at half full. A text reads only so many
    // distinct characters before it ends or is refused.
    int CachedCodePoint(std::string_view sequence) noexcept {
        std::uint32_t key = 0;
        for (const char byte : sequence) {
            key = (key << 8U) | static_cast<unsigned char>(byte);
        }
        if (2 * (cached_ + 1) > slots_ && !Grow()) {
            return kRefused;
        }
        CacheSlot* slot = Find(cache_, slots_, key);
        if (slot->sequence != key) {
            slot->sequence = key;
            slot->codePoint = CodePoint(sequence);
            ++cached_;
        }
        return slot->codePoint;
    }

    static CacheSlot* Find(CacheSlot* slots, std::size_t count, std::uint32_t key) noexcept {
        const std::uint32_t hash = key * 2654435761U;
        std::size_t at = hash & (count - 1);
        while (slots[at].sequence != 0 && slots[at].sequence != key) {
            at = (at + 1) & (count - 1);
        }
        return &slots[at];
    }

    bool Grow() noexcept {
        const std::size_t count = slots_ == 0 ? kFirstCacheSlots : 2 * slots_;
        auto* const grown = static_cast<CacheSlot*>(std::calloc(count, sizeof(CacheSlot)));
        if (grown == nullptr) {
            outOfMemory_ = true;
            return false;
        }
        for (std::size_t i = 0; i < slots_; ++i) {
            if (cache_[i].sequence != 0) {
                *Find(grown, count, cache_[i].sequence) = cache_[i];
            }
        }
        std::free(cache_);
        cache_ = grown;
        slots_ = count;
        return true;
    }

    // What the library reads `sequence` as, or kRefused. Two x keep the
    // library's trimming of a value away from it.
    int CodePoint(std::string_view sequence) noexcept {
        char body[kBodyBytes] = {'<', 'a', '>', 'x'};
        constexpr std::string_view kClose = "x</a>";
        sequence.copy(body + 4, sequence.size());
        kClose.copy(body + 4 + sequence.size(), kClose.size());
        return Probe(std::string_view(body, sequence.size() + 9), true);
    }

    // Parses the head and `body` with the library: kRefused when it refuses
    // them, else the one character between the x in the a element's value,
    // or 0 when that is empty. Another value is refused too: a lead byte
    // read with an x after it as its trail, for one.
    // The library refuses a text when memory runs short as well: a refused
    // probe is asked again, so that a shortage that has passed is not taken
    // for the encoding's answer.
    int Probe(std::string_view body, bool isFinal) noexcept {
        const int answer = ProbeOnce(body, isFinal);
        return answer == kRefused && !outOfMemory_ ? ProbeOnce(body, isFinal) : answer;
    }

    int ProbeOnce(std::string_view body, bool isFinal) noexcept {
        body.copy(probe_ + headLength_, body.size());
        const KivoParserHandle parser = nkCreateKivoParser();
        if (parser == nullptr) {
            outOfMemory_ = true;
            return kRefused;
        }
        int answer = kRefused;
        if (nkParserKivoBuffer(parser, probe_, static_cast<int>(headLength_ + body.size()),
                               isFinal ? 1 : 0) != 0) {
            // Taken, not lent: a lent tree outlives its parser.
            const KivoTagHandle tree = nkGetParserKivo(parser, 1);
            const std::string_view value = View(nkGetKivoTagValue(tree));
            if (value.empty()) {
                answer = 0;
            } else if (value.size() >= 3 && value.front() == 'x' && value.back() == 'x') {
                answer = DecodeUtf8(value.substr(1, value.size() - 2));
            }
            nkDeleteKivoTag(tree);
        }
        nkDeleteKivoParser(parser);
        return answer;
    }

    static int DecodeUtf8(std::string_view text) noexcept {
        const auto first = static_cast<unsigned char>(text[0]);
        const std::size_t length = first < 0xE0U ? 2 : first < 0xF0U ? 3 : 4;
        if (first < 0xC0U || text.size() != length) {
            return kRefused;
        }
        auto codePoint = static_cast<unsigned>(first & (0x7FU >> length));
        for (std::size_t i = 1; i < length; ++i) {
            codePoint = (codePoint << 6U) | (static_cast<unsigned char>(text[i]) & 0x3FU);
        }
        return static_cast<int>(codePoint);
    }

    char* probe_ = nullptr;
    std::size_t headLength_ = 0;
    bool outOfMemory_ = false;
    CacheSlot* cache_ = nullptr;
    std::size_t slots_ = 0;
    std::size_t cached_ = 0;
    // The length of the sequence each byte from 0x80 on starts, 0 for none.
    std::array<unsigned char, 0x80> lengths_{};
};

// A second expat parser, fed the same pieces as the library as they arrive,
// so that when the library refuses one it can say where and why without any
// of the text kept. It is set up as the library sets up its own expat, and
// holds a short first piece back as the library does (expat tells the
// encoding from its first call), so it stops reading where the library's
// expat stops. It has no handlers but for attribute defaults: only a DTD that
// declares some makes it look at start tags.
class Diagnosis {
  public:
    Diagnosis() : expat_(XML_ParserCreate(nullptr)) {
        if (expat_ == nullptr) {
            Fail(Failure::NoMemory, "out of memory");
        }
        XML_SetUserData(expat_, this);
        XML_SetAttlistDeclHandler(expat_, OnAttlist);
        XML_SetUnknownEncodingHandler(expat_, LearnedEncoding::Handle, &encoding_);
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 6)
        // A token held back for more text would be refused a piece later
        // than the library's expat, when a different expat build defers
        // differently; reading each piece at once never refuses later.
        XML_SetReparseDeferralEnabled(expat_, XML_FALSE);
#endif
    }
    Diagnosis(const Diagnosis&) = delete;
    Diagnosis& operator=(const Diagnosis&) = delete;
    ~Diagnosis() {
        XML_ParserFree(expat_);
    }

    // Feeds the next piece the library is given; false once expat refuses
    // the text, after which further pieces are ignored.
    bool Feed(std::string_view piece, bool isFinal) {
        if (refused_) {
            return false;
        }
        if (!openingPassed_) {
            if (opening_.size() + piece.size() < kEncodingProbe && !isFinal) {
                opening_.append(piece);
                return true;
            }
            openingPassed_ = true;
            if (!opening_.empty()) {
                const std::string joined = opening_ + std::string(piece);
                opening_.clear();
                return Parse(joined, isFinal);
            }
        }
        return Parse(piece, isFinal);
    }

    // The error for the text fed, which the library refused. When expat
    // refused it too, that is the error. When expat accepted it, the library
    // either ran out of memory or refused attributes its DTD defaults, once
    // they passed the limit of NKKIVO_DEFAULTED_BYTES_FLOOR and
    // NKKIVO_DEFAULTED_BYTES_FACTOR (nkKivo.h). The library
    // counts each such attribute as its name and value plus a small record of
    // its own, and the text read up to the end of the start tag; counted here
    // with kRecordBound bytes for that record, an upper bound, and the text
    // only up to the start tag's beginning, the limit is passed here no later
    // than there, so defaults that never pass it cannot have been refused and
    // the refusal was for memory. Past it, it is taken as the limit, the
    // likelier by far (a heap short by megabytes is).
    ParseError Error() const {
        const XML_Error code = XML_GetErrorCode(expat_);
        if (code == XML_ERROR_NO_MEMORY || encoding_.outOfMemory()) {
            Fail(Failure::NoMemory, "out of memory");
        }
        if (code != XML_ERROR_NONE) {
            return ParseError(XML_GetCurrentLineNumber(expat_),
                              XML_GetCurrentColumnNumber(expat_) + 1, XML_ErrorString(code));
        }
        if (!limitAt_) {
            Fail(Failure::NoMemory, "out of memory");
        }
        return ParseError(limitAt_->first, limitAt_->second, NKKIVO_DEFAULTED_LIMIT_MESSAGE);
    }

  private:
    static constexpr std::size_t kEncodingProbe = 4;
    static constexpr std::uint64_t kFloorBytes = NKKIVO_DEFAULTED_BYTES_FLOOR;
    static constexpr std::uint64_t kFactor = NKKIVO_DEFAULTED_BYTES_FACTOR;
    static constexpr std::uint64_t kRecordBound = 128;

    bool Parse(std::string_view text, bool isFinal) {
        refused_ = !InIntPieces(text, isFinal, [this](const char* bytes, int length, bool last) {
            return XML_Parse(expat_, bytes, length, last) != XML_STATUS_ERROR;
        });
        return !refused_;
    }

    static void XMLCALL OnAttlist(void* self, const XML_Char* /*element*/, const XML_Char* /*name*/,
                                  const XML_Char* /*type*/, const XML_Char* value,
                                  int /*isRequired*/) {
        if (value != nullptr) {
            XML_SetStartElementHandler(static_cast<Diagnosis*>(self)->expat_, OnStart);
        }
    }

    static void XMLCALL OnStart(void* self, const XML_Char* /*name*/, const XML_Char** attrs) {
        static_cast<Diagnosis*>(self)->CountDefaulted(attrs);
    }

    void CountDefaulted(const XML_Char** attrs) {
        auto at = static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(expat_));
        for (; attrs[at] != nullptr; at += 2) {
            defaultedBytes_ += kRecordBound + std::strlen(attrs[at]) + std::strlen(attrs[at + 1]);
        }
        const auto read = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(expat_));
        if (!limitAt_ && defaultedBytes_ > kFloorBytes && defaultedBytes_ > kFactor * read) {
            limitAt_.emplace(XML_GetCurrentLineNumber(expat_),
                             XML_GetCurrentColumnNumber(expat_) + 1);
        }
    }

    LearnedEncoding encoding_;
    XML_Parser expat_;
    std::string opening_;
    bool openingPassed_ = false;
    bool refused_ = false;
    std::uint64_t defaultedBytes_ = 0;
    std::optional<std::pair<unsigned long long, unsigned long long>> limitAt_;
};

// Hands `text` to the library in pieces it can take; false when refused.
inline bool FeedLibrary(KivoParserHandle parser, std::string_view text, bool isFinal) {
    return InIntPieces(text, isFinal, [parser](const char* bytes, int length, bool last) {
        return nkParserKivoBuffer(parser, bytes, length, last) != 0;
    });
}

struct ParserDeleter {
    void operator()(KivoParserHandle parser) const noexcept { nkDeleteKivoParser(parser); }
};

// The library's parser and its Diagnosis, fed together piece by piece: what
// Parser and parseFile share. The Diagnosis goes once the library has given
// its last answer.
class Stream {
  public:
    Stream() : parser_(nkCreateKivoParser()), diagnosis_(std::make_unique<Diagnosis>()) {
        if (!parser_) {
            Fail(Failure::NoMemory, "out of memory");
        }
    }

    // The error when the library refuses the piece, else empty.
    std::optional<ParseError> Feed(std::string_view piece, bool isFinal) {
        diagnosis_->Feed(piece, isFinal);
        if (FeedLibrary(parser_.get(), piece, isFinal)) {
            if (isFinal) {
                diagnosis_.reset();
            }
            return std::nullopt;
        }
        const std::unique_ptr<Diagnosis> diagnosis = std::move(diagnosis_);
        return diagnosis->Error();
    }

    KivoParserHandle handle() const noexcept { return parser_.get(); }

  private:
    std::unique_ptr<KivoParser, ParserDeleter> parser_;
    std::unique_ptr<Diagnosis> diagnosis_;
};

} // namespace detail

// Parses a document fed in pieces, cut anywhere. Beside the library it runs
// a second expat over each piece as it arrives, to learn the line, column
// and reason of a refusal; neither keeps the text, so memory is the tree
// plus what expat holds of an unfinished token. A Parser serves one
// document.
class Parser {
  public:
    // Throws std::bad_alloc when memory is short.
    Parser() = default;

#if NKKIVO_HPP_EXCEPTIONS
    // Parses the next piece; `isFinal` marks the last. Throws ParseError when
    // the text is refused, and std::logic_error when the document already
    // ended (a final piece or a refusal): after either, only take() is left.
    void feed(std::string_view piece, bool isFinal = false) {
        if (std::optional<ParseError> error = Feed(piece, isFinal)) {
            throw *std::move(error);
        }
    }

    // Ends the document (an empty final piece, unless one was given) and
    // hands over its tree. Throws as feed() does.
    Tree finish() {
        if (state_ == State::Open) {
            feed({}, true);
        }
        return take();
    }
#else
    // Built without exceptions: the error, or empty when accepted.
    std::optional<ParseError> feed(std::string_view piece, bool isFinal = false) {
        return Feed(piece, isFinal);
    }

    ParseResult finish() {
        ParseResult result;
        if (state_ == State::Open) {
            result.error = Feed({}, true);
        }
        result.tree = take();
        return result;
    }
#endif

    // Hands over the tree once the document element has ended; an empty Tree
    // before that, after a refusal, and on every later call.
    Tree take() noexcept {
        return Tree::own(nkGetParserKivo(stream_.handle(), 1));
    }

  private:
    enum class State { Open, Ended, Refused };

    std::optional<ParseError> Feed(std::string_view piece, bool isFinal) {
        if (state_ != State::Open) {
            detail::Fail(detail::Failure::BadState, "the parser's document has already ended");
        }
        state_ = State::Refused;
        std::optional<ParseError> error = stream_.Feed(piece, isFinal);
        if (!error) {
            state_ = isFinal ? State::Ended : State::Open;
        }
        return error;
    }

    detail::Stream stream_;
    State state_ = State::Open;
};

namespace detail {

inline ParseResult ParseText(std::string_view text) {
    ParseResult result;
    const std::unique_ptr<KivoParser, ParserDeleter> parser(nkCreateKivoParser());
    if (!parser) {
        Fail(Failure::NoMemory, "out of memory");
    }
    if (FeedLibrary(parser.get(), text, true)) {
        result.tree = Tree::own(nkGetParserKivo(parser.get(), 1));
        return result;
    }
    Diagnosis diagnosis;
    diagnosis.Feed(text, true);
    result.error = diagnosis.Error();
    return result;
}

// A file that cannot be read: std::system_error, or built without
// exceptions an error at line 0, column 0.
inline ParseResult Unreadable(const std::string& message) {
#if NKKIVO_HPP_EXCEPTIONS
    throw std::system_error(errno, std::generic_category(), message);
#else
    ParseResult result;
    result.error.emplace(0, 0, message + ": " + std::strerror(errno));
    return result;
#endif
}

// Reads the file in pieces of kFilePieceBytes into a Stream, so that neither
// the text nor a copy of it is ever held whole.
constexpr std::size_t kFilePieceBytes = std::size_t{64} * 1024;

inline ParseResult ParseFile(const std::string& path) {
    ParseResult result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Unreadable("cannot open " + path);
    }
    Stream stream;
    std::string piece(kFilePieceBytes, '\0');
    bool isFinal = false;
    while (!isFinal) {
        in.read(piece.data(), static_cast<std::streamsize>(kFilePieceBytes));
        if (in.bad()) {
            return Unreadable("cannot read " + path);
        }
        isFinal = in.eof();
        result.error = stream.Feed(
            std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())), isFinal);
        if (result.error) {
            return result;
        }
    }
    result.tree = Tree::own(nkGetParserKivo(stream.handle(), 1));
    return result;
}

} // namespace detail

#if NKKIVO_HPP_EXCEPTIONS
// Parses the whole document `text` and returns its tree. Throws ParseError
// when it is refused.
inline Tree parse(std::string_view text) {
    ParseResult result = detail::ParseText(text);
    if (result.error) {
        throw *std::move(result.error);
    }
    return std::move(result.tree);
}

// Parses the file at `path` (read in pieces) and returns its tree. Throws
// ParseError when it is refused, std::system_error when it cannot be read.
inline Tree parseFile(const std::string& path) {
    ParseResult result = detail::ParseFile(path);
    if (result.error) {
        throw *std::move(result.error);
    }
    return std::move(result.tree);
}
#else
// Built without exceptions: the tree, or the error.
inline ParseResult parse(std::string_view text) {
    return detail::ParseText(text);
}
inline ParseResult parseFile(const std::string& path) {
    return detail::ParseFile(path);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_HPP
