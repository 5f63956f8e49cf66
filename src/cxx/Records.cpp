/*
 * Splits a document into records while it is being read, using a check created from the caller's
 * rule. Records is fed pieces by its caller, whereas ReadRecords reads a file and passes finished
 * records to `take` between pieces.
 */
#include <nkKivo/records.hpp>

#include "cxx/Check.h"
#include "cxx/FileParse.h"
#include "cxx/Thrown.h"

namespace nkKivo {

namespace {

// The companion's reading that splits the records `rule` picks out.
KivoCheckHandle CreateRecordCheck(const RecordRule& rule) {
    // The largest 32-bit int: a greater depth is clamped to it, as the cast could otherwise turn
    // 0x80000000 negative.
    constexpr std::size_t kMostDepth = 0x7FFFFFFF;
    return nkCreateKivoRecordCheck(
        static_cast<int>(rule.depth < kMostDepth ? rule.depth : kMostDepth), rule.name.c_str());
}

} // namespace

Records::Records(const RecordRule& rule) : check_(CreateRecordCheck(rule)) {
    if (!check_) {
        detail::Fail(detail::Failure::NoMemory, "out of memory");
    }
}

std::optional<ParseError> Records::feed(std::string_view piece, bool isFinal) {
    if (ended_) {
        detail::Fail(detail::Failure::BadState, "the records' document has already ended");
    }
    // Closed until the piece is accepted, so a refusal or an exception ends the document for good.
    ended_ = true;
    if (!detail::FeedCheck(check_.get(), piece, isFinal)) {
        return detail::ErrorOf(check_.get());
    }
    ended_ = isFinal;
    return std::nullopt;
}

namespace detail {

ParseResult ReadRecords(const std::string& path, const RecordRule& rule, RecordTaker take,
                        std::size_t pieceBytes) {
    Check check(CreateRecordCheck(rule));
    ParseResult result = ReadFileThrough(check, path, pieceBytes, [&check, &take] {
        // One piece may complete no record or several, so this runs until an empty tree comes
        // back. Records already taken stay with `take` even if a later piece is refused.
        for (Tree record = check.TakeRecord(); record; record = check.TakeRecord()) {
            take(std::move(record));
        }
    });
    if (!result.error) {
        result.tree = check.TakeTree();
    }
    return result;
}

Tree ReadRecordsOrThrow(const std::string& path, const RecordRule& rule, RecordTaker take,
                        std::size_t pieceBytes) {
    ParseResult result = ReadRecords(path, rule, take, pieceBytes);
    return TreeOf(result);
}

} // namespace detail

} // namespace nkKivo
