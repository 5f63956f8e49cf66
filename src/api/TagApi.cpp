/*
 * Creates, destroys, names and fills single tags for the C interface, answering null handles
 * before the tree is touched.
 */
#include "nkKivo.h"

#include "api/Boundary.h"
#include "tree/KivoTag.h"

KivoTagHandle nkCreateKivoTag(const char* name) {
    // The null test has to come first, since name[0] reads through the pointer.
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    return CallGuarded<KivoTag*>(nullptr, [name] { return KivoTag::Create(name); });
}

void nkDeleteKivoTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return;
    }
    KivoTag::Destroy(tag);
}

const char* nkGetKivoTagName(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->Name();
}

int nkSetKivoTagName(KivoTagHandle tag, const char* name) {
    if (tag == nullptr) {
        return 0;
    }
    // The name is passed on as given, null or empty included, so SetName decides what those mean;
    // 1 says that it did not throw.
    return CallGuarded(0, [tag, name] {
        tag->SetName(name);
        return 1;
    });
}

const char* nkGetKivoTagValue(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->Value();
}

int nkSetKivoTagValue(KivoTagHandle tag, const char* value) {
    if (tag == nullptr) {
        return 0;
    }
    return CallGuarded(0, [tag, value] {
        tag->SetValue(value);
        return 1;
    });
}
