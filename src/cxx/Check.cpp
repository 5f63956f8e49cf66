/*
 * Wraps the companion's C reading for C++ callers: feeds it text, turns its refusal into a
 * ParseError and takes over its results. Wherever the companion gives no object or no refusal of
 * the text, the failure is raised as memory running short.
 */
#include "cxx/Check.h"

#include "cxx/Pieces.h"

namespace nkKivo::detail {

Check::Check() : Check(nkCreateKivoCheck()) {}

Check::Check(WithPlaces) : Check(nkCreateKivoPlacingCheck()) {}

Check::Check(KivoCheckHandle check) : check_(check) {
    if (!check_) {
        Fail(Failure::NoMemory, "out of memory");
    }
}

bool FeedCheck(KivoCheckHandle check, std::string_view piece, bool isFinal) {
    // The C call takes an int length, while a view may be longer, so the text goes through
    // InIntPieces.
    return InIntPieces(piece, isFinal, [check](const char* bytes, int length, bool last) {
        return nkCheckKivoBuffer(check, bytes, length, last) != 0;
    });
}

ParseError ErrorOf(KivoCheckHandle check) {
    const int kind = nkGetKivoCheckKind(check);
    if (kind != NKKIVO_CHECK_NOT_WELL_FORMED && kind != NKKIVO_CHECK_LIMIT) {
        Fail(Failure::NoMemory, "out of memory");
    }
    // The path is left empty, as a reading knows only text.
    return ParseError(
        nkGetKivoCheckLine(check), nkGetKivoCheckColumn(check), nkGetKivoCheckMessage(check),
        kind == NKKIVO_CHECK_LIMIT ? ParseError::Kind::Limit : ParseError::Kind::NotWellFormed,
        std::string());
}

Places Check::TakePlaces(const std::string& path) {
    Places places(nkTakeKivoCheckPlaces(check_.get()), path);
    if (!places) {
        Fail(Failure::NoMemory, "out of memory");
    }
    return places;
}

void Check::TakePlaced(ParseResult& result, const std::string& path) {
    // The tree goes first: places are handed over only once it has been taken.
    result.tree = TakeTree();
    result.places = TakePlaces(path);
}

} // namespace nkKivo::detail
