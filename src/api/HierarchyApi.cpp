/*
 * Carries the C calls for walking and changing a tag's sub tags over to the tag object behind the
 * handle. A null tag is answered at once with null or 0, before any conversion or call. Handles
 * convert by a plain cast, so a null from the tree comes out as a null handle.
 */
#include "nkKivo.h"

#include "api/Boundary.h"
#include "api/Handles.h"
#include "tree/KivoTag.h"

using nkKivo::internal::CallGuarded;
using nkKivo::internal::FromHandle;
using nkKivo::internal::ToHandle;
using nkKivo::internal::ToInt;
using nkKivo::internal::ToPosition;

KivoTagHandle nkGetKivoTagParentTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return ToHandle(FromHandle(tag)->Parent());
}

int nkGetKivoTagSubTagCount(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    // A null tag also counts 0, so the count alone does not tell it from a tag without sub tags.
    return static_cast<int>(FromHandle(tag)->SubTagCount());
}

KivoTagHandle nkGetKivoTagSubTag(KivoTagHandle tag, int index, int detach) {
    if (tag == nullptr) {
        return nullptr;
    }
    // Any nonzero `detach` counts as true, 2 as much as 1.
    return ToHandle(FromHandle(tag)->GetSubTag(ToPosition(index), detach != 0));
}

KivoTagHandle nkAddKivoTagSubTag(KivoTagHandle tag, int index, KivoTagHandle subTag) {
    if (tag == nullptr) {
        return nullptr;
    }
    // Only `tag` is checked here: a null `subTag` stays null through the cast and reaches
    // AddSubTag as such.
    return CallGuarded<KivoTagHandle>(nullptr, [=] {
        return ToHandle(FromHandle(tag)->AddSubTag(ToPosition(index), FromHandle(subTag)));
    });
}

int nkDelKivoTagSubTag(KivoTagHandle tag, KivoTagHandle subTag) {
    if (tag == nullptr) {
        return 0;
    }
    return ToInt(FromHandle(tag)->DeleteSubTag(FromHandle(subTag)));
}

int nkClearKivoTagSubTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return 0;
    }
    FromHandle(tag)->ClearSubTags();
    // Answers 1 for every non-null tag, even one that had nothing to clear.
    return 1;
}

KivoTagHandle nkCloneKivoTag(KivoTagHandle tag) {
    if (tag == nullptr) {
        return nullptr;
    }
    return CallGuarded<KivoTagHandle>(nullptr,
                                      [tag] { return ToHandle(FromHandle(tag)->Clone()); });
}
