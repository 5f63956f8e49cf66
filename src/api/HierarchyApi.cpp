/*
 * Forwards the C calls on a tag's parent and sub-tags to KivoTag, giving a null handle the null
 * result. Adding and cloning run inside CallGuarded, so a failed allocation in them comes back as
 * null.
 */
#include "nkKivo.h"

#include "api/Boundary.h"
#include "tree/KivoTag.h"

KivoTagHandle nkGetKivoTagParentTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->Parent();
}

int nkGetKivoTagSubTagCount(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    return static_cast<int>(tag->SubTagCount());
}

KivoTagHandle nkGetKivoTagSubTag(KivoTagHandle tag, int index, int detach) {
    if (tag == nullptr) {
        return nullptr;
    }
    return tag->GetSubTag(ToPosition(index), detach != 0);
}

KivoTagHandle nkAddKivoTagSubTag(KivoTagHandle tag, int index, KivoTagHandle subTag) {
    if (tag == nullptr) {
        return nullptr;
    }
    // A negative index arrives as a very large position: -1 becomes 4294967295. A null subTag is
    // passed on as it is, so AddSubTag decides what it means.
    return CallGuarded<KivoTag*>(nullptr,
                                 [=] { return tag->AddSubTag(ToPosition(index), subTag); });
}

int nkDelKivoTagSubTag(KivoTagHandle tag, KivoTagHandle subTag) {
    if (tag == nullptr) {
        return 0;
    }
    return ToInt(tag->DeleteSubTag(subTag));
}

int nkClearKivoTagSubTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    tag->ClearSubTags();
    // Gives 1 even when there was no sub-tag to clear.
    return 1;
}

KivoTagHandle nkCloneKivoTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return CallGuarded<KivoTag*>(nullptr, [tag] { return tag->Clone(); });
}
