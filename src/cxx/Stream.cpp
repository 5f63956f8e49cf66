/*
 * Gives each piece to the library first; the spool and the check serve to say where a refusal
 * lies. Feed and CatchUp share replayed_, and while it is false the check is given no piece.
 */
#include "cxx/Stream.h"

#include "cxx/Pieces.h"

#include <string>

namespace nkKivo::detail {

ParserOwner CreateParser() {
    ParserOwner parser(nkCreateKivoParser());
    if (!parser) {
        Fail(Failure::NoMemory, "out of memory");
    }
    return parser;
}

std::optional<ParseError> Stream::Feed(std::string_view piece, bool isFinal) {
    if (FeedLibrary(parser_.get(), piece, isFinal)) {
        if (isFinal) {
            spool_.Drop();
            check_.Close();
        } else if (!spool_.Keep(piece)) {
            CatchUp();
            if (replayed_) {
                check_.Feed(piece, false);
            }
        }
        return std::nullopt;
    }
    // The spool holds pieces the library accepted, never the refused one, so the check must read
    // those first and this piece after them.
    CatchUp();
    if (!replayed_) {
        return ParseError(0, 0,
                          "the text was refused, and what was fed before could not be read "
                          "back to say where",
                          ParseError::Kind::Unconfirmed, std::string());
    }
    check_.Feed(piece, isFinal);
    std::optional<ParseError> error = check_.Error();
    check_.Close();
    return error;
}

void Stream::CatchUp() {
    if (spool_.Keeps()) {
        replayed_ = spool_.Replay(check_);
    }
}

} // namespace nkKivo::detail
