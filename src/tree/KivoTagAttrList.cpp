/*
 * Keeps a tag's attributes as a flat array searched by name. Find, Set and Remove all go through
 * PositionOf, where a result equal to Count() means the name is absent. Build and CopyFrom skip
 * that search and append entries straight into an array reserved for the whole count.
 */
#include "tree/KivoTagAttrList.h"

#include "tree/ShortCopy.h"

#include <cstring>
#include <utility>

namespace nkKivo::internal {

namespace {

bool SameName(const KivoTagAttr& attr, const char* name, std::size_t length) {
    // Sizes are compared first, so memcmp never reads past the shorter string: "id" against "idx"
    // stops at 2 != 3.
    return attr.name.size() == length && std::memcmp(attr.name.data(), name, length) == 0;
}

} // namespace

std::uint32_t KivoTagAttrList::PositionOf(const char* name) const {
    // Most tags of a large document have no attributes: they answer without
    // measuring the name.
    if (Count() == 0) {
        // Zero equals Count() here, so callers still read it as absent.
        return 0;
    }
    const std::size_t length = std::strlen(name);
    std::uint32_t position = 0;
    while (position < Count() && !SameName(attrs_[position], name, length)) {
        ++position;
    }
    return position;
}

const char* KivoTagAttrList::NameAt(std::uint32_t position) const {
    return position < Count() ? attrs_[position].name.c_str() : nullptr;
}

// A value of up to 11 bytes lies inside the entry itself, so the returned pointer must not be used
// once Set has replaced that value.
const char* KivoTagAttrList::ValueAt(std::uint32_t position) const {
    return position < Count() ? attrs_[position].value.c_str() : nullptr;
}

const char* KivoTagAttrList::Find(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    // An absent name needs no check of its own: its position is Count(), which ValueAt answers
    // with null.
    return ValueAt(PositionOf(name));
}

bool KivoTagAttrList::Set(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) {
        return false;
    }
    // Copies first, then the change: a failed allocation leaves the list.
    AttrString valueCopy(value);
    const std::uint32_t position = PositionOf(name);
    if (position < Count()) {
        // The entry keeps its position, and the old value leaves with valueCopy on return.
        attrs_[position].value.swap(valueCopy);
        return true;
    }
    AttrString nameCopy(name);
    // Growing is the last step that can throw; the strings are then moved in by noexcept
    // constructors.
    attrs_.ReserveOneMore();
    attrs_.EmplaceBack(std::move(nameCopy), std::move(valueCopy));
    return true;
}

bool KivoTagAttrList::Remove(const char* name) {
    if (name == nullptr) {
        return false;
    }
    const std::uint32_t position = PositionOf(name);
    if (position == Count()) {
        return false;
    }
    attrs_.Erase(position);
    return true;
}

void KivoTagAttrList::Build(const char* const* attributes, std::size_t count, TreePages& pages) {
    attrs_.ReserveExactly(static_cast<std::uint32_t>(count), &pages);
    // `count` is the number of pairs, not of pointers: with count 2 the loop reads indexes 0 to 3.
    for (std::size_t i = 0; i < count; ++i) {
        const char* const name = attributes[2 * i];
        const char* const value = attributes[2 * i + 1];
        attrs_.EmplaceBack(name, TerminatedLength(name), value, TerminatedLength(value), &pages);
    }
}

void KivoTagAttrList::CopyFrom(const KivoTagAttrList& source, TreePages& pages) {
    attrs_.ReserveExactly(source.Count(), &pages);
    for (const KivoTagAttr& attr : source.attrs_) {
        attrs_.EmplaceBack(attr, &pages);
    }
}

} // namespace nkKivo::internal
