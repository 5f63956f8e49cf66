// nkKivo/records.hpp: reading a document of any size record by record,
// each record a tree of its own, in the memory of the largest. The
// companion library nkKivoCheck builds them by the library's own rules.
// Include <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_RECORDS_HPP
#define NKKIVO_RECORDS_HPP

#include <nkKivo/error.hpp>
#include <nkKivo/file.hpp>
#include <nkKivo/places.hpp>
#include <nkKivo/tree.hpp>
#include <nkKivoCheck.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Where it cannot throw, a parse returns its tree or its error.
#if !NKKIVO_HPP_EXCEPTIONS
#include <nkKivo/result.hpp>
#endif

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

namespace detail {

// Something to call with each record, whatever its type: a reference to it
// and the one function that calls it, so that the reading is compiled once.
class RecordTaker {
  public:
    template <typename Each>
    explicit RecordTaker(Each& each) noexcept
        : each_(&each),
          take_([](void* to, Tree&& record) { (*static_cast<Each*>(to))(std::move(record)); }) {}

    void operator()(Tree&& record) const { take_(each_, std::move(record)); }

  private:
    void* each_;
    void (*take_)(void*, Tree&&);
};

// Reads the file at `path` in pieces, handing `take` every record as it
// ends; the rest of the document, or the error (with the path).
ParseResult ReadRecords(const std::string& path, const RecordRule& rule, RecordTaker take,
                        std::size_t pieceBytes);

// ReadRecords as a build with exceptions makes it: the rest, or the error
// thrown.
Tree ReadRecordsOrThrow(const std::string& path, const RecordRule& rule, RecordTaker take,
                        std::size_t pieceBytes);

struct CheckDeleter {
    void operator()(KivoCheckHandle check) const noexcept { nkDeleteKivoCheck(check); }
};

} // namespace detail

// A document fed in pieces, whose records come out one by one as they end.
// Every record is read by the rules of the whole document (its encoding,
// its DTD's entities, the known DTDs' entities); a refusal is placed in the
// whole document. What stays of the document element (its attributes, its
// value, its sub tags that are not records) is rest() once it has ended.
class Records {
  public:
    // Throws std::bad_alloc when memory is short.
    explicit Records(const RecordRule& rule);

    // Reads the next piece; `isFinal` marks the last. The error when the
    // text is refused, else empty; the records that ended before it can
    // still be taken. Throws std::logic_error once the document ended (a
    // final piece or a refusal).
    std::optional<ParseError> feed(std::string_view piece, bool isFinal = false);

    // The next record that has ended, in document order; an empty Tree when
    // none is waiting. Take them after every piece.
    Tree next() noexcept { return Tree::own(nkTakeKivoCheckRecord(check_.get())); }

    // Once the document has ended: the document element without its
    // records, handed over once; an empty Tree before and after.
    Tree rest() noexcept { return Tree::own(nkTakeKivoCheckTree(check_.get())); }

  private:
    detail::Owned<KivoCheckHandle, detail::CheckDeleter> check_;
    bool ended_ = false;
};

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
    return detail::ReadRecordsOrThrow(path, rule, detail::RecordTaker(each), pieceBytes);
}
#else
// Built without exceptions: the rest of the document, or the error.
template <typename Each>
ParseResult forEachRecord(const std::string& path, const RecordRule& rule, Each each,
                          std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ReadRecords(path, rule, detail::RecordTaker(each), pieceBytes);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_RECORDS_HPP
