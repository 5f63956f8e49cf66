#ifndef NKKIVO_TREE_KIVOTAGATTR_H
#define NKKIVO_TREE_KIVOTAGATTR_H

#include "tree/AttrString.h"

#include "tree/TreePages.h"

#include <cstddef>
#include <utility>

namespace nkKivo::internal {

// One attribute of a tag: a name/value pair of byte strings. Built in place
// in its list: if the value cannot be allocated, the name is given back.
struct KivoTagAttr {
    KivoTagAttr(AttrString&& nameTaken, AttrString&& valueTaken) noexcept
        : name(std::move(nameTaken)), value(std::move(valueTaken)) {}
    KivoTagAttr(const char* nameBytes, std::size_t nameLength, const char* valueBytes,
                std::size_t valueLength, TreePages* pages)
        : name(nameBytes, nameLength, pages), value(valueBytes, valueLength, pages) {}
    KivoTagAttr(const KivoTagAttr& source, TreePages* pages)
        : name(source.name, pages), value(source.value, pages) {}

    AttrString name;
    AttrString value;
};

} // namespace nkKivo::internal

#endif
