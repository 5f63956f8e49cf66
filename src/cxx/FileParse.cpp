#include "cxx/FileParse.h"

#include "cxx/LibraryParser.h"
#include "cxx/Pieces.h"
#include "cxx/Stream.h"
#include "cxx/Thrown.h"

#include <nkKivo/file.hpp>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace nkKivo::detail {

namespace {

// A file that could not be opened or read for want of memory fails as any
// allocation does, not as a file that cannot be read.
void FailIfMemoryRanShort(int errorNumber) {
    if (errorNumber == ENOMEM) {
        Fail(Failure::NoMemory, "out of memory");
    }
}

// A file that cannot be read, for the reason `errorNumber`: an error at line
// 0, column 0 (which a build with exceptions throws as std::system_error);
// memory running short while opening or reading it is std::bad_alloc.
ParseResult Unreadable(int errorNumber, const char* failed, const std::string& path) {
    FailIfMemoryRanShort(errorNumber);
    ParseResult result;
    result.error.emplace(0, 0, std::string(failed) + " " + path + ": " + std::strerror(errorNumber),
                         ParseError::Kind::Unreadable, path);
    result.errorNumber = errorNumber;
    return result;
}

// Refuses pieces of 0 bytes, the one size a file cannot be read in.
void RequirePieces(std::size_t pieceBytes) {
    if (pieceBytes == 0) {
        Fail(Failure::BadArgument, "parseFile with pieces of 0 bytes");
    }
}

ParseError InFile(const ParseError& error, const std::string& path) {
    return ParseError(error.line(), error.column(), error.reason(), error.kind(), path);
}

ParseError Unconfirmed(const std::string& path) {
    return ParseError(0, 0, "the file changed while it was read, so it cannot be trusted",
                      ParseError::Kind::Unconfirmed, path);
}

// A file that cannot be opened or read again to place a refusal: nothing
// confirms a place, unless memory ran short (std::bad_alloc).
ParseError NotReadAgain(int errorNumber, const std::string& path) {
    FailIfMemoryRanShort(errorNumber);
    return Unconfirmed(path);
}

// True when the file at `path` is no longer the version stamped `before`.
bool Moved(const FileStamp& before, const std::string& path) {
    const std::optional<FileStamp> after = StampOf(path);
    return !after || !(*after == before);
}

// A file that is not a regular one (a pipe, a device) cannot be read
// twice: it is parsed as a Parser parses, its pieces kept for a refusal.
ParseResult ParseStreamFile(File& in, const std::string& path, std::size_t pieceBytes) {
    ParseResult result;
    Stream stream;
    const bool read = in.ReadPieces(pieceBytes, [&](std::string_view piece, bool isFinal) {
        if (std::optional<ParseError> error = stream.Feed(piece, isFinal)) {
            result.error = InFile(*error, path);
        }
        return !result.error;
    });
    if (!read) {
        return Unreadable(errno, "cannot read", path);
    }
    if (!result.error) {
        result.tree = Tree::own(nkGetParserKivo(stream.handle(), 1));
    }
    return result;
}

} // namespace

ParseError LocateInFile(const std::string& path, const FileStamp& before,
                        const RefusedRead& refused) {
    File in(path);
    if (!in) {
        return NotReadAgain(errno, path);
    }
    Check check;
    std::uint64_t bytes = 0;
    bool placed = false;
    bool readAsFar = false;
    const bool read = in.ReadPieces(refused.pieceBytes, [&](std::string_view piece, bool isFinal) {
        bytes += piece.size();
        // A file the size of whole pieces ends in an empty final piece.
        const bool beyond =
            bytes > refused.bytes || (bytes == refused.bytes && isFinal && !refused.isFinal);
        if (beyond) {
            return false;
        }
        placed = !check.Feed(piece, isFinal);
        readAsFar = bytes == refused.bytes && isFinal == refused.isFinal;
        return !placed && !readAsFar;
    });
    if (!read) {
        return NotReadAgain(errno, path);
    }
    in.Close();
    if (Moved(before, path) || (!placed && !readAsFar)) {
        return Unconfirmed(path);
    }
    return InFile(check.Error(), path);
}

ParseResult ReadFileThrough(Check& check, const std::string& path, std::size_t pieceBytes,
                            const std::function<void()>& afterPiece) {
    RequirePieces(pieceBytes);
    const std::optional<FileStamp> before = StampOf(path);
    File in(path);
    if (!in) {
        return Unreadable(errno, "cannot open", path);
    }
    ParseResult result;
    bool accepted = true;
    const bool read = in.ReadPieces(pieceBytes, [&](std::string_view piece, bool isFinal) {
        accepted = check.Feed(piece, isFinal);
        afterPiece();
        return accepted;
    });
    if (!read) {
        return Unreadable(errno, "cannot read", path);
    }
    in.Close();
    if (before && Moved(*before, path)) {
        result.error = Unconfirmed(path);
    } else if (!accepted) {
        result.error = InFile(check.Error(), path);
    }
    return result;
}

// The library alone reads the file, in pieces, so that neither the text
// nor a copy of it is ever held whole; only a refusal reads it again. A
// file whose stamp moved while it was read is never returned as a tree: it
// may mix two versions of the text.
ParseResult ParseFile(const std::string& path, std::size_t pieceBytes) {
    RequirePieces(pieceBytes);
    const std::optional<FileStamp> before = StampOf(path);
    File in(path);
    if (!in) {
        return Unreadable(errno, "cannot open", path);
    }
    if (!before) {
        return ParseStreamFile(in, path, pieceBytes);
    }
    ParseResult result;
    const ParserOwner parser = CreateParser();
    RefusedRead refused{pieceBytes, 0, false};
    bool accepted = true;
    const bool read = in.ReadPieces(pieceBytes, [&](std::string_view piece, bool isFinal) {
        refused.bytes += piece.size();
        refused.isFinal = isFinal;
        accepted = FeedLibrary(parser.get(), piece, isFinal);
        return accepted;
    });
    if (!read) {
        return Unreadable(errno, "cannot read", path);
    }
    in.Close();
    if (!accepted) {
        result.error = LocateInFile(path, *before, refused);
    } else if (Moved(*before, path)) {
        result.error = Unconfirmed(path);
    } else {
        result.tree = Tree::own(nkGetParserKivo(parser.get(), 1));
    }
    return result;
}

// As the placed text, read from a file in pieces.
ParseResult ParsePlacedFile(const std::string& path, std::size_t pieceBytes) {
    Check check(withPlaces);
    ParseResult result = ReadFileThrough(check, path, pieceBytes, [] {});
    if (!result.error) {
        check.TakePlaced(result, path);
    }
    return result;
}

Tree ParseFileOrThrow(const std::string& path, std::size_t pieceBytes) {
    ParseResult result = ParseFile(path, pieceBytes);
    return TreeOf(result);
}

PlacedTree ParsePlacedFileOrThrow(const std::string& path, std::size_t pieceBytes) {
    return PlacedTreeOf(ParsePlacedFile(path, pieceBytes));
}

} // namespace nkKivo::detail
