// nkKivo/records.hpp: reading a document of any size record by record,
// each record a tree of its own, in the memory of the largest. The
// companion library nkKivoCheck builds them by the library's own rules.
// Include <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_RECORDS_HPP
#define NKKIVO_RECORDS_HPP

#include <nkKivo/parse.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace nkKivo {

// Which elements are records: those at `depth` (the document element is
// at 1, so its sub tags are at 2; 0 picks none by depth) and those named
// `name` (empty: none by name). The document element never is one, and an
// element inside a record is part of it.
struct RecordRule {
    std::size_t depth = 0;
    std::string name;

    static RecordRule atDepth(std::size_t depth) { return RecordRule{depth, std::string()}; }
    static RecordRule named(std::string_view name) { return RecordRule{0, std::string(name)}; }
};

// A document fed in pieces, whose records come out one by one as they end.
// Every record is read by the rules of the whole document (its encoding,
// its DTD's entities, the known DTDs' entities); a refusal is placed in the
// whole document. What stays of the document element (its attributes, its
// value, its sub tags that are not records) is rest() once it has ended.
class Records {
  public:
    // Throws std::bad_alloc when memory is short.
    explicit Records(const RecordRule& rule)
        : check_(nkCreateKivoRecordCheck(
              static_cast<int>(rule.depth < kMostDepth ? rule.depth : kMostDepth),
              rule.name.c_str())) {
        if (!check_) {
            detail::Fail(detail::Failure::NoMemory, "out of memory");
        }
    }

    // Reads the next piece; `isFinal` marks the last. The error when the
    // text is refused, else empty; the records that ended before it can
    // still be taken. Throws std::logic_error once the document ended (a
    // final piece or a refusal).
    std::optional<ParseError> feed(std::string_view piece, bool isFinal = false) {
        if (ended_) {
            detail::Fail(detail::Failure::BadState, "the records' document has already ended");
        }
        ended_ = true;
        const bool accepted =
            detail::InIntPieces(piece, isFinal, [this](const char* bytes, int length, bool last) {
                return nkCheckKivoBuffer(check_.get(), bytes, length, last) != 0;
            });
        if (!accepted) {
            return Error();
        }
        ended_ = isFinal;
        return std::nullopt;
    }

    // The next record that has ended, in document order; an empty Tree when
    // none is waiting. Take them after every piece.
    Tree next() noexcept { return Tree::own(nkTakeKivoCheckRecord(check_.get())); }

    // Once the document has ended: the document element without its
    // records, handed over once; an empty Tree before and after.
    Tree rest() noexcept { return Tree::own(nkTakeKivoCheckTree(check_.get())); }

  private:
    static constexpr std::size_t kMostDepth = 0x7FFFFFFF;

    ParseError Error() const {
        const int kind = nkGetKivoCheckKind(check_.get());
        if (kind != NKKIVO_CHECK_NOT_WELL_FORMED && kind != NKKIVO_CHECK_LIMIT) {
            detail::Fail(detail::Failure::NoMemory, "out of memory");
        }
        return ParseError(nkGetKivoCheckLine(check_.get()), nkGetKivoCheckColumn(check_.get()),
                          nkGetKivoCheckMessage(check_.get()),
                          kind == NKKIVO_CHECK_LIMIT ? ParseError::Kind::Limit
                                                     : ParseError::Kind::NotWellFormed,
                          std::string());
    }

    struct Deleter {
        void operator()(KivoCheckHandle check) const noexcept { nkDeleteKivoCheck(check); }
    };
    detail::Owned<KivoCheckHandle, Deleter> check_;
    bool ended_ = false;
};

namespace detail {

// Reads the file at `path` in pieces through `records`, handing `each`
// every record as it ends; the rest of the document, or the error (with the
// path). A regular file whose stamp moved meanwhile gives Kind::Unconfirmed.
template <typename Each>
ParseResult ReadRecords(const std::string& path, const RecordRule& rule, Each& each,
                        std::size_t pieceBytes) {
    RequirePieces(pieceBytes);
    const std::optional<FileStamp> before = StampOf(path);
    File in(path);
    if (!in) {
        return Unreadable("cannot open " + path, path);
    }
    ParseResult result;
    Records records(rule);
    std::string piece(pieceBytes, '\0');
    std::string_view read;
    for (bool isFinal = false; !isFinal;) {
        if (!in.ReadPiece(piece, read, isFinal)) {
            return Unreadable("cannot read " + path, path);
        }
        std::optional<ParseError> error = records.feed(read, isFinal);
        for (Tree record = records.next(); record; record = records.next()) {
            each(std::move(record));
        }
        if (error) {
            result.error = InFile(*error, path);
            return result;
        }
    }
    in.Close();
    const std::optional<FileStamp> after = StampOf(path);
    if (before && (!after || !(*after == *before))) {
        result.error = Unconfirmed(path);
        return result;
    }
    result.tree = records.rest();
    return result;
}

} // namespace detail

#if NKKIVO_HPP_EXCEPTIONS
// Reads the file at `path`, `pieceBytes` at a time, and calls `each(Tree)`
// with every record `rule` picks out, in document order, as it ends; the
// Tree is the caller's. Returns what stays of the document element. Throws
// ParseError (with the path, placed in the whole file) when the text is
// refused, after the records before the refusal; Kind::Unconfirmed when the
// file changed while it was read; std::system_error when it cannot be read.
template <typename Each>
Tree forEachRecord(const std::string& path, const RecordRule& rule, Each each,
                   std::size_t pieceBytes = kFilePieceBytes) {
    ParseResult result = detail::ReadRecords(path, rule, each, pieceBytes);
    if (result.error) {
        throw *std::move(result.error);
    }
    return std::move(result.tree);
}
#else
// Built without exceptions: the rest of the document, or the error.
template <typename Each>
ParseResult forEachRecord(const std::string& path, const RecordRule& rule, Each each,
                          std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ReadRecords(path, rule, each, pieceBytes);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_RECORDS_HPP
