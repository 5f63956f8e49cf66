/*
 * Carries the C calls that make, destroy, name and fill a tag over to the tag object behind the
 * handle. Null handles are answered here, and calls that take in text run inside CallGuarded with
 * null or 0 as the fallback.
 */
#include "nkKivo.h"

#include "api/Boundary.h"
#include "api/Handles.h"
#include "tree/KivoTag.h"

namespace internal = nkKivo::internal;
using internal::CallGuarded;
using internal::FromHandle;
using internal::ToHandle;

KivoTagHandle nkCreateKivoTag(const char* name) {
    // The null test must come first, since the second one reads the first character.
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    return CallGuarded<KivoTagHandle>(nullptr,
                                      [name] { return ToHandle(internal::KivoTag::Create(name)); });
}

void nkDeleteKivoTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return;
    }
    internal::KivoTag::Destroy(FromHandle(tag));
}

const char* nkGetKivoTagName(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return FromHandle(tag)->Name();
}

int nkSetKivoTagName(KivoTagHandle tag, const char* name) {
    if (tag == nullptr) {
        return 0;
    }
    // A null `name` is passed on to SetName; the answer is 1 once that call returns.
    return CallGuarded(0, [tag, name] {
        FromHandle(tag)->SetName(name);
        return 1;
    });
}

const char* nkGetKivoTagValue(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return FromHandle(tag)->Value();
}

int nkSetKivoTagValue(KivoTagHandle tag, const char* value) {
    if (tag == nullptr) {
        return 0;
    }
    return CallGuarded(0, [tag, value] {
        FromHandle(tag)->SetValue(value);
        return 1;
    });
}
