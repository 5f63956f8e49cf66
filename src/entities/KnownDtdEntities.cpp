/*
 * Turns a public identifier into a bit mask, which then filters a single entity table searched by
 * name.
 */
#include "entities/KnownDtdEntities.h"

#include <algorithm>

namespace nkKivo::internal {

unsigned KnownDtdEntities::SetOf(std::string_view publicId) {
    const KnownDtdList list = KnownDtds();
    const KnownDtd* const end = list.dtds + list.count;
    const KnownDtd* const found = std::find_if(
        list.dtds, end, [publicId](const KnownDtd& dtd) { return publicId == dtd.publicId; });
    return found == end ? 0U : found->set;
}

const char* KnownDtdEntities::Expand(unsigned set, std::string_view name) {
    if (set == 0) {
        return nullptr;
    }
    const DtdEntityList list = DtdEntities();
    const DtdEntity* const end = list.entities + list.count;
    // Binary search, so rows must be sorted by name in byte order or names go missing.
    const DtdEntity* const found = std::lower_bound(
        list.entities, end, name, [](const DtdEntity& entity, std::string_view key) {
            return std::string_view(entity.name) < key;
        });
    // Only the first row of a name is tested: with sets 6, set 2 matches and set 1 gives null.
    if (found == end || name != found->name || (found->sets & set) == 0) {
        return nullptr;
    }
    return found->text;
}

} // namespace nkKivo::internal
