#include "tree/KivoTag.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace nkKivo::internal {

KivoTag::KivoTag(const char* name) : name_(name == nullptr ? "" : name) {}

KivoTag::KivoTag(const KivoTag& source, TreePages& pages)
    : value_(source.value_, &pages), name_(source.name_, &pages), parentLink_(kOnPages) {
    attrs_.CopyFrom(source.attrs_, pages);
}

KivoTag* KivoTag::Create(const char* name) {
    void* const memory = TreePages::AllocateAlone(sizeof(KivoTag));
    try {
        return new (memory) KivoTag(name);
    } catch (...) {
        TreePages::Release(memory);
        throw;
    }
}

KivoTag* KivoTag::CreateCopy(const KivoTag& source, TreePages& pages) {
    void* const memory = pages.AllocateBare(sizeof(KivoTag));
    try {
        return new (memory) KivoTag(source, pages);
    } catch (...) {
        TreePages::ReleaseBare(memory, sizeof(KivoTag));
        throw;
    }
}

void KivoTag::Delete(KivoTag* tag) noexcept {
    // Most tags of a tree are leaves, each destroyed by the walk below.
    if (!tag->subTags_.empty()) {
        tag->ClearSubTags();
    }
    DeleteLeaf(tag);
}

void KivoTag::DeleteLeaf(KivoTag* tag) noexcept {
    const bool onPages = (tag->parentLink_ & kOnPages) != 0;
    tag->~KivoTag();
    if (onPages) {
        TreePages::ReleaseBare(tag, sizeof(KivoTag));
    } else {
        TreePages::Release(tag);
    }
}

KivoTag::~KivoTag() {
    assert(Parent() == nullptr && "a tag under a parent is destroyed with Destroy");
    assert(subTags_.empty() && "sub tags are destroyed by Delete's walk");
}

void KivoTag::SetName(const char* name) {
    // Copy, then swap: if the copy cannot be allocated the old name stays.
    TagString copy(name == nullptr ? "" : name);
    name_.swap(copy);
}

void KivoTag::SetValue(const char* value) {
    TagString copy(value == nullptr ? "" : value);
    value_.swap(copy);
}

void KivoTag::AssignValue(const char* bytes, std::size_t length, TreePages& pages) {
    assert(value_.empty());
    value_.Fill(bytes, length, &pages);
}

KivoTag* KivoTag::GetSubTag(std::uint32_t position, bool detach) {
    if (position >= SubTagCount()) {
        return nullptr;
    }
    KivoTag* const child = subTags_[position];
    if (detach) {
        subTags_.Erase(position);
        child->SetParent(nullptr);
    }
    return child;
}

KivoTag* KivoTag::AddSubTag(std::uint32_t position, KivoTag* tag) {
    position = std::min(position, SubTagCount());
    if (tag == nullptr) {
        return nullptr;
    }
    // By invariant 1 the parent link answers "already one of my sub tags"
    // without scanning them.
    if (tag->Parent() == this) {
        return tag;
    }
    if (IsAncestorOrSelf(tag)) {
        return nullptr;
    }
    // Grow first: the only step that can fail comes before anything changes,
    // so a failed allocation leaves both the old and the new parent intact.
    subTags_.ReserveOneMore();
    if (tag->Parent() != nullptr) {
        tag->Parent()->DetachSubTag(tag);
    }
    subTags_.Insert(position, tag);
    tag->SetParent(this);
    return tag;
}

void KivoTag::AdoptNewSubTags(KivoTag* const* tags, std::size_t count, TreePages& pages) {
    assert(subTags_.empty());
    subTags_.ReserveExactly(static_cast<std::uint32_t>(count), &pages);
    for (std::size_t i = 0; i < count; ++i) {
        subTags_.EmplaceBack(tags[i]);
        tags[i]->SetParent(this);
    }
}

bool KivoTag::IsAncestorOrSelf(const KivoTag* tag) const {
    // A tag without sub tags is nobody's ancestor; only identity is left.
    if (tag->subTags_.empty()) {
        return tag == this;
    }
    for (const KivoTag* walk = this; walk != nullptr; walk = walk->Parent()) {
        if (walk == tag) {
            return true;
        }
    }
    return false;
}

std::uint32_t KivoTag::PositionOf(const KivoTag* tag) const {
    const auto found = std::find(subTags_.begin(), subTags_.end(), tag);
    return static_cast<std::uint32_t>(found - subTags_.begin());
}

bool KivoTag::DetachSubTag(KivoTag* tag) {
    const std::uint32_t position = PositionOf(tag);
    if (tag == nullptr || position == SubTagCount()) {
        return false;
    }
    subTags_.Erase(position);
    tag->SetParent(nullptr);
    return true;
}

bool KivoTag::DeleteSubTag(KivoTag* tag) {
    if (!DetachSubTag(tag)) {
        return false;
    }
    Delete(tag);
    return true;
}

void KivoTag::ClearSubTags() {
    // Post-order walk that uses only the tree's own links: go down through the
    // last entry of each list and destroy leaves on the way back up. Reversing
    // a list on entry makes its first child the last entry, so children die
    // first to last. No allocation and no recursion, so this is safe in a
    // destructor and for any depth.
    std::reverse(subTags_.begin(), subTags_.end());
    KivoTag* current = this;
    for (;;) {
        if (!current->subTags_.empty()) {
            KivoTag* const child = current->subTags_.back();
            std::reverse(child->subTags_.begin(), child->subTags_.end());
            current = child;
            continue;
        }
        if (current == this) {
            return;
        }
        KivoTag* const parent = current->Parent();
        parent->subTags_.PopBack();
        current->SetParent(nullptr);
        DeleteLeaf(current);
        current = parent;
    }
}

KivoTag* KivoTag::CopyNodeUnder(KivoTag* parent, TreePages& pages) const {
    Owner copy(CreateCopy(*this, pages));
    copy->subTags_.ReserveExactly(SubTagCount(), &pages);
    if (parent != nullptr) {
        // The parent's list was sized for all its sub tags.
        parent->subTags_.EmplaceBack(copy.get());
        copy->SetParent(parent);
    }
    return copy.release();
}

const KivoTag* KivoTag::CopySubTagsUntilInner(const KivoTag& source, TreePages& pages) {
    // The source does not change while its copy grows, so its list and count
    // are read once.
    const std::uint32_t count = source.SubTagCount();
    const KivoTag* const* const items = source.subTags_.begin();
    for (std::uint32_t position = SubTagCount(); position < count; ++position) {
        const KivoTag* const child = items[position];
        child->CopyNodeUnder(this, pages);
        if (!child->subTags_.empty()) {
            return child;
        }
    }
    return nullptr;
}

KivoTag* KivoTag::Clone() const {
    // A copy is built like a parsed tree, its tags on pages of its own.
    TreePages pages;
    // Until it is returned, the partial copy belongs to `top`: if any
    // allocation throws, unwinding destroys all of it.
    Owner top(CopyNodeUnder(nullptr, pages));
    // A walk in document order, which is the order a parse laid the source
    // out in memory, so the source is read ahead of use rather than chased
    // from tag to tag, and the copy comes out laid out the same way. Leaves
    // are copied where they stand; the walk enters only tags with sub tags
    // of their own. The copy itself keeps the walk's place: the next sub tag
    // of `source` to copy is the one at the count its copy already has, and
    // both go back up through their parent links. No stack, however deep the
    // tree.
    const KivoTag* source = this;
    KivoTag* copy = top.get();
    for (;;) {
        if (const KivoTag* const inner = copy->CopySubTagsUntilInner(*source, pages)) {
            source = inner;
            copy = copy->subTags_.back();
            continue;
        }
        if (source == this) {
            return top.release();
        }
        source = source->Parent();
        copy = copy->Parent();
    }
}

void KivoTag::Destroy(KivoTag* tag) {
    if (tag->Parent() != nullptr) {
        tag->Parent()->DetachSubTag(tag);
    }
    Delete(tag);
}

} // namespace nkKivo::internal
