// nkKivo/parse.hpp: parsing a document whole, in pieces or from a file,
// and saying where and why a refused one goes wrong, which the companion
// library nkKivoCheck tells by the library's own rules. Include
// <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_PARSE_HPP
#define NKKIVO_PARSE_HPP

#include <nkKivo/places.hpp>
#include <nkKivo/tree.hpp>
#include <nkKivoCheck.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace nkKivo {

// A document the library refused: the line and column (both from 1) where
// expat stops reading it, why, what kind of refusal it is, and for a file
// its path. what() gives "line L, column C: reason" for a text and
// "PATH: line L, column C: reason" for a file; without a place (line 0) the
// "line L, column C: " part is left out.
class ParseError : public std::runtime_error {
  public:
    enum class Kind {
        // expat refused the text, or it refers to an entity the library
        // cannot expand: reason() is expat's message, naming the entity
        // for an entity refusal.
        NotWellFormed,
        // The text is well-formed, but passed one of the library's limits
        // (entity amplification, attributes its DTD adds by default).
        Limit,
        // A file changed while it was read: a tree read from it might mix
        // two versions, and a refusal could not be placed. Or a text fed in
        // pieces was refused, and its temporary copy could not be read back
        // to place the refusal. No place (line and column 0); the path set
        // for a file.
        Unconfirmed,
        // Built without exceptions: a file that cannot be read (line and
        // column 0; reason() names the file and says why).
        Unreadable,
    };

    // A refusal of text not well-formed, with no path.
    ParseError(unsigned long long line, unsigned long long column, const std::string& reason)
        : ParseError(line, column, reason, Kind::NotWellFormed, std::string()) {}

    ParseError(unsigned long long line, unsigned long long column, const std::string& reason,
               Kind kind, const std::string& path)
        : std::runtime_error(Message(line, column, reason, kind, path)), line_(line),
          column_(column), reason_(reason), kind_(kind), path_(path) {}

    unsigned long long line() const noexcept { return line_; }
    unsigned long long column() const noexcept { return column_; }
    // expat's message, or the library's limit that refused a well-formed text.
    const std::string& reason() const noexcept { return reason_; }
    Kind kind() const noexcept { return kind_; }
    // True when the text was refused although well-formed (Kind::Limit).
    bool wellFormed() const noexcept { return kind_ == Kind::Limit; }
    // The file parseFile was given; empty for a text.
    const std::string& path() const noexcept { return path_; }

  private:
    static std::string Message(unsigned long long line, unsigned long long column,
                               const std::string& reason, Kind kind, const std::string& path) {
        std::string message;
        if (!path.empty() && kind != Kind::Unreadable) {
            message = path + ": ";
        }
        if (line != 0) {
            message += "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
        }
        return message + reason;
    }

    unsigned long long line_;
    unsigned long long column_;
    std::string reason_;
    Kind kind_;
    std::string path_;
};

// Built without exceptions, what a parse function returns: the tree, or
// empty with the error.
struct ParseResult {
    Tree tree;
    std::optional<ParseError> error;
    // The tags' places, when asked for with withPlaces.
    Places places;
    explicit operator bool() const noexcept { return !error; }
};

namespace detail {

// The size of one piece handed to the library: its lengths are int.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

// Hands `text` to `take(bytes, length, isFinal)` in pieces an int can
// measure, only the last marked final (an empty text as one empty piece,
// through a non-null pointer); false as soon as `take` refuses one.
template <typename Take> bool InIntPieces(std::string_view text, bool isFinal, Take take) {
    do {
        const std::size_t size = text.size() < kPieceBytes ? text.size() : kPieceBytes;
        const char* const bytes = text.empty() ? "" : text.data();
        if (!take(bytes, static_cast<int>(size), isFinal && size == text.size())) {
            return false;
        }
        text.remove_prefix(size);
    } while (!text.empty());
    return true;
}

// Hands `text` to the library in pieces it can take; false when refused.
inline bool FeedLibrary(KivoParserHandle parser, std::string_view text, bool isFinal) {
    return InIntPieces(text, isFinal, [parser](const char* bytes, int length, bool last) {
        return nkParserKivoBuffer(parser, bytes, length, last) != 0;
    });
}

struct ParserDeleter {
    void operator()(KivoParserHandle parser) const noexcept { nkDeleteKivoParser(parser); }
};

using ParserOwner = Owned<KivoParserHandle, ParserDeleter>;

inline ParserOwner CreateParser() {
    ParserOwner parser(nkCreateKivoParser());
    if (!parser) {
        Fail(Failure::NoMemory, "out of memory");
    }
    return parser;
}

// The companion's reading of the same pieces, which says where and why the
// library refuses them.
class Check {
  public:
    Check() : Check(nkCreateKivoCheck()) {}
    // A reading that also builds the tree and notes its places.
    explicit Check(WithPlaces) : Check(nkCreateKivoPlacingCheck()) {}

    // Releases the companion's reading once no refusal can come.
    void Close() noexcept { check_.reset(); }

    // False once the text is refused.
    bool Feed(std::string_view piece, bool isFinal) {
        return InIntPieces(piece, isFinal, [this](const char* bytes, int length, bool last) {
            return nkCheckKivoBuffer(check_.get(), bytes, length, last) != 0;
        });
    }

    // The error of the text fed, which the library refused. A check that
    // accepted it, or itself ran short, means the library's refusal was for
    // memory.
    ParseError Error() const {
        const int kind = nkGetKivoCheckKind(check_.get());
        if (kind != NKKIVO_CHECK_NOT_WELL_FORMED && kind != NKKIVO_CHECK_LIMIT) {
            Fail(Failure::NoMemory, "out of memory");
        }
        return ParseError(nkGetKivoCheckLine(check_.get()), nkGetKivoCheckColumn(check_.get()),
                          nkGetKivoCheckMessage(check_.get()),
                          kind == NKKIVO_CHECK_LIMIT ? ParseError::Kind::Limit
                                                     : ParseError::Kind::NotWellFormed,
                          std::string());
    }

    // Of a reading made withPlaces: the tree once its document element
    // ended, handed over once; then its places, of the file `path` (empty
    // for a text), handed over once.
    Tree TakeTree() noexcept { return Tree::own(nkTakeKivoCheckTree(check_.get())); }
    Places TakePlaces(const std::string& path) {
        Places places(nkTakeKivoCheckPlaces(check_.get()), path);
        if (!places) {
            Fail(Failure::NoMemory, "out of memory");
        }
        return places;
    }

    // Both, of a reading made withPlaces that accepted the whole text.
    void TakePlaced(ParseResult& result, const std::string& path) {
        result.tree = TakeTree();
        result.places = TakePlaces(path);
    }

    // Of a reading made by nkCreateKivoRecordCheck: the next record that
    // has ended, or an empty Tree.
    Tree TakeRecord() noexcept { return Tree::own(nkTakeKivoCheckRecord(check_.get())); }

    // Takes ownership of `check`, from one of the companion's makers;
    // throws std::bad_alloc for null.
    explicit Check(KivoCheckHandle check) : check_(check) {
        if (!check_) {
            Fail(Failure::NoMemory, "out of memory");
        }
    }

  private:
    struct Deleter {
        void operator()(KivoCheckHandle check) const noexcept { nkDeleteKivoCheck(check); }
    };
    Owned<KivoCheckHandle, Deleter> check_;
};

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
    bool Keep(std::string_view piece) {
        const std::uint64_t length = piece.size();
        if (!file_ || piece.size() > kSpoolPieceBytes || kept_ + sizeof length + length > limit_) {
            return false;
        }
        if (std::fwrite(&length, sizeof length, 1, file_.get()) != 1 ||
            std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) {
            return false;
        }
        kept_ += sizeof length + length;
        return true;
    }

    // Hands every kept piece, in order, to `check`, and ends the spool;
    // false when they cannot all be read back.
    bool Replay(Check& check) {
        bool whole =
            file_ && std::fflush(file_.get()) == 0 && std::fseek(file_.get(), 0, SEEK_SET) == 0;
        std::string piece;
        for (std::uint64_t read = 0; whole && read < kept_;) {
            std::uint64_t length = 0;
            whole = std::fread(&length, sizeof length, 1, file_.get()) == 1 &&
                    length <= kSpoolPieceBytes;
            if (whole) {
                piece.resize(static_cast<std::size_t>(length));
                whole = std::fread(piece.data(), 1, piece.size(), file_.get()) == piece.size();
            }
            if (whole && !check.Feed(piece, false)) {
                break;
            }
            read += sizeof length + length;
        }
        Drop();
        return whole;
    }

    // Ends the spool, removing its file.
    void Drop() noexcept { file_.reset(); }

  private:
    Owned<std::FILE*, FileCloser> file_;
    std::uint64_t limit_;
    std::uint64_t kept_ = 0;
};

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
    std::optional<ParseError> Feed(std::string_view piece, bool isFinal) {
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

    KivoParserHandle handle() const noexcept { return parser_.get(); }

  private:
    // Brings the check up to the library, once the spool stops keeping.
    void CatchUp() {
        if (spool_.Keeps()) {
            replayed_ = spool_.Replay(check_);
        }
    }

    ParserOwner parser_;
    Check check_;
    Spool spool_;
    bool replayed_ = true;
};

} // namespace detail

// Parses a document fed in pieces, cut anywhere. To know the line, column
// and reason of a refusal, the pieces are kept in a temporary file (up to
// 256 MiB, pieces of at most 4 MiB) that only a refusal reads; past that, or
// where no temporary file can be made, the companion reads each piece
// beside the library. Memory never holds the text: it is the tree plus what
// expat holds of an unfinished token. A Parser serves one document.
class Parser {
  public:
    // Throws std::bad_alloc when memory is short.
    Parser() : stream_(std::in_place) {}
    // A parser that also notes where each tag's start tag stands (see
    // Places): the companion builds the tree and places a refusal as the
    // pieces pass, so no piece is kept.
    explicit Parser(WithPlaces) : placing_(std::in_place, withPlaces) {}

#if NKKIVO_HPP_EXCEPTIONS
    // Parses the next piece; `isFinal` marks the last. Throws ParseError when
    // the text is refused, and std::logic_error when the document already
    // ended (a final piece or a refusal): after either, only take() is left.
    void feed(std::string_view piece, bool isFinal = false) {
        if (std::optional<ParseError> error = Feed(piece, isFinal)) {
            throw *std::move(error);
        }
    }

    // Ends the document (an empty final piece, unless one was given) and
    // hands over its tree. Throws as feed() does.
    Tree finish() {
        if (state_ == State::Open) {
            feed({}, true);
        }
        return take();
    }
#else
    // Built without exceptions: the error, or empty when accepted.
    std::optional<ParseError> feed(std::string_view piece, bool isFinal = false) {
        return Feed(piece, isFinal);
    }

    ParseResult finish() {
        ParseResult result;
        if (state_ == State::Open) {
            result.error = Feed({}, true);
        }
        result.tree = take();
        return result;
    }
#endif

    // Hands over the tree once the document element has ended; an empty Tree
    // before that, after a refusal, and on every later call.
    Tree take() noexcept {
        if (!placing_) {
            return Tree::own(nkGetParserKivo(stream_->handle(), 1));
        }
        Tree tree = placing_->TakeTree();
        placesWaiting_ = placesWaiting_ || static_cast<bool>(tree);
        return tree;
    }

    // Of a Parser made withPlaces, once take() (or finish()) handed the tree
    // over: its places, handed over once. No places before, on later calls,
    // and for a Parser made without. Throws std::bad_alloc.
    Places takePlaces() {
        if (!std::exchange(placesWaiting_, false)) {
            return Places();
        }
        return placing_->TakePlaces(std::string());
    }

  private:
    enum class State { Open, Ended, Refused };

    std::optional<ParseError> Feed(std::string_view piece, bool isFinal) {
        if (state_ != State::Open) {
            detail::Fail(detail::Failure::BadState, "the parser's document has already ended");
        }
        state_ = State::Refused;
        std::optional<ParseError> error;
        if (stream_) {
            error = stream_->Feed(piece, isFinal);
        } else if (!placing_->Feed(piece, isFinal)) {
            error = placing_->Error();
        }
        if (!error) {
            state_ = isFinal ? State::Ended : State::Open;
        }
        return error;
    }

    // One of the two: the library with its spool, or the companion placing.
    std::optional<detail::Stream> stream_;
    std::optional<detail::Check> placing_;
    State state_ = State::Open;
    // take() handed over a placed tree whose places takePlaces has not.
    bool placesWaiting_ = false;
};

// The size of the pieces parseFile reads a file in.
constexpr std::size_t kFilePieceBytes = std::size_t{64} * 1024;

namespace detail {

inline ParseResult ParseText(std::string_view text) {
    ParseResult result;
    const ParserOwner parser = CreateParser();
    if (FeedLibrary(parser.get(), text, true)) {
        result.tree = Tree::own(nkGetParserKivo(parser.get(), 1));
        return result;
    }
    Check check;
    check.Feed(text, true);
    result.error = check.Error();
    return result;
}

// A file that could not be opened or read for want of memory fails as any
// allocation does, not as a file that cannot be read.
inline void FailIfMemoryRanShort() {
    if (errno == ENOMEM) {
        Fail(Failure::NoMemory, "out of memory");
    }
}

// A file that cannot be read: std::system_error, or built without
// exceptions an error at line 0, column 0; memory running short while
// opening or reading it is std::bad_alloc.
inline ParseResult Unreadable(const std::string& message, const std::string& path) {
    FailIfMemoryRanShort();
#if NKKIVO_HPP_EXCEPTIONS
    (void)path;
    throw std::system_error(errno, std::generic_category(), message);
#else
    ParseResult result;
    result.error.emplace(0, 0, message + ": " + std::strerror(errno), ParseError::Kind::Unreadable,
                         path);
    return result;
#endif
}

// Refuses pieces of 0 bytes, the one size a file cannot be read in.
inline void RequirePieces(std::size_t pieceBytes) {
    if (pieceBytes == 0) {
        Fail(Failure::BadArgument, "parseFile with pieces of 0 bytes");
    }
}

inline ParseError InFile(const ParseError& error, const std::string& path) {
    return ParseError(error.line(), error.column(), error.reason(), error.kind(), path);
}

// What tells one version of a regular file from another (nkGetKivoFileStamp).
struct FileStamp {
    unsigned long long parts[3];

    bool operator==(const FileStamp& other) const noexcept {
        return parts[0] == other.parts[0] && parts[1] == other.parts[1] &&
               parts[2] == other.parts[2];
    }
};

// Empty when the path names no regular file.
inline std::optional<FileStamp> StampOf(const std::string& path) {
    FileStamp stamp{};
    if (nkGetKivoFileStamp(path.c_str(), stamp.parts) == 0) {
        return std::nullopt;
    }
    return stamp;
}

// An open file, closed when it goes.
class File {
  public:
    explicit File(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    explicit operator bool() const noexcept { return file_ != nullptr; }

    void Close() noexcept {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }

    // Reads into `piece`, as much as fits; the view of what was read, and
    // in `isFinal` whether the file ended. False when reading failed.
    bool ReadPiece(std::string& piece, std::string_view& read, bool& isFinal) {
        const std::size_t count = std::fread(piece.data(), 1, piece.size(), file_);
        if (std::ferror(file_) != 0) {
            return false;
        }
        // A file the size of whole pieces ends in an empty final piece.
        isFinal = count < piece.size();
        read = std::string_view(piece.data(), count);
        return true;
    }

  private:
    std::FILE* file_;
};

// What the library was given of a file before it refused it: the pieces'
// size, their total, and whether the last one was final.
struct RefusedRead {
    std::size_t pieceBytes;
    std::uint64_t bytes;
    bool isFinal;
};

inline ParseError Unconfirmed(const std::string& path) {
    return ParseError(0, 0, "the file changed while it was read, so it cannot be trusted",
                      ParseError::Kind::Unconfirmed, path);
}

// A file that cannot be opened or read again to place a refusal: nothing
// confirms a place, unless memory ran short (std::bad_alloc).
inline ParseError NotReadAgain(const std::string& path) {
    FailIfMemoryRanShort();
    return Unconfirmed(path);
}

// Places the refusal of a regular file by reading it again: the check is
// given the same pieces as the library. When the file's stamp differs from
// `before`, or the check cannot read as far as the library did, the place
// found would belong to other text. When the check reads the same text as
// far and accepts it, the library refused for the one reason the check,
// applying every other rule of the library, cannot share: memory ran short
// (std::bad_alloc).
inline ParseError LocateInFile(const std::string& path, const FileStamp& before,
                               const RefusedRead& refused) {
    File in(path);
    if (!in) {
        return NotReadAgain(path);
    }
    Check check;
    std::string piece(refused.pieceBytes, '\0');
    std::uint64_t bytes = 0;
    bool isFinal = false;
    bool placed = false;
    bool readAsFar = false;
    std::string_view read;
    for (;;) {
        if (!in.ReadPiece(piece, read, isFinal)) {
            return NotReadAgain(path);
        }
        bytes += read.size();
        // A file the size of whole pieces ends in an empty final piece.
        const bool beyond =
            bytes > refused.bytes || (bytes == refused.bytes && isFinal && !refused.isFinal);
        if (beyond) {
            break;
        }
        placed = !check.Feed(read, isFinal);
        readAsFar = bytes == refused.bytes && isFinal == refused.isFinal;
        if (placed || readAsFar || isFinal) {
            break;
        }
    }
    in.Close();
    const std::optional<FileStamp> after = StampOf(path);
    if (!after || !(*after == before) || (!placed && !readAsFar)) {
        return Unconfirmed(path);
    }
    return InFile(check.Error(), path);
}

// A file that is not a regular one (a pipe, a device) cannot be read
// twice: it is parsed as a Parser parses, its pieces kept for a refusal.
inline ParseResult ParseStreamFile(File& in, const std::string& path, std::size_t pieceBytes) {
    ParseResult result;
    Stream stream;
    std::string piece(pieceBytes, '\0');
    std::string_view read;
    for (bool isFinal = false; !isFinal;) {
        if (!in.ReadPiece(piece, read, isFinal)) {
            return Unreadable("cannot read " + path, path);
        }
        if (std::optional<ParseError> error = stream.Feed(read, isFinal)) {
            result.error = InFile(*error, path);
            return result;
        }
    }
    result.tree = Tree::own(nkGetParserKivo(stream.handle(), 1));
    return result;
}

// The library alone reads the file, in pieces, so that neither the text
// nor a copy of it is ever held whole; only a refusal reads it again. A
// file whose stamp moved while it was read is never returned as a tree: it
// may mix two versions of the text.
inline ParseResult ParseFile(const std::string& path, std::size_t pieceBytes) {
    RequirePieces(pieceBytes);
    const std::optional<FileStamp> before = StampOf(path);
    File in(path);
    if (!in) {
        return Unreadable("cannot open " + path, path);
    }
    if (!before) {
        return ParseStreamFile(in, path, pieceBytes);
    }
    ParseResult result;
    const ParserOwner parser = CreateParser();
    std::string piece(pieceBytes, '\0');
    std::string_view read;
    RefusedRead refused{pieceBytes, 0, false};
    while (!refused.isFinal) {
        if (!in.ReadPiece(piece, read, refused.isFinal)) {
            return Unreadable("cannot read " + path, path);
        }
        refused.bytes += read.size();
        if (!FeedLibrary(parser.get(), read, refused.isFinal)) {
            in.Close();
            result.error = LocateInFile(path, *before, refused);
            return result;
        }
    }
    in.Close();
    const std::optional<FileStamp> after = StampOf(path);
    if (!after || !(*after == *before)) {
        result.error = Unconfirmed(path);
        return result;
    }
    result.tree = Tree::own(nkGetParserKivo(parser.get(), 1));
    return result;
}

// One reading by the companion builds the tree and notes its places, and
// says where and why when it refuses: nothing is read twice.
inline ParseResult ParsePlacedText(std::string_view text) {
    ParseResult result;
    Check check(withPlaces);
    if (check.Feed(text, true)) {
        check.TakePlaced(result, std::string());
    } else {
        result.error = check.Error();
    }
    return result;
}

// Reads the file at `path` in pieces of `pieceBytes` through the
// companion's `check`, calling `afterPiece()` after each piece. The
// ParseResult to return when the file cannot be read, changed while it was
// read (Kind::Unconfirmed, as parseFile gives), or was refused (placed,
// with the path); else an empty one, for the caller to fill.
template <typename AfterPiece>
ParseResult ReadFileThrough(Check& check, const std::string& path, std::size_t pieceBytes,
                            AfterPiece afterPiece) {
    RequirePieces(pieceBytes);
    const std::optional<FileStamp> before = StampOf(path);
    File in(path);
    if (!in) {
        return Unreadable("cannot open " + path, path);
    }
    ParseResult result;
    std::string piece(pieceBytes, '\0');
    std::string_view read;
    bool accepted = true;
    for (bool isFinal = false; accepted && !isFinal;) {
        if (!in.ReadPiece(piece, read, isFinal)) {
            return Unreadable("cannot read " + path, path);
        }
        accepted = check.Feed(read, isFinal);
        afterPiece();
    }
    in.Close();
    const std::optional<FileStamp> after = StampOf(path);
    if (before && (!after || !(*after == *before))) {
        result.error = Unconfirmed(path);
    } else if (!accepted) {
        result.error = InFile(check.Error(), path);
    }
    return result;
}

// As ParsePlacedText, read from a file in pieces.
inline ParseResult ParsePlacedFile(const std::string& path, std::size_t pieceBytes) {
    Check check(withPlaces);
    ParseResult result = ReadFileThrough(check, path, pieceBytes, [] {});
    if (!result.error) {
        check.TakePlaced(result, path);
    }
    return result;
}

} // namespace detail

#if NKKIVO_HPP_EXCEPTIONS
// Parses the whole document `text` and returns its tree. Throws ParseError
// when it is refused.
inline Tree parse(std::string_view text) {
    ParseResult result = detail::ParseText(text);
    if (result.error) {
        throw *std::move(result.error);
    }
    return std::move(result.tree);
}

// Parses the file at `path`, handing the library `pieceBytes` at a time
// (kFilePieceBytes unless given; 0 throws std::invalid_argument), and
// returns its tree. Only the library reads a regular file; when it refuses
// one, the file is read again to say where, and a ParseError carrying the
// path is thrown. When the file's size or times moved while it was read (or
// before it was read again), the ParseError is of Kind::Unconfirmed, for an
// accepted file too: its tree might mix two versions. A pipe or device,
// which cannot be read twice, is parsed as a Parser parses. Throws
// std::system_error when the file cannot be read.
inline Tree parseFile(const std::string& path, std::size_t pieceBytes = kFilePieceBytes) {
    ParseResult result = detail::ParseFile(path, pieceBytes);
    if (result.error) {
        throw *std::move(result.error);
    }
    return std::move(result.tree);
}

// As parse and parseFile above, and notes where each tag's start tag stands
// (see Places) in the same pass. Refusals are as above.
inline PlacedTree parse(std::string_view text, WithPlaces) {
    ParseResult result = detail::ParsePlacedText(text);
    if (result.error) {
        throw *std::move(result.error);
    }
    return PlacedTree{std::move(result.tree), std::move(result.places)};
}
inline PlacedTree parseFile(const std::string& path, WithPlaces,
                            std::size_t pieceBytes = kFilePieceBytes) {
    ParseResult result = detail::ParsePlacedFile(path, pieceBytes);
    if (result.error) {
        throw *std::move(result.error);
    }
    return PlacedTree{std::move(result.tree), std::move(result.places)};
}
#else
// Built without exceptions: the tree (and its places, when asked for), or
// the error.
inline ParseResult parse(std::string_view text) {
    return detail::ParseText(text);
}
inline ParseResult parse(std::string_view text, WithPlaces) {
    return detail::ParsePlacedText(text);
}
inline ParseResult parseFile(const std::string& path, WithPlaces,
                             std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParsePlacedFile(path, pieceBytes);
}
inline ParseResult parseFile(const std::string& path, std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParseFile(path, pieceBytes);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_PARSE_HPP
