#ifndef NKKIVO_CXX_SPOOL_H
#define NKKIVO_CXX_SPOOL_H

#include "cxx/Check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace nkKivo::detail {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The pieces a Stream's library accepted, kept in a temporary file, so that
// the check reads them only if a refusal comes. Each is kept whole, as its
// length and its bytes, for the check to read the very pieces the library
// read: where expat's calls end can change what it says of a piece. The
// file holds at most kSpoolBytes, and no piece larger than
// kSpoolPieceBytes, so that neither the disk nor the read back of one
// piece grows with the document.
class Spool {
  public:
    static constexpr std::uint64_t kSpoolBytes = std::uint64_t{256} << 20;
    static constexpr std::size_t kSpoolPieceBytes = std::size_t{4} << 20;

    // A spool in a new temporary file; one that keeps nothing when none can
    // be made.
    static Spool Temporary() noexcept { return Spool(std::tmpfile(), kSpoolBytes); }

    // A spool in `file`, open for update and owned from here, holding at
    // most `limit` bytes; a null file keeps nothing.
    Spool(std::FILE* file, std::uint64_t limit) noexcept : file_(file), limit_(limit) {}

    // True while every piece the library accepted is kept.
    bool Keeps() const noexcept { return static_cast<bool>(file_); }

    // Keeps `piece`; false, keeping what was kept before, when the file
    // fails or would pass its limit.
    bool Keep(std::string_view piece);

    // Hands every kept piece, in order, to `check`, and ends the spool;
    // false when they cannot all be read back.
    bool Replay(Check& check);

    // Ends the spool, removing its file.
    void Drop() noexcept { file_.reset(); }

  private:
    Owned<std::FILE*, FileCloser> file_;
    std::uint64_t limit_;
    std::uint64_t kept_ = 0;
};

} // namespace nkKivo::detail

#endif
