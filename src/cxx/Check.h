#ifndef NKKIVO_CXX_CHECK_H
#define NKKIVO_CXX_CHECK_H

#include <nkKivo/places.hpp>
#include <nkKivo/records.hpp>
#include <nkKivo/result.hpp>
#include <nkKivoCheck.h>

#include <string>
#include <string_view>

namespace nkKivo::detail {

// Hands `piece` to the companion's reading `check`; false once the text is
// refused.
bool FeedCheck(KivoCheckHandle check, std::string_view piece, bool isFinal);

// The error of the text `check` refused. A check that accepted it, or
// itself ran short, means the library's refusal was for memory
// (std::bad_alloc).
ParseError ErrorOf(KivoCheckHandle check);

// The companion's reading of the same pieces, which says where and why the
// library refuses them.
class Check {
  public:
    Check();
    // A reading that also builds the tree and notes its places.
    explicit Check(WithPlaces);
    // Takes ownership of `check`, from one of the companion's makers;
    // throws std::bad_alloc for null.
    explicit Check(KivoCheckHandle check);

    // Releases the companion's reading once no refusal can come.
    void Close() noexcept { check_.reset(); }

    // False once the text is refused.
    bool Feed(std::string_view piece, bool isFinal) {
        return FeedCheck(check_.get(), piece, isFinal);
    }

    // The error of the text fed, which the library refused. A check that
    // accepted it, or itself ran short, means the library's refusal was for
    // memory (std::bad_alloc).
    ParseError Error() const { return ErrorOf(check_.get()); }

    // Of a reading made withPlaces: the tree once its document element
    // ended, handed over once; then its places, of the file `path` (empty
    // for a text), handed over once.
    Tree TakeTree() noexcept { return Tree::own(nkTakeKivoCheckTree(check_.get())); }
    Places TakePlaces(const std::string& path);

    // Both, of a reading made withPlaces that accepted the whole text.
    void TakePlaced(ParseResult& result, const std::string& path);

    // Of a reading made by nkCreateKivoRecordCheck: the next record that
    // has ended, or an empty Tree.
    Tree TakeRecord() noexcept { return Tree::own(nkTakeKivoCheckRecord(check_.get())); }

  private:
    Owned<KivoCheckHandle, CheckDeleter> check_;
};

} // namespace nkKivo::detail

#endif
