/*
 * Forwards the C attribute calls to the attributes a tag holds, giving a null tag the null result
 * and turning the tree's bools into 1 or 0.
 */
#include "nkKivo.h"

#include "api/Boundary.h"
#include "tree/KivoTag.h"

int nkGetKivoTagAttrCount(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    return static_cast<int>(tag->Attrs().Count());
}

const char* nkGetKivoTagAttrName(KivoTagHandle tag, int index) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->Attrs().NameAt(ToPosition(index));
}

const char* nkGetKivoTagAttrValue(KivoTagHandle tag, int index) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->Attrs().ValueAt(ToPosition(index));
}

const char* nkGetKivoTagAttr(KivoTagHandle tag, const char* name) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->Attrs().Find(name);
}

int nkSetKivoTagAttr(KivoTagHandle tag, const char* name, const char* value) {
    if (tag == nullptr) {
        return 0;
    }
    // Set alone runs inside the guard here, so a std::bad_alloc thrown while it stores the text
    // reaches the host as 0.
    return CallGuarded(0, [tag, name, value] { return ToInt(tag->Attrs().Set(name, value)); });
}

int nkDelKivoTagAttr(KivoTagHandle tag, const char* name) {
    if (tag == nullptr) {
        return 0;
    }
    return ToInt(tag->Attrs().Remove(name));
}

int nkClearKivoTagAttr(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    tag->Attrs().Clear();
    // Clearing a tag that had no attributes also gives 1, so 0 means a null tag and nothing else.
    return 1;
}
