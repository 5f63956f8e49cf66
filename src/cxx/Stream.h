#ifndef NKKIVO_CXX_STREAM_H
#define NKKIVO_CXX_STREAM_H

#include "cxx/Check.h"
#include "cxx/LibraryParser.h"
#include "cxx/Spool.h"

#include <optional>
#include <string_view>

namespace nkKivo::detail {

// The library's parser, and the companion's check for text that cannot be
// read again. The pieces the library accepts are kept in a spool, and the
// check reads them only once the library refuses one, so that an accepted
// document costs the library's time alone. When the spool cannot keep a
// piece, the check reads what it kept and, from then on, every piece
// beside the library: memory never holds the text.
class Stream {
  public:
    Stream() : Stream(Spool::Temporary()) {}
    explicit Stream(Spool spool) : parser_(CreateParser()), spool_(std::move(spool)) {}

    // The error when the library refuses the piece, else empty.
    std::optional<ParseError> Feed(std::string_view piece, bool isFinal);

    KivoParserHandle handle() const noexcept { return parser_.get(); }

  private:
    // Brings the check up to the library, once the spool stops keeping.
    void CatchUp();

    ParserOwner parser_;
    Check check_;
    Spool spool_;
    bool replayed_ = true;
};

} // namespace nkKivo::detail

#endif
