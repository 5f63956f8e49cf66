#include <nkKivo/tree.hpp>

namespace nkKivo {

namespace {

bool IsNamed(Tag tag, std::string_view name) noexcept {
    return tag.name() == name;
}

// Puts `subTag` under `tag` at `index`; a refusal throws what it was.
KivoTagHandle AddSubTag(Tag tag, std::size_t index, Tag subTag) {
    detail::FailIfNull(tag.handle(), "adding a sub tag");
    if (!subTag) {
        detail::Fail(detail::Failure::BadArgument, "adding a null tag as a sub tag");
    }
    KivoTagHandle const added =
        nkAddKivoTagSubTag(tag.handle(), detail::CIndex(index), subTag.handle());
    if (added == nullptr) {
        const AddRefusal refusal = whyAddRefused(tag, subTag);
        detail::Fail(refusal == AddRefusal::OutOfMemory ? detail::Failure::NoMemory
                                                        : detail::Failure::BadArgument,
                     describe(refusal));
    }
    return added;
}

} // namespace

Tree::Tree(std::string_view name) {
    if (name.empty()) {
        detail::Fail(detail::Failure::BadArgument, "a tag needs a name");
    }
    root_ = Tag(nkCreateKivoTag(detail::CString(name, "a tag name").c_str()));
    if (!root_) {
        detail::Fail(detail::Failure::NoMemory, "out of memory");
    }
}

Tag Tag::find(std::string_view name) const noexcept {
    for (const Tag tag : subTags()) {
        if (IsNamed(tag, name)) {
            return tag;
        }
    }
    return Tag();
}

std::vector<Tag> Tag::findAll(std::string_view name) const {
    std::vector<Tag> found;
    for (const Tag tag : subTags()) {
        if (IsNamed(tag, name)) {
            found.push_back(tag);
        }
    }
    return found;
}

bool Tag::contains(Tag other) const noexcept {
    if (tag_ == nullptr) {
        return false;
    }
    for (KivoTagHandle at = other.tag_; at != nullptr; at = nkGetKivoTagParentTag(at)) {
        if (at == tag_) {
            return true;
        }
    }
    return false;
}

Tag Tag::insert(std::size_t index, Tree&& subTree) const {
    const Tag added(AddSubTag(*this, index, subTree.root()));
    subTree.release(); // now owned by this tag
    return added;
}

Tag Tag::adopt(std::size_t index, Tag subTag) const {
    if (subTag && !subTag.parent()) {
        detail::Fail(detail::Failure::BadArgument,
                     "a top tag belongs to its Tree: insert the Tree instead");
    }
    return Tag(AddSubTag(*this, index, subTag));
}

Tree Tag::clone() const {
    if (tag_ == nullptr) {
        return Tree();
    }
    Tree copy = Tree::own(nkCloneKivoTag(tag_));
    if (!copy) {
        detail::Fail(detail::Failure::NoMemory, "out of memory");
    }
    return copy;
}

AddRefusal whyAddRefused(Tag tag, Tag subTag) noexcept {
    if (!tag || !subTag) {
        return AddRefusal::NullTag;
    }
    return subTag.contains(tag) ? AddRefusal::UnderItself : AddRefusal::OutOfMemory;
}

const char* describe(AddRefusal refusal) noexcept {
    switch (refusal) {
    case AddRefusal::NullTag:
        return "a null tag cannot be moved, nor take a sub tag";
    case AddRefusal::UnderItself:
        return "a tag cannot go under itself or its own descendant";
    case AddRefusal::OutOfMemory:
        break;
    }
    return "out of memory";
}

Tag searchFirst(Tag top, std::string_view name) {
    return searchFirst(top, [name](Tag tag) { return IsNamed(tag, name); });
}

std::vector<Tag> searchAll(Tag top, std::string_view name) {
    return searchAll(top, [name](Tag tag) { return IsNamed(tag, name); });
}

} // namespace nkKivo
