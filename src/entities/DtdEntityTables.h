#ifndef NKKIVO_ENTITIES_DTDENTITYTABLES_H
#define NKKIVO_ENTITIES_DTDENTITYTABLES_H

#include <cstddef>

namespace nkKivo::internal {

// The entities of the well-known external DTDs, as
// src/entities/generate_entities.py writes them from Python's html.entities.
// Constant data, read by parsers on any number of threads at once.

// One entity: its name, the UTF-8 text it stands for, and the sets (a bit
// each) whose DTDs declare it.
struct DtdEntity {
    const char* name;
    const char* text;
    unsigned sets;
};

// A DTD by the public identifier a DOCTYPE names it by, and its entity set.
struct KnownDtd {
    const char* publicId;
    unsigned set;
};

struct DtdEntityList {
    const DtdEntity* entities; // sorted by name, bytewise
    std::size_t count;
};

struct KnownDtdList {
    const KnownDtd* dtds;
    std::size_t count;
};

DtdEntityList DtdEntities();
KnownDtdList KnownDtds();

} // namespace nkKivo::internal

#endif
