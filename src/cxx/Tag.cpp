/*
 * Wraps the C tree calls for Tag and Tree. Text goes over as NUL-terminated copies: the setters
 * throw on an inner NUL, whereas attribute lookup and removal treat such a name as absent. insert
 * and adopt both go through AddSubTag, which turns a null answer into the reason whyAddRefused
 * finds; they differ in ownership, insert taking over a whole Tree and adopt moving a tag that
 * already has a parent.
 */
#include <nkKivo/tree.hpp>

namespace nkKivo {

namespace {

bool IsNamed(Tag tag, std::string_view name) noexcept {
    return tag.name() == name;
}

void FailIfNull(KivoTagHandle tag, const char* operation) {
    if (tag == nullptr) {
        detail::Fail(detail::Failure::BadArgument,
                     (std::string(operation) + " through a null Tag").c_str());
    }
}

// A NUL-terminated copy for the C interface, refusing text it would cut short.
std::string CString(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos) {
        detail::Fail(detail::Failure::BadArgument,
                     (std::string(what) + " contains a NUL byte").c_str());
    }
    return std::string(text);
}

// The C setters answer 0 for a live tag only when memory ran short.
void Succeed(int answer) {
    if (answer == 0) {
        detail::Fail(detail::Failure::NoMemory, "out of memory");
    }
}

// Puts `subTag` under `tag` at `index`; a refusal throws what it was.
KivoTagHandle AddSubTag(Tag tag, std::size_t index, Tag subTag) {
    FailIfNull(tag.handle(), "adding a sub tag");
    if (!subTag) {
        detail::Fail(detail::Failure::BadArgument, "adding a null tag as a sub tag");
    }
    KivoTagHandle const added =
        nkAddKivoTagSubTag(tag.handle(), detail::CIndex(index), subTag.handle());
    if (added == nullptr) {
        // The C call answers just null, so the reason is worked out from the two tags. Both are
        // known not to be null here, which leaves a cycle or memory.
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
    // The temporary copy lives until the end of the full expression, so its c_str() stays valid
    // throughout the call.
    root_ = Tag(nkCreateKivoTag(CString(name, "a tag name").c_str()));
    if (!root_) {
        detail::Fail(detail::Failure::NoMemory, "out of memory");
    }
}

void Tag::setName(std::string_view name) const {
    FailIfNull(tag_, "setName");
    Succeed(nkSetKivoTagName(tag_, CString(name, "a tag name").c_str()));
}

void Tag::setValue(std::string_view value) const {
    FailIfNull(tag_, "setValue");
    Succeed(nkSetKivoTagValue(tag_, CString(value, "a tag value").c_str()));
}

std::optional<std::string_view> Tag::attr(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos) {
        return std::nullopt; // no stored name holds a NUL
    }
    const char* const value = nkGetKivoTagAttr(tag_, std::string(name).c_str());
    // The view points at the C string itself, not at a copy, and is good only as long as that
    // string is.
    return value == nullptr ? std::nullopt : std::optional<std::string_view>(value);
}

void Tag::setAttr(std::string_view name, std::string_view value) const {
    FailIfNull(tag_, "setAttr");
    // Both texts are checked before the C call runs, so a NUL in either throws with the attribute
    // untouched.
    const std::string cName = CString(name, "an attribute name");
    Succeed(nkSetKivoTagAttr(tag_, cName.c_str(), CString(value, "an attribute value").c_str()));
}

bool Tag::removeAttr(std::string_view name) const {
    // Without this test the name "id\0x" would reach the C call as "id" and delete the wrong
    // attribute.
    return name.find('\0') == std::string_view::npos &&
           nkDelKivoTagAttr(tag_, std::string(name).c_str()) != 0;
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
    // Climbs from `other` to its top, so the cost is the depth of `other`, not the size of the
    // tree. The climb starts at `other` itself: a tag contains itself, and a null `other` is in
    // nothing.
    for (KivoTagHandle at = other.tag_; at != nullptr; at = nkGetKivoTagParentTag(at)) {
        if (at == tag_) {
            return true;
        }
    }
    return false;
}

Tag Tag::insert(std::size_t index, Tree&& subTree) const {
    // AddSubTag throws on a refusal, before the release below, so the Tree still owns its root
    // then.
    const Tag added(AddSubTag(*this, index, subTree.root()));
    subTree.release(); // now owned by this tag
    return added;
}

Tag Tag::adopt(std::size_t index, Tag subTag) const {
    // A null tag skips this test and is refused by AddSubTag with its own message.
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
    // A null tag has already returned an empty Tree, so an empty copy here can mean a failure.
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
    // Meaningful only after a refused add: for a pair that could be added it also answers
    // OutOfMemory. With b under a, adding a to b gives UnderItself, since a contains b.
    return subTag.contains(tag) ? AddRefusal::UnderItself : AddRefusal::OutOfMemory;
}

const char* describe(AddRefusal refusal) noexcept {
    switch (refusal) {
    case AddRefusal::NullTag:
        return "a null tag cannot be moved, nor take a sub tag";
    case AddRefusal::UnderItself:
        return "a tag cannot go under itself or its own descendant";
    case AddRefusal::OutOfMemory:
        // Leaves for the last return, which also answers for a value outside the enumeration.
        break;
    }
    return "out of memory";
}

Tag searchFirst(Tag top, std::string_view name) {
    // The lambda selects the overload taking a predicate, so this does not call itself.
    return searchFirst(top, [name](Tag tag) { return IsNamed(tag, name); });
}

std::vector<Tag> searchAll(Tag top, std::string_view name) {
    return searchAll(top, [name](Tag tag) { return IsNamed(tag, name); });
}

} // namespace nkKivo
