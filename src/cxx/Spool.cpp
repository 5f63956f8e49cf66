/*
 * Stores pieces in a file as a length followed by the bytes, and feeds them back to a check in the
 * same order. Replay drops the file when done, so it works once and Keep returns false afterwards.
 */
#include "cxx/Spool.h"

#include <string>

namespace nkKivo::detail {

bool Spool::Keep(std::string_view piece) {
    const std::uint64_t length = piece.size();
    if (!file_ || piece.size() > kSpoolPieceBytes || kept_ + sizeof length + length > limit_) {
        return false;
    }
    if (std::fwrite(&length, sizeof length, 1, file_.get()) != 1 ||
        std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) {
        return false;
    }
    // Counted only after both writes succeed, so Replay never reads into a half-written entry. A
    // 100-byte piece adds 108.
    kept_ += sizeof length + length;
    return true;
}

bool Spool::Replay(Check& check) {
    bool whole =
        file_ && std::fflush(file_.get()) == 0 && std::fseek(file_.get(), 0, SEEK_SET) == 0;
    std::string piece;
    for (std::uint64_t read = 0; whole && read < kept_;) {
        std::uint64_t length = 0;
        // The length is checked before it sizes the buffer.
        whole =
            std::fread(&length, sizeof length, 1, file_.get()) == 1 && length <= kSpoolPieceBytes;
        if (whole) {
            piece.resize(static_cast<std::size_t>(length));
            whole = std::fread(piece.data(), 1, piece.size(), file_.get()) == piece.size();
        }
        if (whole && !check.Feed(piece, false)) {
            // A refusal by the check is the answer sought, not a read failure, so `whole` stays
            // true.
            break;
        }
        read += sizeof length + length;
    }
    Drop();
    return whole;
}

} // namespace nkKivo::detail
