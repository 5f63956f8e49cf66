#ifndef NKKIVO_TREE_KIVOTAG_H
#define NKKIVO_TREE_KIVOTAG_H

#include "tree/KivoTagAttrList.h"
#include "tree/TagString.h"
#include "tree/TreeArray.h"
#include "tree/TreePages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace nkKivo::internal {

// One element of a tree: name, value (its own text), attributes, owned sub
// tags in order, and a non-owning link to the parent.
//
// Invariants kept by every operation:
//   1. A tag stands in the subTags_ of at most one tag, exactly when Parent()
//      is non-null, and Parent() is that tag.
//   2. A tag occurs at most once in any subTags_.
//   3. No tag is its own ancestor.
//
// Destruction and cloning walk the tree with loops, never with recursion whose
// depth follows the tree, so any depth works on a small stack. Every mutating
// operation either completes or, when an allocation throws, leaves every tree
// exactly as it was.
//
// Aligned to 8 everywhere, so that a bare block on a page leaves the next one
// aligned.
class alignas(8) KivoTag {
  public:
    // A tag alone on the heap, for what a host makes itself. Throws
    // std::bad_alloc.
    static KivoTag* Create(const char* name);
    // For the document builder: a tag on `pages`, the name's bytes too.
    // Inline: a parse makes one per element.
    static KivoTag* Create(const char* name, std::size_t length, TreePages& pages) {
        void* const memory = pages.AllocateBare(sizeof(KivoTag));
        try {
            return new (memory) KivoTag(name, length, pages);
        } catch (...) {
            TreePages::ReleaseBare(memory, sizeof(KivoTag));
            throw;
        }
    }
    // Destroys a top tag and its whole subtree and gives its storage back,
    // wherever it came from. Deleting a tag that still stands under a parent
    // would leave the parent pointing at freed memory: Destroy detaches
    // first.
    static void Delete(KivoTag* tag) noexcept;
    struct Deleter {
        void operator()(KivoTag* tag) const noexcept { Delete(tag); }
    };
    using Owner = std::unique_ptr<KivoTag, Deleter>;

    KivoTag(const KivoTag&) = delete;
    KivoTag& operator=(const KivoTag&) = delete;
    KivoTag(KivoTag&&) = delete;
    KivoTag& operator=(KivoTag&&) = delete;
    // A tag is made and given back only through Create and Delete, which
    // know where it lives.
    static void operator delete(void*) = delete;

    const char* Name() const { return name_.c_str(); }
    void SetName(const char* name);
    const char* Value() const { return value_.c_str(); }
    void SetValue(const char* value);
    // For the document builder, on a tag whose value is empty: the value's
    // bytes go on `pages`.
    void AssignValue(const char* bytes, std::size_t length, TreePages& pages);

    KivoTagAttrList& Attrs() { return attrs_; }
    const KivoTagAttrList& Attrs() const { return attrs_; }

    std::uint32_t SubTagCount() const { return subTags_.size(); }
    KivoTag* Parent() const {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the link holds a tag's address
        return reinterpret_cast<KivoTag*>(parentLink_ & ~kOnPages);
    }
    KivoTag* GetSubTag(std::uint32_t position, bool detach);
    KivoTag* AddSubTag(std::uint32_t position, KivoTag* tag);
    bool DetachSubTag(KivoTag* tag);
    bool DeleteSubTag(KivoTag* tag);
    void ClearSubTags();
    KivoTag* Clone() const;

    // For the document builder: gives this tag, which has no sub tags yet,
    // its whole list at once in one exactly sized array on `pages`. Each
    // given tag is a top tag outside this tag's ancestry; this tag owns them
    // afterwards. If the array cannot be allocated, this throws and nothing
    // changes.
    void AdoptNewSubTags(KivoTag* const* tags, std::size_t count, TreePages& pages);

    // Removes this tag from its parent, if any, then destroys it and its
    // whole subtree.
    static void Destroy(KivoTag* tag);

  private:
    explicit KivoTag(const char* name);
    KivoTag(const char* name, std::size_t length, TreePages& pages)
        : name_(name, length, &pages), parentLink_(kOnPages) {}
    // For a clone: the source's name, value and attributes, on `pages`;
    // no parent and no sub tags.
    KivoTag(const KivoTag& source, TreePages& pages);
    // Only for a top tag without sub tags, through DeleteLeaf.
    ~KivoTag();
    static void DeleteLeaf(KivoTag* tag) noexcept;

    static KivoTag* CreateCopy(const KivoTag& source, TreePages& pages);
    void SetParent(KivoTag* parent) {
        parentLink_ = reinterpret_cast<std::uintptr_t>(parent) | (parentLink_ & kOnPages);
    }
    bool IsAncestorOrSelf(const KivoTag* tag) const;
    std::uint32_t PositionOf(const KivoTag* tag) const;
    KivoTag* CopyNodeUnder(KivoTag* parent, TreePages& pages) const;
    // For a clone, on the copy of `source`: copies the sub tags of `source`
    // it does not have yet, in order, and stops after the first that has
    // sub tags of its own, which it returns; null once all are copied.
    const KivoTag* CopySubTagsUntilInner(const KivoTag& source, TreePages& pages);

    TagString value_;
    TagString name_;
    KivoTagAttrList attrs_;
    TreeArray<KivoTag*> subTags_;
    // The parent's address, and in the lowest bit, which a tag's alignment
    // leaves free, whether this tag is a bare block on pages: a tag is the
    // one block of every element, and that bit is what lets it go without
    // a header.
    static constexpr std::uintptr_t kOnPages = 1;
    std::uintptr_t parentLink_ = 0;
};

static_assert(alignof(KivoTag) <= 8, "a block on a page is aligned to 8");
static_assert(alignof(KivoTag) > 1, "the lowest bit of a tag's address is free");
static_assert(sizeof(KivoTag) % 8 == 0, "a bare block keeps the next one aligned");
static_assert(sizeof(void*) != 8 || sizeof(KivoTag) == 40,
              "a tag is meant to take 40 bytes, with its list entry 48 per element");

} // namespace nkKivo::internal

#endif
