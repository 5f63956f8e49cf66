/*
 * Answers the C attribute calls by turning the handle into a tag and forwarding to its attribute
 * list. A null handle is answered here, with 0 or a null pointer, before the tag is touched.
 */
#include "nkKivo.h"

#include "api/Boundary.h"
#include "api/Handles.h"
#include "tree/KivoTag.h"

using nkKivo::internal::CallGuarded;
using nkKivo::internal::FromHandle;
using nkKivo::internal::ToInt;
using nkKivo::internal::ToPosition;

int nkGetKivoTagAttrCount(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    return static_cast<int>(FromHandle(tag)->Attrs().Count());
}

const char* nkGetKivoTagAttrName(KivoTagHandle tag, int index) {
    if (tag == nullptr) {
        return nullptr;
    }
    // A negative index needs no test of its own: -1 becomes 4294967295, which is past the end like
    // an index that is too large.
    return FromHandle(tag)->Attrs().NameAt(ToPosition(index));
}

const char* nkGetKivoTagAttrValue(KivoTagHandle tag, int index) {
    if (tag == nullptr) {
        return nullptr;
    }
    return FromHandle(tag)->Attrs().ValueAt(ToPosition(index));
}

const char* nkGetKivoTagAttr(KivoTagHandle tag, const char* name) {
    if (tag == nullptr) {
        return nullptr;
    }
    return FromHandle(tag)->Attrs().Find(name);
}

int nkSetKivoTagAttr(KivoTagHandle tag, const char* name, const char* value) {
    if (tag == nullptr) {
        return 0;
    }
    // An exception thrown while setting must not reach a C caller, so it comes back as 0.
    return CallGuarded(
        0, [tag, name, value] { return ToInt(FromHandle(tag)->Attrs().Set(name, value)); });
}

int nkDelKivoTagAttr(KivoTagHandle tag, const char* name) {
    if (tag == nullptr) {
        return 0;
    }
    return ToInt(FromHandle(tag)->Attrs().Remove(name));
}

int nkClearKivoTagAttr(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    FromHandle(tag)->Attrs().Clear();
    return 1;
}
