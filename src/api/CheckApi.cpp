/*
 * Puts the C interface over the checking, placing and record-splitting objects. The three create
 * functions build the same class and differ only in the purpose and rule they pass, so one set of
 * functions feeds, questions and deletes them all. A host feeds pieces through nkCheckKivoBuffer,
 * reads a refusal through the getters, and takes records, the tree and then its places. Calls that
 * may run out of memory go through CallGuarded, which turns an exception into the null result.
 */
#include "nkKivoCheck.h"

#include "api/Boundary.h"
#include "api/Handles.h"
#include "check/FileStamp.h"
#include "check/KivoCheck.h"

#include <cstddef>
#include <utility>

namespace internal = nkKivo::internal;
using internal::CallGuarded;
using internal::FromHandle;
using internal::ToHandle;
using internal::ToInt;

KivoCheckHandle nkCreateKivoCheck(void) {
    return CallGuarded<KivoCheckHandle>(nullptr,
                                        [] { return ToHandle(new internal::KivoCheck()); });
}

KivoCheckHandle nkCreateKivoPlacingCheck(void) {
    return CallGuarded<KivoCheckHandle>(nullptr, [] {
        return ToHandle(new internal::KivoCheck(internal::KivoCheck::Purpose::BuildWithPlaces));
    });
}

KivoCheckHandle nkCreateKivoRecordCheck(int depth, const char* name) {
    // Tested before the cast, because -1 as a std::size_t would become a huge depth instead of an
    // error.
    if (depth < 0) {
        return nullptr;
    }
    // The rule is built inside the guarded call as well, so a failure while copying the name also
    // gives null. With depth 2 and a null name, the children of the document element become the
    // records.
    return CallGuarded<KivoCheckHandle>(nullptr, [depth, name] {
        internal::KivoParser::RecordRule rule;
        rule.depth = static_cast<std::size_t>(depth);
        rule.name = name != nullptr ? name : "";
        return ToHandle(
            new internal::KivoCheck(internal::KivoCheck::Purpose::SplitRecords, std::move(rule)));
    });
}

KivoTag* nkTakeKivoCheckRecord(KivoCheckHandle check) {
    return check == nullptr ? nullptr : ToHandle(FromHandle(check)->TakeRecord());
}

void nkDeleteKivoCheck(KivoCheckHandle check) {
    delete FromHandle(check);
}

int nkCheckKivoBuffer(KivoCheckHandle check, const char* buffer, int length, int isFinal) {
    // These calls are turned away before the check sees them, so they neither count as a piece nor
    // change a refusal it already holds. A length of 0 passes, which lets a host send an empty
    // final piece.
    if (check == nullptr || buffer == nullptr || length < 0) {
        return 0;
    }
    return CallGuarded(
        0, [=] { return ToInt(FromHandle(check)->CheckBuffer(buffer, length, isFinal != 0)); });
}

int nkGetKivoCheckKind(KivoCheckHandle check) {
    if (check == nullptr) {
        return NKKIVO_CHECK_ACCEPTED;
    }
    using Kind = internal::ParseRefusal::Kind;
    switch (FromHandle(check)->Refusal().kind) {
    case Kind::None:
        return NKKIVO_CHECK_ACCEPTED;
    case Kind::NotWellFormed:
        return NKKIVO_CHECK_NOT_WELL_FORMED;
    case Kind::Limit:
        return NKKIVO_CHECK_LIMIT;
    case Kind::NoMemory:
        // Leaves the switch for the return below it, so the function ends in a return whatever the
        // value of kind.
        break;
    }
    return NKKIVO_CHECK_NO_MEMORY;
}

unsigned long long nkGetKivoCheckLine(KivoCheckHandle check) {
    return check == nullptr ? 0 : FromHandle(check)->Refusal().place.line;
}

unsigned long long nkGetKivoCheckColumn(KivoCheckHandle check) {
    return check == nullptr ? 0 : FromHandle(check)->Refusal().place.column;
}

unsigned long long nkGetKivoCheckByteOffset(KivoCheckHandle check) {
    return check == nullptr ? 0 : FromHandle(check)->Refusal().place.byteOffset;
}

const char* nkGetKivoCheckMessage(KivoCheckHandle check) {
    return check == nullptr ? nullptr : FromHandle(check)->Message();
}

const char* nkGetKivoCheckEntity(KivoCheckHandle check) {
    return check == nullptr ? nullptr : FromHandle(check)->Refusal().entity.c_str();
}

KivoTag* nkTakeKivoCheckTree(KivoCheckHandle check) {
    return check == nullptr ? nullptr : ToHandle(FromHandle(check)->TakeTree());
}

KivoPlacesHandle nkTakeKivoCheckPlaces(KivoCheckHandle check) {
    if (check == nullptr) {
        return nullptr;
    }
    // Taking the places can need memory, so unlike taking the tree or a record it is guarded.
    return CallGuarded<KivoPlacesHandle>(
        nullptr, [check] { return ToHandle(FromHandle(check)->TakePlaces()); });
}

void nkDeleteKivoPlaces(KivoPlacesHandle places) {
    delete FromHandle(places);
}

int nkGetKivoTagPlace(KivoPlacesHandle places, KivoTag* tag, unsigned long long place[3]) {
    internal::TagPlaces::Place found;
    // The null tests come first and stop the evaluation, so Find runs only with usable arguments.
    // The result goes to a local, and the host's array is written only after success.
    if (places == nullptr || tag == nullptr || place == nullptr ||
        !FromHandle(places)->Find(FromHandle(tag), found)) {
        return 0;
    }
    place[0] = found.line;
    place[1] = found.column;
    place[2] = found.byteOffset;
    return 1;
}

unsigned long long nkGetKivoPlacesCount(KivoPlacesHandle places) {
    return places == nullptr ? 0 : FromHandle(places)->Count();
}

unsigned long long nkGetKivoPlacesBytes(KivoPlacesHandle places) {
    return places == nullptr ? 0 : FromHandle(places)->Bytes();
}

int nkGetKivoFileStamp(const char* path, unsigned long long stamp[3]) {
    internal::FileStamp read;
    // As with a tag's place, the host's three numbers stay untouched unless the whole read
    // succeeds.
    if (path == nullptr || stamp == nullptr || !internal::FileStamp::Read(path, read)) {
        return 0;
    }
    stamp[0] = read.size;
    stamp[1] = read.modified;
    stamp[2] = read.statusChanged;
    return 1;
}
