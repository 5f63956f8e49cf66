#ifndef NKKIVO_TREE_KIVOTAGATTRLIST_H
#define NKKIVO_TREE_KIVOTAGATTRLIST_H

#include "tree/KivoTagAttr.h"
#include "tree/TreeArray.h"
#include "tree/TreePages.h"

#include <cstddef>
#include <cstdint>

namespace nkKivo::internal {

// A tag's attributes in insertion order. Names are unique because Set
// replaces the value of a name already present; lookups are linear scans and
// take the first match. Every mutating operation either completes or, when an
// allocation throws, leaves the list exactly as it was.
class KivoTagAttrList {
  public:
    std::uint32_t Count() const { return attrs_.size(); }
    const char* NameAt(std::uint32_t position) const;
    const char* ValueAt(std::uint32_t position) const;
    const char* Find(const char* name) const;
    bool Set(const char* name, const char* value);
    bool Remove(const char* name);
    void Clear() { attrs_.Clear(); }

    // For the document builder, on an empty list: expat's attribute array
    // (name, value, ..., null), whose names it has already found unique, so
    // they are taken in document order without a scan each. Throws
    // std::bad_alloc, leaving part of the list: the builder then discards
    // the whole tag.
    void Build(const char* const* attributes, std::size_t count, TreePages& pages);
    // For a clone, on an empty list: a copy of `source` on `pages`. Throws
    // like Build.
    void CopyFrom(const KivoTagAttrList& source, TreePages& pages);

  private:
    // The position of the attribute called `name`, or Count() if none is.
    std::uint32_t PositionOf(const char* name) const;

    TreeArray<KivoTagAttr> attrs_;
};

} // namespace nkKivo::internal

#endif
