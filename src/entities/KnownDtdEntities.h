#ifndef NKKIVO_ENTITIES_KNOWNDTDENTITIES_H
#define NKKIVO_ENTITIES_KNOWNDTDENTITIES_H

#include "entities/DtdEntityTables.h"

#include <string_view>

namespace nkKivo::internal {

// The entities a document may use without declaring them because the
// external DTD its DOCTYPE names, which the parser never reads, declares
// them: the well-known DTDs of generated/DtdEntityTables.cpp, found by their
// public identifier.
class KnownDtdEntities {
  public:
    // The entity set of the DTD with this public identifier (as expat hands
    // it over, white space normalised), or 0 for a DTD not in the table.
    static unsigned SetOf(std::string_view publicId);

    // The UTF-8 text `name` stands for in `set`, or null when that set has
    // no such entity (and always for set 0).
    static const char* Expand(unsigned set, std::string_view name);
};

} // namespace nkKivo::internal

#endif
