/*
 * Puts a C interface over KivoCheck, TagPlaces and FileStamp, answering null arguments itself and
 * running calls that may throw inside CallGuarded. A host creates a check, feeds it pieces in
 * order, then reads the refusal or takes the results. The tree has to be taken before its places,
 * because TakePlaces gives null until TakeTree has returned a tree.
 */
#include "nkKivoCheck.h"

#include "api/Boundary.h"
#include "check/FileStamp.h"
#include "check/KivoCheck.h"

#include <cstddef>
#include <utility>

KivoCheckHandle nkCreateKivoCheck(void) {
    return CallGuarded<KivoCheck*>(nullptr, [] { return new KivoCheck(); });
}

KivoCheckHandle nkCreateKivoPlacingCheck(void) {
    return CallGuarded<KivoCheck*>(
        nullptr, [] { return new KivoCheck(KivoCheck::Purpose::BuildWithPlaces); });
}

KivoCheckHandle nkCreateKivoRecordCheck(int depth, const char* name) {
    // Tested before the cast below, which would turn -1 into the largest std::size_t, a depth like
    // any other to the rule.
    if (depth < 0) {
        return nullptr;
    }
    return CallGuarded<KivoCheck*>(nullptr, [depth, name] {
        KivoParser::RecordRule rule;
        rule.depth = static_cast<std::size_t>(depth);
        rule.name = name != nullptr ? name : "";
        return new KivoCheck(KivoCheck::Purpose::SplitRecords, std::move(rule));
    });
}

KivoTag* nkTakeKivoCheckRecord(KivoCheckHandle check) {
    return check == nullptr ? nullptr : check->TakeRecord();
}

void nkDeleteKivoCheck(KivoCheckHandle check) {
    // Deleting null does nothing, so no test is needed. Places already taken outlive the check,
    // since TakePlaces has released them from it.
    delete check;
}

int nkCheckKivoBuffer(KivoCheckHandle check, const char* buffer, int length, int isFinal) {
    // Such a call never reaches the parser, so the check keeps its state and can still be fed the
    // next piece.
    if (check == nullptr || buffer == nullptr || length < 0) {
        return 0;
    }
    return CallGuarded(0, [=] { return ToInt(check->CheckBuffer(buffer, length, isFinal != 0)); });
}

int nkGetKivoCheckKind(KivoCheckHandle check) {
    if (check == nullptr) {
        return NKKIVO_CHECK_ACCEPTED;
    }
    switch (check->Refusal().kind) {
    case ParseRefusal::Kind::None:
        return NKKIVO_CHECK_ACCEPTED;
    case ParseRefusal::Kind::NotWellFormed:
        return NKKIVO_CHECK_NOT_WELL_FORMED;
    case ParseRefusal::Kind::Limit:
        return NKKIVO_CHECK_LIMIT;
    case ParseRefusal::Kind::NoMemory:
        // Leaves the switch for the return after it, so a kind not listed above would also be
        // reported as memory running short, not as accepted.
        break;
    }
    return NKKIVO_CHECK_NO_MEMORY;
}

unsigned long long nkGetKivoCheckLine(KivoCheckHandle check) {
    return check == nullptr ? 0 : check->Refusal().place.line;
}

unsigned long long nkGetKivoCheckColumn(KivoCheckHandle check) {
    return check == nullptr ? 0 : check->Refusal().place.column;
}

unsigned long long nkGetKivoCheckByteOffset(KivoCheckHandle check) {
    return check == nullptr ? 0 : check->Refusal().place.byteOffset;
}

const char* nkGetKivoCheckMessage(KivoCheckHandle check) {
    return check == nullptr ? nullptr : check->Message();
}

const char* nkGetKivoCheckEntity(KivoCheckHandle check) {
    return check == nullptr ? nullptr : check->Refusal().entity.c_str();
}

KivoTag* nkTakeKivoCheckTree(KivoCheckHandle check) {
    return check == nullptr ? nullptr : check->TakeTree();
}

KivoPlacesHandle nkTakeKivoCheckPlaces(KivoCheckHandle check) {
    if (check == nullptr) {
        return nullptr;
    }
    // TakePlaces can throw while it finishes the places. It releases them only after that step, so
    // on a null result from a throw the check still owns them.
    return CallGuarded<TagPlaces*>(nullptr, [check] { return check->TakePlaces(); });
}

void nkDeleteKivoPlaces(KivoPlacesHandle places) {
    delete places;
}

int nkGetKivoTagPlace(KivoPlacesHandle places, KivoTag* tag, unsigned long long place[3]) {
    TagPlaces::Place found;
    // The null tests stop the chain before Find is reached, and Find fills a local, so the host's
    // array is written only on a hit.
    if (places == nullptr || tag == nullptr || place == nullptr || !places->Find(tag, found)) {
        return 0;
    }
    place[0] = found.line;
    place[1] = found.column;
    place[2] = found.byteOffset;
    return 1;
}

unsigned long long nkGetKivoPlacesCount(KivoPlacesHandle places) {
    return places == nullptr ? 0 : places->Count();
}

unsigned long long nkGetKivoPlacesBytes(KivoPlacesHandle places) {
    return places == nullptr ? 0 : places->Bytes();
}

int nkGetKivoFileStamp(const char* path, unsigned long long stamp[3]) {
    FileStamp read;
    if (path == nullptr || stamp == nullptr || !FileStamp::Read(path, read)) {
        return 0;
    }
    stamp[0] = read.size;
    stamp[1] = read.modified;
    stamp[2] = read.statusChanged;
    return 1;
}
