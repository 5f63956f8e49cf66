// nkKivo/tree.hpp: the views and the owning tree of the C++ layer (Tag,
// Tree, their ranges and Walk), with what every part shares. Include
// <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_TREE_HPP
#define NKKIVO_TREE_HPP

#include <nkKivo.h>
#include <nkKivo/convert.hpp>

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The iterator tags below come with <string> and <vector> in every standard
// library this layer is built with; <iterator> itself would add its stream
// iterators to the cost of every includer.

// 1 when the compiler has exceptions on: parsing and writing throw their
// errors; 0 when off: they return them.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define NKKIVO_HPP_EXCEPTIONS 1
#else
#define NKKIVO_HPP_EXCEPTIONS 0
#endif

namespace nkKivo {

class Tag;
class Tree;

namespace detail {

enum class Failure { NoMemory, BadArgument, BadState };

// Throws the exception of a failure of `kind`: std::bad_alloc,
// std::invalid_argument or std::logic_error.
[[noreturn]] void Throw(Failure kind, const char* message);

// Prints "nkKivo: message" to the standard error and aborts: how a program
// built without exceptions stops at a failure it cannot be told of.
[[noreturn]] void Abort(const char* message) noexcept;

// The one place a failure leaves the layer: as an exception, or, in a build
// without exceptions, as a message and an abort.
[[noreturn]] inline void Fail(Failure kind, const char* message) {
#if NKKIVO_HPP_EXCEPTIONS
    Throw(kind, message);
#else
    (void)kind;
    Abort(message);
#endif
}

// A text that is not the number asked for leaves the layer as Fail's other
// failures do.
[[noreturn]] inline void Raise(const ConversionError& error) {
#if NKKIVO_HPP_EXCEPTIONS
    throw error;
#else
    Abort(error.what());
#endif
}

// The number a reading holds, or nothing; its error raised.
template <typename T> std::optional<T> Unwrap(const Reading<T>& reading) {
    if (reading.error) {
        Raise(*reading.error);
    }
    return reading.value;
}

inline std::string_view View(const char* text) noexcept {
    return text == nullptr ? std::string_view() : std::string_view(text);
}

// The C interface counts in int; every index it cannot hold is out of range,
// which INT_MAX is too for any list the library can build.
inline int CIndex(std::size_t index) noexcept {
    return index > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(index);
}

// The typed reads as a build with exceptions makes them, compiled once
// for each readable type: they throw ConversionError.
template <typename T> std::optional<T> AttrAs(Tag tag, std::string_view name);
template <typename T> T AttrAsOr(Tag tag, std::string_view name, T fallback);
template <typename T> std::optional<T> ValueAs(Tag tag);
template <typename T> T ValueAsOr(Tag tag, T fallback);

#define NKKIVO_DECLARE_TYPED_READS(T)                                                              \
    extern template std::optional<T> AttrAs<T>(Tag, std::string_view);                             \
    extern template T AttrAsOr<T>(Tag, std::string_view, T);                                       \
    extern template std::optional<T> ValueAs<T>(Tag);                                              \
    extern template T ValueAsOr<T>(Tag, T);
NKKIVO_READABLE_TYPES(NKKIVO_DECLARE_TYPED_READS)
#undef NKKIVO_DECLARE_TYPED_READS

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
        return Fetch::At(tag_, static_cast<std::ptrdiff_t>(index < size_ ? index : size_));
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
    void setName(std::string_view name) const;

    // The tag's own text, "" when it has none and for a null Tag. Lives
    // until the value is set again.
    std::string_view value() const noexcept { return detail::View(nkGetKivoTagValue(tag_)); }

    // Sets the tag's own text.
    void setValue(std::string_view value) const;

    // The attributes in order; empty for a null Tag. Invalid once the
    // attribute list changes.
    Attrs attrs() const noexcept;

    // The value of the attribute `name` (byte for byte), or an empty optional
    // when there is none (a null Tag has none). Lives until the attribute
    // list changes.
    std::optional<std::string_view> attr(std::string_view name) const;

    // The attribute `name` read as a T: bool, an integer type or a floating
    // point type, from exactly the texts nkKivo/convert.hpp lists (no white
    // space around them). Empty when there is no such attribute (and for a
    // null Tag); a text that is not a T, or is one out of its range, throws
    // ConversionError naming the tag, the attribute and the text.
    template <typename T> std::optional<T> attrAs(std::string_view name) const {
#if NKKIVO_HPP_EXCEPTIONS
        detail::RequireReadable<T>();
        return detail::AttrAs<T>(*this, name);
#else
        return detail::Unwrap(readAttr<T>(name));
#endif
    }

    // attrAs, with `fallback` when there is no such attribute. A text that is
    // not a T still throws: a typing mistake never turns into the default.
    template <typename T> T attrAs(std::string_view name, T fallback) const {
#if NKKIVO_HPP_EXCEPTIONS
        detail::RequireReadable<T>();
        return detail::AttrAsOr<T>(*this, name, fallback);
#else
        return attrAs<T>(name).value_or(fallback);
#endif
    }

    // The tag's value read as a T, as attrAs reads an attribute: empty when
    // the value is empty (and for a null Tag); a text that is not a T throws
    // ConversionError naming the tag and the text.
    template <typename T> std::optional<T> valueAs() const {
#if NKKIVO_HPP_EXCEPTIONS
        detail::RequireReadable<T>();
        return detail::ValueAs<T>(*this);
#else
        return detail::Unwrap(readValue<T>());
#endif
    }

    // valueAs, with `fallback` when the value is empty.
    template <typename T> T valueAs(T fallback) const {
#if NKKIVO_HPP_EXCEPTIONS
        detail::RequireReadable<T>();
        return detail::ValueAsOr<T>(*this, fallback);
#else
        return valueAs<T>().value_or(fallback);
#endif
    }

    // attrAs without throwing, the form for a build without exceptions: the
    // number, nothing when there is no such attribute, or the error.
    template <typename T> Reading<T> readAttr(std::string_view name) const {
        const std::optional<std::string_view> text = attr(name);
        return text ? readText<T>(this->name(), name, *text, tag_) : Reading<T>();
    }

    // valueAs without throwing: the number, nothing when the value is empty,
    // or the error.
    template <typename T> Reading<T> readValue() const {
        const std::string_view text = value();
        return text.empty() ? Reading<T>() : readText<T>(name(), std::nullopt, text, tag_);
    }

    // The value of the first sub tag named `name`; "" when there is none, as
    // when it has no value. Lives until that value is set again.
    std::string_view subValue(std::string_view name) const noexcept {
        return find(name).value();
    }

    // Sets attribute `name` to `value`: an existing one keeps its place, a
    // new one goes last. Empty names and values are allowed here.
    void setAttr(std::string_view name, std::string_view value) const;

    // Removes attribute `name`; later ones move up. False when there is
    // none (and for a null Tag).
    bool removeAttr(std::string_view name) const;

    // Removes every attribute; nothing for a null Tag.
    void clearAttrs() const noexcept {
        nkClearKivoTagAttr(tag_);
    }

    // The parent, which owns this tag; a null Tag for a top tag.
    Tag parent() const noexcept {
        return Tag(nkGetKivoTagParentTag(tag_));
    }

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
    bool erase(Tag subTag) const noexcept {
        return nkDelKivoTagSubTag(tag_, subTag.tag_) != 0;
    }

    // Destroys every sub tag; nothing for a null Tag.
    void clearSubTags() const noexcept {
        nkClearKivoTagSubTag(tag_);
    }

    // True when `other` is this tag or lies anywhere below it; false when
    // either is a null Tag.
    bool contains(Tag other) const noexcept;

    // A deep copy of this tag and its subtree, as a new Tree; an empty Tree
    // for a null Tag.
    Tree clone() const;

  private:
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
    explicit Tree(std::string_view name);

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

} // namespace detail

inline Attrs Tag::attrs() const noexcept {
    return Attrs(tag_);
}

inline SubTags Tag::subTags() const noexcept {
    return SubTags(tag_);
}

inline Tag Tag::append(Tree&& subTree) const {
    return insert(static_cast<std::size_t>(INT_MAX), std::move(subTree));
}

inline Tag ConversionError::tag() const noexcept {
    return Tag(tag_);
}

inline Tree Tag::detach(std::size_t index) const noexcept {
    return Tree::own(nkGetKivoTagSubTag(tag_, detail::CIndex(index), 1));
}

// Why the C interface refused to put a tag under another
// (nkAddKivoTagSubTag answered null).
enum class AddRefusal {
    NullTag,     // one of the two is null
    UnderItself, // the tag would go under itself or its own descendant
    OutOfMemory, // memory ran short
};

// Why nkAddKivoTagSubTag(tag, index, subTag) refused, asked once it has:
// asking only then means a move that succeeds costs no walk up the tree.
AddRefusal whyAddRefused(Tag tag, Tag subTag) noexcept;

// The message of a refusal, such as "a tag cannot go under itself or its own
// descendant"; a string that lives as long as the program.
const char* describe(AddRefusal refusal) noexcept;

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
        explicit iterator(Tag top);
        iterator(const iterator& other);
        iterator(iterator&& other) noexcept;
        iterator& operator=(const iterator& other);
        iterator& operator=(iterator&& other) noexcept;
        ~iterator();

        WalkStep operator*() const noexcept { return {Tag(tag_), depth_}; }

        // The next tag in document order.
        iterator& operator++();
        iterator operator++(int);

        friend bool operator==(const iterator& a, const iterator& b) noexcept {
            return a.tag_ == b.tag_ && a.depth_ == b.depth_;
        }
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

      private:
        // The open levels from the walk's top down to the current tag, each
        // a tag and its position under its parent, kept by the library, so
        // that no includer compiles a container for them; none for an
        // iterator at the end.
        class Levels;
        Levels* levels_ = nullptr;
        // The current tag and its depth, 1 for the top; null and 0 once the
        // walk is over.
        KivoTagHandle tag_ = nullptr;
        std::size_t depth_ = 0;
    };

    // Walks `top` and everything below it; nothing for a null Tag.
    explicit Walk(Tag top) noexcept : top_(top) {}
    iterator begin() const { return iterator(top_); }
    iterator end() const noexcept { return iterator(); }

  private:
    Tag top_;
};

// ---- Searching a whole tree ----

// The first tag of the subtree of `top`, `top` included, in document order,
// for which `matches(Tag)` is true; a null Tag when there is none (and for
// a null `top`). It goes by Walk, so any depth is fine.
template <typename Predicate,
          typename = std::enable_if_t<std::is_invocable_r_v<bool, Predicate&, Tag>>>
Tag searchFirst(Tag top, Predicate matches) {
    for (const WalkStep step : Walk(top)) {
        if (matches(step.tag)) {
            return step.tag;
        }
    }
    return Tag();
}

// The first tag named `name` in the subtree of `top`, `top` included.
Tag searchFirst(Tag top, std::string_view name);

// Every tag of the subtree of `top`, `top` included, for which
// `matches(Tag)` is true, in document order.
template <typename Predicate,
          typename = std::enable_if_t<std::is_invocable_r_v<bool, Predicate&, Tag>>>
std::vector<Tag> searchAll(Tag top, Predicate matches) {
    std::vector<Tag> found;
    for (const WalkStep step : Walk(top)) {
        if (matches(step.tag)) {
            found.push_back(step.tag);
        }
    }
    return found;
}

// Every tag named `name` in the subtree of `top`, `top` included.
std::vector<Tag> searchAll(Tag top, std::string_view name);

} // namespace nkKivo

#endif // NKKIVO_TREE_HPP
