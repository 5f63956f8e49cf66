// nkKivo/parse.hpp: parsing a document whole, in pieces or from a file,
// and saying where and why a refused one goes wrong, which takes expat
// itself. Include <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_PARSE_HPP
#define NKKIVO_PARSE_HPP

#include <nkKivo/tree.hpp>

#include <expat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace nkKivo {

// A document the library refused: the line and column (both from 1) where
// expat stops reading it, why, what kind of refusal it is, and for a file
// its path. what() gives "line L, column C: reason" for a text and
// "PATH: line L, column C: reason" for a file; without a place (line 0) the
// "line L, column C: " part is left out.
class ParseError : public std::runtime_error {
  public:
    enum class Kind {
        // expat refused the text: reason() is expat's message.
        NotWellFormed,
        // The text is well-formed, but passed one of the library's limits
        // (entity amplification, attributes its DTD adds by default).
        Limit,
        // A file the library refused changed before it could be read again
        // to place the refusal: no place (line and column 0), the path set.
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
    explicit operator bool() const noexcept { return !error; }
};

namespace detail {

// The size of one piece handed to the library or to expat: their lengths
// are int.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

// Hands `text` to `take(bytes, length, isFinal)` in pieces an int can
// measure, only the last marked final (an empty text as one empty piece,
// through a non-null pointer); false as soon as `take` refuses one.
template <typename Take> bool InIntPieces(std::string_view text, bool isFinal, Take take) {
    do {
        const std::size_t size = std::min(text.size(), kPieceBytes);
        const char* const bytes = text.empty() ? "" : text.data();
        if (!take(bytes, static_cast<int>(size), isFinal && size == text.size())) {
            return false;
        }
        text.remove_prefix(size);
    } while (!text.empty());
    return true;
}

// What the diagnosis expat needs to read a document in an encoding expat
// does not know itself but the library reads through its own tables. Those
// tables are the library's alone, so the library is asked, through nkKivo.h,
// by parsing small documents in that encoding: expat then reads each byte and
// sequence as the library's expat does, and counts columns in characters as
// that one does. It runs inside expat's callbacks, which nothing may throw
// through: it allocates only with std::malloc, and remembers a shortage
// (outOfMemory) rather than throwing.
class LearnedEncoding {
  public:
    LearnedEncoding() = default;
    LearnedEncoding(const LearnedEncoding&) = delete;
    LearnedEncoding& operator=(const LearnedEncoding&) = delete;
    ~LearnedEncoding() {
        std::free(probe_);
        std::free(cache_);
    }

    // expat's unknown encoding handler: fills `info` for the encoding `name`
    // when the library reads it.
    static int XMLCALL Handle(void* self, const XML_Char* name, XML_Encoding* info) noexcept {
        return static_cast<LearnedEncoding*>(self)->Describe(name, *info) ? XML_STATUS_OK
                                                                          : XML_STATUS_ERROR;
    }

    bool outOfMemory() const noexcept { return outOfMemory_; }

  private:
    static constexpr std::string_view kHeadStart = "<?xml version=\"1.0\" encoding=\"";
    static constexpr std::string_view kHeadEnd = "\"?>";
    // The longest body a probe puts after its head: a sequence of at most 4
    // bytes between two x in an element.
    static constexpr std::size_t kBodyBytes = 16;
    static constexpr std::size_t kSequenceBytes = 4;
    static constexpr std::size_t kFirstCacheSlots = 1024;
    static constexpr int kRefused = -1;

    struct CacheSlot {
        std::uint32_t sequence; // its bytes, the first highest; 0 when empty
        int codePoint;
    };

    bool Describe(const XML_Char* name, XML_Encoding& info) noexcept {
        std::free(probe_);
        std::free(cache_);
        cache_ = nullptr;
        slots_ = 0;
        cached_ = 0;
        const std::string_view parts[] = {kHeadStart, name, kHeadEnd};
        headLength_ = 0;
        for (const std::string_view part : parts) {
            headLength_ += part.size();
        }
        probe_ = static_cast<char*>(std::malloc(headLength_ + kBodyBytes));
        if (probe_ == nullptr) {
            outOfMemory_ = true;
            return false;
        }
        char* at = probe_;
        for (const std::string_view part : parts) {
            at += part.copy(at, part.size());
        }
        if (Probe("<a/>", true) == kRefused) {
            return false;
        }
        bool multiByte = false;
        for (unsigned byte = 0; byte < 0x100; ++byte) {
            const char single = static_cast<char>(byte);
            int entry = static_cast<int>(byte);
            if (byte >= 0x80) {
                entry = CodePoint(std::string_view(&single, 1));
                if (entry == kRefused) {
                    entry = SequenceLength(single);
                }
                lengths_[byte - 0x80] = static_cast<unsigned char>(entry < kRefused ? -entry : 0);
                multiByte = multiByte || entry < kRefused;
            }
            info.map[byte] = entry;
        }
        info.data = this;
        info.convert = multiByte ? Convert : nullptr;
        info.release = nullptr;
        return !outOfMemory_;
    }

    // -n when `lead` starts a sequence of n bytes, else -1. The library
    // accepts a lead byte that ends a piece which is not final, its sequence
    // still open; NUL, which no sequence holds, refuses that sequence as soon
    // as it is long enough to be read.
    int SequenceLength(char lead) noexcept {
        char body[kBodyBytes] = {'<', 'a', '>', lead};
        for (std::size_t length = 1; length <= kSequenceBytes; ++length) {
            if (Probe(std::string_view(body, 3 + length), false) == kRefused) {
                return length == 1 ? kRefused : -static_cast<int>(length);
            }
        }
        return kRefused;
    }

    static int XMLCALL Convert(void* self, const char* sequence) noexcept {
        auto& encoding = *static_cast<LearnedEncoding*>(self);
        const auto lead = static_cast<unsigned char>(sequence[0]);
        return encoding.CachedCodePoint(std::string_view(sequence, encoding.lengths_[lead - 0x80]));
    }

    // Each sequence is asked of the library once: a table of those seen,
    // open addressing, grown at half full. A text reads only so many
    // distinct characters before it ends or is refused.
    int CachedCodePoint(std::string_view sequence) noexcept {
        std::uint32_t key = 0;
        for (const char byte : sequence) {
            key = (key << 8U) | static_cast<unsigned char>(byte);
        }
        if (2 * (cached_ + 1) > slots_ && !Grow()) {
            return kRefused;
        }
        CacheSlot* slot = Find(cache_, slots_, key);
        if (slot->sequence != key) {
            slot->sequence = key;
            slot->codePoint = CodePoint(sequence);
            ++cached_;
        }
        return slot->codePoint;
    }

    static CacheSlot* Find(CacheSlot* slots, std::size_t count, std::uint32_t key) noexcept {
        const std::uint32_t hash = key * 2654435761U;
        std::size_t at = hash & (count - 1);
        while (slots[at].sequence != 0 && slots[at].sequence != key) {
            at = (at + 1) & (count - 1);
        }
        return &slots[at];
    }

    bool Grow() noexcept {
        const std::size_t count = slots_ == 0 ? kFirstCacheSlots : 2 * slots_;
        auto* const grown = static_cast<CacheSlot*>(std::calloc(count, sizeof(CacheSlot)));
        if (grown == nullptr) {
            outOfMemory_ = true;
            return false;
        }
        for (std::size_t i = 0; i < slots_; ++i) {
            if (cache_[i].sequence != 0) {
                *Find(grown, count, cache_[i].sequence) = cache_[i];
            }
        }
        std::free(cache_);
        cache_ = grown;
        slots_ = count;
        return true;
    }

    // What the library reads `sequence` as, or kRefused. Two x keep the
    // library's trimming of a value away from it.
    int CodePoint(std::string_view sequence) noexcept {
        char body[kBodyBytes] = {'<', 'a', '>', 'x'};
        constexpr std::string_view kClose = "x</a>";
        sequence.copy(body + 4, sequence.size());
        kClose.copy(body + 4 + sequence.size(), kClose.size());
        return Probe(std::string_view(body, sequence.size() + 9), true);
    }

    // Parses the head and `body` with the library: kRefused when it refuses
    // them, else the one character between the x in the a element's value,
    // or 0 when that is empty. Another value is refused too: a lead byte
    // read with an x after it as its trail, for one.
    // The library refuses a text when memory runs short as well: a refused
    // probe is asked again, so that a shortage that has passed is not taken
    // for the encoding's answer.
    int Probe(std::string_view body, bool isFinal) noexcept {
        const int answer = ProbeOnce(body, isFinal);
        return answer == kRefused && !outOfMemory_ ? ProbeOnce(body, isFinal) : answer;
    }

    int ProbeOnce(std::string_view body, bool isFinal) noexcept {
        body.copy(probe_ + headLength_, body.size());
        const KivoParserHandle parser = nkCreateKivoParser();
        if (parser == nullptr) {
            outOfMemory_ = true;
            return kRefused;
        }
        int answer = kRefused;
        if (nkParserKivoBuffer(parser, probe_, static_cast<int>(headLength_ + body.size()),
                               isFinal ? 1 : 0) != 0) {
            // Taken, not lent: a lent tree outlives its parser.
            const KivoTagHandle tree = nkGetParserKivo(parser, 1);
            const std::string_view value = View(nkGetKivoTagValue(tree));
            if (value.empty()) {
                answer = 0;
            } else if (value.size() >= 3 && value.front() == 'x' && value.back() == 'x') {
                answer = DecodeUtf8(value.substr(1, value.size() - 2));
            }
            nkDeleteKivoTag(tree);
        }
        nkDeleteKivoParser(parser);
        return answer;
    }

    // One character, or kRefused. EUC-JP's 8F A2 B7 is read as U+007E, so a
    // sequence can mean a character of one byte.
    static int DecodeUtf8(std::string_view text) noexcept {
        const auto first = static_cast<unsigned char>(text[0]);
        if (first < 0x80U) {
            return text.size() == 1 ? static_cast<int>(first) : kRefused;
        }
        const std::size_t length = first < 0xE0U ? 2 : first < 0xF0U ? 3 : 4;
        if (first < 0xC0U || text.size() != length) {
            return kRefused;
        }
        auto codePoint = static_cast<unsigned>(first & (0x7FU >> length));
        for (std::size_t i = 1; i < length; ++i) {
            codePoint = (codePoint << 6U) | (static_cast<unsigned char>(text[i]) & 0x3FU);
        }
        return static_cast<int>(codePoint);
    }

    char* probe_ = nullptr;
    std::size_t headLength_ = 0;
    bool outOfMemory_ = false;
    CacheSlot* cache_ = nullptr;
    std::size_t slots_ = 0;
    std::size_t cached_ = 0;
    // The length of the sequence each byte from 0x80 on starts, 0 for none.
    std::array<unsigned char, 0x80> lengths_{};
};

// Stands in for expat's XML_SetReparseDeferralEnabled where expat.h does not
// declare it: such an expat never defers a token, so there is nothing to
// switch. Where expat.h declares it (from 2.6, and in some distributions'
// older releases with the change brought back), overload resolution prefers
// that function, found through its XML_Parser argument, to this template;
// a test of the version number would miss those older releases.
struct NoDeferral {};
template <typename ExpatParser>
NoDeferral XML_SetReparseDeferralEnabled(ExpatParser /*parser*/, XML_Bool /*enabled*/) noexcept {
    return {};
}

inline void SetReparseDeferral(XML_Parser expat, bool enabled) noexcept {
    XML_SetReparseDeferralEnabled(expat, enabled ? XML_TRUE : XML_FALSE);
}

// An expat parser of the header's own that reads a text as the library's
// expat does: it reads the library's encodings, is handed pieces an int can
// measure, and is given a short first piece only with what follows, as the
// library gives it (expat tells the encoding from its first call), so that
// it stops where the library's expat stops. get() is null when memory was
// short for it; Parse then refuses.
class LibraryExpat {
  public:
    LibraryExpat() : expat_(XML_ParserCreate(nullptr)) {
        if (expat_ != nullptr) {
            XML_SetUnknownEncodingHandler(expat_, LearnedEncoding::Handle, &encoding_);
        }
    }
    LibraryExpat(const LibraryExpat&) = delete;
    LibraryExpat& operator=(const LibraryExpat&) = delete;
    ~LibraryExpat() {
        if (expat_ != nullptr) {
            XML_ParserFree(expat_);
        }
    }

    XML_Parser get() const noexcept { return expat_; }

    // Parses the next piece, or holds it back while the text is too short
    // to tell its encoding; false once expat refuses the text.
    bool Parse(std::string_view piece, bool isFinal) {
        if (!openingPassed_) {
            if (opening_.size() + piece.size() < kEncodingProbe && !isFinal) {
                opening_.append(piece);
                return true;
            }
            openingPassed_ = true;
            if (!opening_.empty()) {
                const std::string joined = opening_ + std::string(piece);
                opening_.clear();
                return ParseNow(joined, isFinal);
            }
        }
        return ParseNow(piece, isFinal);
    }

    // From here on, expat reads what it holds back to its end, as the
    // library's expat does with the piece it refuses.
    void StopDeferring() noexcept {
        if (expat_ != nullptr) {
            SetReparseDeferral(expat_, false);
        }
    }

    // How many bytes expat was handed in all, held-back ones once they went.
    std::uint64_t handedBytes() const noexcept { return handedBytes_; }

    bool outOfMemory() const noexcept { return expat_ == nullptr || encoding_.outOfMemory(); }

  private:
    static constexpr std::size_t kEncodingProbe = 4;

    bool ParseNow(std::string_view text, bool isFinal) {
        handedBytes_ += text.size();
        return expat_ != nullptr &&
               InIntPieces(text, isFinal, [this](const char* bytes, int length, bool last) {
                   return XML_Parse(expat_, bytes, length, last) != XML_STATUS_ERROR;
               });
    }

    LearnedEncoding encoding_;
    XML_Parser expat_;
    std::string opening_;
    bool openingPassed_ = false;
    std::uint64_t handedBytes_ = 0;
};

// Where the library refused a text for a reference to an entity that
// nothing expands: one declared only in an external DTD, which the library
// never reads, and not one of the entities it expands for a well-known DTD
// named by its public identifier. expat skips such a reference in text and
// drops one in an attribute value; the library refuses the document there.
// This runs an expat of its own over the same pieces, set up as the
// library's, and finds the first such reference in text, in a start tag or
// in an attribute default, at the reference itself, as expat places an
// undefined entity when there is no DTD to excuse it. Which names the
// library expands for which DTD it learns by asking the library, through
// nkKivo.h, to parse a tiny document with that DTD and reference. A
// document without a DOCTYPE has no such reference: expat refuses those
// itself, and this stops reading at its first start tag. Nothing here may
// throw through expat's callbacks: a shortage stops the parse and is
// remembered instead (outOfMemory).
class UnexpandedReference {
  public:
    UnexpandedReference() {
        // Without an expat, Feed finds nothing: its Parse refuses.
        if (expat_.get() == nullptr) {
            return;
        }
        XML_SetUserData(expat_.get(), this);
        XML_SetDefaultHandlerExpand(expat_.get(), OnProlog);
        XML_SetEntityDeclHandler(expat_.get(), OnEntity);
        XML_SetAttlistDeclHandler(expat_.get(), OnAttlist);
        XML_SetSkippedEntityHandler(expat_.get(), OnSkipped);
        XML_SetStartElementHandler(expat_.get(), OnStart);
    }

    // Reads the next piece the library is given.
    void Feed(std::string_view piece, bool isFinal) {
        if (!done_) {
            done_ = !expat_.Parse(piece, isFinal) || isFinal;
        }
    }

    // Before the piece the library refused: read what is held back to its
    // end, as the library's expat did.
    void StopDeferring() noexcept { expat_.StopDeferring(); }

    // The refusal, once such a reference was read; else empty.
    std::optional<ParseError> Refusal() const {
        if (!found_) {
            return std::nullopt;
        }
        return ParseError(line_, column_, XML_ErrorString(XML_ERROR_UNDEFINED_ENTITY));
    }

    bool outOfMemory() const noexcept { return outOfMemory_ || expat_.outOfMemory(); }

  private:
    template <typename Step> static void Guarded(void* self, Step step) noexcept {
        auto& reader = *static_cast<UnexpandedReference*>(self);
#if NKKIVO_HPP_EXCEPTIONS
        try {
            step(reader);
        } catch (...) {
            reader.outOfMemory_ = true;
            XML_StopParser(reader.expat_.get(), XML_FALSE);
        }
#else
        step(reader);
#endif
    }

    static bool IsBlank(char byte) noexcept {
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
    }

    static void XMLCALL OnProlog(void* self, const XML_Char* text, int length) noexcept {
        Guarded(self, [text, length](UnexpandedReference& reader) {
            reader.PrologToken(std::string_view(text, static_cast<std::size_t>(length)));
        });
    }

    void PrologToken(std::string_view token) {
        if (token == "<!DOCTYPE") {
            hasDoctype_ = true;
            inHead_ = true;
            return;
        }
        if (!inHead_ || token.empty() || IsBlank(token.front())) {
            return;
        }
        if (token == "[" || token == ">") {
            inHead_ = false;
        } else if (publicNext_ && token.size() >= 2) {
            publicId_.clear();
            for (const char byte : token.substr(1, token.size() - 2)) {
                if (!IsBlank(byte)) {
                    publicId_ += byte;
                } else if (!publicId_.empty() && publicId_.back() != ' ') {
                    publicId_ += ' ';
                }
            }
            if (!publicId_.empty() && publicId_.back() == ' ') {
                publicId_.pop_back();
            }
        }
        publicNext_ = token == "PUBLIC";
    }

    static void XMLCALL OnEntity(void* self, const XML_Char* name, int isParameter,
                                 const XML_Char* value, int length, const XML_Char* /*base*/,
                                 const XML_Char* /*systemId*/, const XML_Char* /*publicId*/,
                                 const XML_Char* /*notation*/) noexcept {
        Guarded(self, [=](UnexpandedReference& reader) {
            if (isParameter == 0) {
                reader.declared_.emplace_back(
                    name, value == nullptr ? std::string()
                                           : std::string(value, static_cast<std::size_t>(length)));
            }
        });
    }

    static void XMLCALL OnSkipped(void* self, const XML_Char* name, int isParameter) noexcept {
        Guarded(self, [name, isParameter](UnexpandedReference& reader) {
            if (isParameter == 0 && !reader.Expands(name)) {
                reader.Found(XML_GetCurrentLineNumber(reader.expat_.get()),
                             XML_GetCurrentColumnNumber(reader.expat_.get()) + 1);
            }
        });
    }

    // A default's literal is in expat's buffer, in the document's encoding,
    // from where expat places the attribute list handler's event on.
    static void XMLCALL OnAttlist(void* self, const XML_Char* /*element*/, const XML_Char* /*name*/,
                                  const XML_Char* /*type*/, const XML_Char* value,
                                  int /*isRequired*/) noexcept {
        Guarded(self, [value](UnexpandedReference& reader) {
            int offset = 0;
            int size = 0;
            const char* const buffer = XML_GetInputContext(reader.expat_.get(), &offset, &size);
            if (value == nullptr || buffer == nullptr || size <= offset) {
                return;
            }
            std::string literal;
            for (int at = offset; at < size; ++at) {
                if (buffer[at] != '\0') {
                    literal += buffer[at];
                    if (literal.size() > 1 && buffer[at] == literal.front()) {
                        break;
                    }
                }
            }
            reader.Check(literal);
        });
    }

    static void XMLCALL OnStart(void* self, const XML_Char* /*name*/,
                                const XML_Char** /*attributes*/) noexcept {
        Guarded(self, [](UnexpandedReference& reader) {
            if (reader.inProlog_) {
                reader.inProlog_ = false;
                XML_SetDefaultHandlerExpand(reader.expat_.get(), nullptr);
                if (!reader.hasDoctype_) {
                    reader.done_ = true;
                    XML_StopParser(reader.expat_.get(), XML_FALSE);
                    return;
                }
            }
            reader.captured_.clear();
            XML_SetDefaultHandlerExpand(reader.expat_.get(), OnCapture);
            XML_DefaultCurrent(reader.expat_.get());
            XML_SetDefaultHandlerExpand(reader.expat_.get(), nullptr);
            reader.Check(reader.captured_);
        });
    }

    static void XMLCALL OnCapture(void* self, const XML_Char* text, int length) noexcept {
        Guarded(self, [text, length](UnexpandedReference& reader) {
            reader.captured_.append(text, static_cast<std::size_t>(length));
        });
    }

    // The text of the current event: the first reference in it that nothing
    // expands is the refusal, counted from where expat places the event.
    void Check(std::string_view text) {
        const std::size_t at = FirstUnexpanded(text);
        if (at == std::string_view::npos) {
            return;
        }
        unsigned long long line = XML_GetCurrentLineNumber(expat_.get());
        unsigned long long column = XML_GetCurrentColumnNumber(expat_.get()) + 1;
        for (std::size_t i = 0; i < at; ++i) {
            const char byte = text[i];
            if (byte == '\n' || (byte == '\r' && (i + 1 == at || text[i + 1] != '\n'))) {
                ++line;
                column = 1;
            } else if (byte != '\r' && (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U) {
                ++column;
            }
        }
        Found(line, column);
    }

    // Where in `text` the first reference nothing expands begins, looking
    // into the declared entities it uses (with a list of texts still to
    // read, not recursion: entities nest as deep as a document likes); npos
    // when there is none.
    std::size_t FirstUnexpanded(std::string_view text) {
        std::size_t at = 0;
        std::string_view name;
        while (NextReference(text, at, name)) {
            std::vector<std::string_view> toRead{name};
            while (!toRead.empty()) {
                const std::string_view reading = toRead.back();
                toRead.pop_back();
                const auto declared =
                    std::find_if(declared_.begin(), declared_.end(),
                                 [reading](const auto& entity) { return entity.first == reading; });
                if (declared == declared_.end()) {
                    if (!Expands(std::string(reading))) {
                        return at;
                    }
                    continue;
                }
                std::size_t innerAt = 0;
                std::string_view inner;
                while (NextReference(declared->second, innerAt, inner)) {
                    toRead.push_back(inner);
                    innerAt += inner.size() + 2;
                }
            }
            at += name.size() + 2;
        }
        return std::string_view::npos;
    }

    // Finds the next entity reference in `text` from `at` on, character
    // references and the predefined entities passed over: its name in
    // `name` and `at` left at its '&'; false when there is none.
    static bool NextReference(std::string_view text, std::size_t& at, std::string_view& name) {
        for (; (at = text.find('&', at)) != std::string_view::npos; ++at) {
            const std::size_t end = text.find(';', at);
            if (end == std::string_view::npos) {
                break;
            }
            name = text.substr(at + 1, end - at - 1);
            if (!name.empty() && name.front() != '#' && name != "lt" && name != "gt" &&
                name != "amp" && name != "quot" && name != "apos") {
                return true;
            }
        }
        at = text.size();
        return false;
    }

    // Whether the library expands `name` for the DOCTYPE's public identifier,
    // asked once per name.
    bool Expands(const std::string& name) {
        for (const auto& [asked, expands] : asked_) {
            if (asked == name) {
                return expands;
            }
        }
        bool expands = false;
        if (!publicId_.empty()) {
            const std::string probe =
                "<!DOCTYPE a PUBLIC \"" + publicId_ + "\" \"\"><a>&" + name + ";</a>";
            const KivoParserHandle parser = nkCreateKivoParser();
            if (parser == nullptr) {
                outOfMemory_ = true;
                return true;
            }
            if (nkParserKivoBuffer(parser, probe.data(), static_cast<int>(probe.size()), 1) != 0) {
                const KivoTagHandle tree = nkGetParserKivo(parser, 1);
                expands = !View(nkGetKivoTagValue(tree)).empty();
                nkDeleteKivoTag(tree);
            }
            nkDeleteKivoParser(parser);
        }
        asked_.emplace_back(name, expands);
        return expands;
    }

    void Found(unsigned long long line, unsigned long long column) {
        found_ = true;
        done_ = true;
        line_ = line;
        column_ = column;
        XML_StopParser(expat_.get(), XML_FALSE);
    }

    LibraryExpat expat_;
    bool done_ = false;
    bool outOfMemory_ = false;
    bool inProlog_ = true;
    bool hasDoctype_ = false;
    bool inHead_ = false;
    bool publicNext_ = false;
    std::string publicId_;
    std::vector<std::pair<std::string, std::string>> declared_;
    std::vector<std::pair<std::string, bool>> asked_;
    std::string captured_;
    bool found_ = false;
    unsigned long long line_ = 0;
    unsigned long long column_ = 0;
};

// A second expat parser that places a refusal of the library: given the
// pieces the library accepted as they arrive, and the piece the library
// refused, it stops where the library's expat stopped, without any of the
// text kept (a LibraryExpat). It has no handlers but for attribute defaults:
// only a DTD that declares some makes it look at start tags.
//
// Fed the accepted pieces, it defers a token that is not yet whole as expat
// does by default, so one long token costs time in proportion to its length.
// The piece the library refused goes in through Locate, which first turns
// deferral off: expat then reads what it holds to the end, and so finds the
// error the library's expat found in the same bytes, however either defers.
class Diagnosis {
  public:
    Diagnosis() {
        if (expat_.get() == nullptr) {
            Fail(Failure::NoMemory, "out of memory");
        }
        XML_SetUserData(expat_.get(), this);
        XML_SetAttlistDeclHandler(expat_.get(), OnAttlist);
    }

    // Feeds the next piece the library accepted; false once expat refuses
    // the text, after which further pieces are ignored.
    bool Feed(std::string_view piece, bool isFinal) {
        references_.Feed(piece, isFinal);
        refused_ = refused_ || !expat_.Parse(piece, isFinal);
        return !refused_;
    }

    // Feeds the piece the library refused, read to its end; Error() then
    // says why.
    void Locate(std::string_view piece, bool isFinal) {
        expat_.StopDeferring();
        references_.StopDeferring();
        deferredBytes_ = expat_.handedBytes();
        Feed(piece, isFinal);
    }

    // How many bytes expat was handed with deferral off: only the piece the
    // library refused, and what was held back before it. A hook for tests,
    // which cannot time expat's work on a shared machine.
    std::uint64_t undeferredBytes() const noexcept {
        return deferredBytes_ ? expat_.handedBytes() - *deferredBytes_ : 0;
    }

    // The error for the text fed, which the library refused. When expat
    // refused it too, that is the error. When expat accepted it, the library
    // either ran out of memory or refused attributes its DTD defaults, once
    // they passed the limit of NKKIVO_DEFAULTED_BYTES_FLOOR and
    // NKKIVO_DEFAULTED_BYTES_FACTOR (nkKivo.h). The library
    // counts each such attribute as its name and value plus a small record of
    // its own, and the text read up to the end of the start tag; counted here
    // with kRecordBound bytes for that record, an upper bound, and the text
    // only up to the start tag's beginning, the limit is passed here no later
    // than there, so defaults that never pass it cannot have been refused and
    // the refusal was for memory. Past it, it is taken as the limit, the
    // likelier by far (a heap short by megabytes is).
    ParseError Error() const {
        if (std::optional<ParseError> refusal = references_.Refusal()) {
            return *std::move(refusal);
        }
        const XML_Error code = XML_GetErrorCode(expat_.get());
        // A reference finder that ran short may have missed the reference
        // the library refused at; then no place found here can be trusted.
        if (code == XML_ERROR_NO_MEMORY || expat_.outOfMemory() || references_.outOfMemory()) {
            Fail(Failure::NoMemory, "out of memory");
        }
        if (code != XML_ERROR_NONE) {
            return ParseError(XML_GetCurrentLineNumber(expat_.get()),
                              XML_GetCurrentColumnNumber(expat_.get()) + 1, XML_ErrorString(code),
                              IsLimit(code) ? ParseError::Kind::Limit
                                            : ParseError::Kind::NotWellFormed,
                              std::string());
        }
        if (!limitAt_) {
            Fail(Failure::NoMemory, "out of memory");
        }
        return ParseError(limitAt_->first, limitAt_->second, NKKIVO_DEFAULTED_LIMIT_MESSAGE,
                          ParseError::Kind::Limit, std::string());
    }

  private:
    static constexpr std::uint64_t kFloorBytes = NKKIVO_DEFAULTED_BYTES_FLOOR;
    static constexpr std::uint64_t kFactor = NKKIVO_DEFAULTED_BYTES_FACTOR;
    static constexpr std::uint64_t kRecordBound = 128;

    // expat's refusals of a well-formed text for one of its limits.
    static bool IsLimit(XML_Error code) noexcept {
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
        return code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH;
#else
        (void)code;
        return false;
#endif
    }

    static void XMLCALL OnAttlist(void* self, const XML_Char* /*element*/, const XML_Char* /*name*/,
                                  const XML_Char* /*type*/, const XML_Char* value,
                                  int /*isRequired*/) {
        if (value != nullptr) {
            XML_SetStartElementHandler(static_cast<Diagnosis*>(self)->expat_.get(), OnStart);
        }
    }

    static void XMLCALL OnStart(void* self, const XML_Char* /*name*/, const XML_Char** attrs) {
        static_cast<Diagnosis*>(self)->CountDefaulted(attrs);
    }

    void CountDefaulted(const XML_Char** attrs) {
        auto at = static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(expat_.get()));
        for (; attrs[at] != nullptr; at += 2) {
            defaultedBytes_ += kRecordBound + std::strlen(attrs[at]) + std::strlen(attrs[at + 1]);
        }
        const auto read = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(expat_.get()));
        if (!limitAt_ && defaultedBytes_ > kFloorBytes && defaultedBytes_ > kFactor * read) {
            limitAt_.emplace(XML_GetCurrentLineNumber(expat_.get()),
                             XML_GetCurrentColumnNumber(expat_.get()) + 1);
        }
    }

    LibraryExpat expat_;
    UnexpandedReference references_;
    bool refused_ = false;
    // What expat had been handed when Locate began; empty before.
    std::optional<std::uint64_t> deferredBytes_;
    std::uint64_t defaultedBytes_ = 0;
    std::optional<std::pair<unsigned long long, unsigned long long>> limitAt_;
};

// Hands `text` to the library in pieces it can take; false when refused.
inline bool FeedLibrary(KivoParserHandle parser, std::string_view text, bool isFinal) {
    return InIntPieces(text, isFinal, [parser](const char* bytes, int length, bool last) {
        return nkParserKivoBuffer(parser, bytes, length, last) != 0;
    });
}

struct ParserDeleter {
    void operator()(KivoParserHandle parser) const noexcept { nkDeleteKivoParser(parser); }
};

using ParserOwner = std::unique_ptr<KivoParser, ParserDeleter>;

inline ParserOwner CreateParser() {
    ParserOwner parser(nkCreateKivoParser());
    if (!parser) {
        Fail(Failure::NoMemory, "out of memory");
    }
    return parser;
}

// The library's parser and its Diagnosis, for text that cannot be read
// again: each piece goes to the library first, and to the Diagnosis after,
// as accepted or to be located. The Diagnosis goes once the library has
// given its last answer.
class Stream {
  public:
    Stream() : parser_(CreateParser()), diagnosis_(std::make_unique<Diagnosis>()) {}

    // The error when the library refuses the piece, else empty.
    std::optional<ParseError> Feed(std::string_view piece, bool isFinal) {
        if (FeedLibrary(parser_.get(), piece, isFinal)) {
            if (isFinal) {
                diagnosis_.reset();
            } else {
                diagnosis_->Feed(piece, false);
            }
            return std::nullopt;
        }
        const std::unique_ptr<Diagnosis> diagnosis = std::move(diagnosis_);
        diagnosis->Locate(piece, isFinal);
        undeferredBytes_ = diagnosis->undeferredBytes();
        return diagnosis->Error();
    }

    KivoParserHandle handle() const noexcept { return parser_.get(); }

    // Diagnosis::undeferredBytes() of the refusal, 0 before one.
    std::uint64_t undeferredBytes() const noexcept { return undeferredBytes_; }

  private:
    ParserOwner parser_;
    std::unique_ptr<Diagnosis> diagnosis_;
    std::uint64_t undeferredBytes_ = 0;
};

} // namespace detail

// Parses a document fed in pieces, cut anywhere. Beside the library it runs
// a second expat over each piece the library accepts, to learn the line,
// column and reason of a refusal; neither keeps the text, so memory is the
// tree plus what expat holds of an unfinished token, and time grows in
// proportion to the text, however long one token is. A Parser serves one
// document.
class Parser {
  public:
    // Throws std::bad_alloc when memory is short.
    Parser() = default;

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
        return Tree::own(nkGetParserKivo(stream_.handle(), 1));
    }

  private:
    enum class State { Open, Ended, Refused };

    std::optional<ParseError> Feed(std::string_view piece, bool isFinal) {
        if (state_ != State::Open) {
            detail::Fail(detail::Failure::BadState, "the parser's document has already ended");
        }
        state_ = State::Refused;
        std::optional<ParseError> error = stream_.Feed(piece, isFinal);
        if (!error) {
            state_ = isFinal ? State::Ended : State::Open;
        }
        return error;
    }

    detail::Stream stream_;
    State state_ = State::Open;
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
    Diagnosis diagnosis;
    diagnosis.Locate(text, true);
    result.error = diagnosis.Error();
    return result;
}

// A file that cannot be read: std::system_error, or built without
// exceptions an error at line 0, column 0.
inline ParseResult Unreadable(const std::string& message, const std::string& path) {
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

inline ParseError InFile(const ParseError& error, const std::string& path) {
    return ParseError(error.line(), error.column(), error.reason(), error.kind(), path);
}

// What tells one version of a regular file from another: its size and the
// time of its last change. Empty when the path names no regular file.
struct FileStamp {
    std::uintmax_t size;
    std::filesystem::file_time_type changed;

    bool operator==(const FileStamp& other) const noexcept {
        return size == other.size && changed == other.changed;
    }
};

inline std::optional<FileStamp> StampOf(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return std::nullopt;
    }
    const std::filesystem::file_time_type changed = std::filesystem::last_write_time(file, error);
    if (error) {
        return std::nullopt;
    }
    return FileStamp{size, changed};
}

// Reads `in` into `piece`, as much as fits; the view of what was read, and
// in `isFinal` whether the file ended. False when reading failed.
inline bool ReadPiece(std::ifstream& in, std::string& piece, std::string_view& read,
                      bool& isFinal) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in.bad()) {
        return false;
    }
    isFinal = in.eof();
    read = std::string_view(piece.data(), static_cast<std::size_t>(in.gcount()));
    return true;
}

// What the library was given of a file before it refused it: the pieces'
// size, their total, and whether the last one was final.
struct RefusedRead {
    std::size_t pieceBytes;
    std::uint64_t bytes;
    bool isFinal;
};

inline ParseError Unconfirmed(const std::string& path) {
    return ParseError(0, 0,
                      "the file changed while it was read, so where it was refused cannot be "
                      "confirmed",
                      ParseError::Kind::Unconfirmed, path);
}

// Places the refusal of a regular file by reading it again: the Diagnosis
// is given the same pieces as the library, the last through Locate. When
// the file's stamp differs from `before`, or it no longer ends or goes on
// where the library's last piece did, the place found would belong to
// other text.
inline ParseError LocateInFile(const std::string& path, const FileStamp& before,
                               const RefusedRead& refused) {
    std::ifstream in(path, std::ios::binary);
    Diagnosis diagnosis;
    std::string piece(refused.pieceBytes, '\0');
    std::uint64_t bytes = 0;
    bool isFinal = false;
    bool placed = false;
    std::string_view read;
    while (in && ReadPiece(in, piece, read, isFinal)) {
        bytes += read.size();
        // A file the size of whole pieces ends in an empty final piece.
        const bool reached =
            bytes > refused.bytes || (bytes == refused.bytes && (isFinal || !refused.isFinal));
        if (reached) {
            placed = bytes == refused.bytes && isFinal == refused.isFinal;
            if (placed) {
                diagnosis.Locate(read, isFinal);
            }
            break;
        }
        if (isFinal) {
            break;
        }
        if (!diagnosis.Feed(read, false)) {
            placed = true;
            break;
        }
    }
    in.close();
    const std::optional<FileStamp> after = StampOf(path);
    if (!placed || !after || !(*after == before)) {
        return Unconfirmed(path);
    }
    return InFile(diagnosis.Error(), path);
}

// A file that is not a regular one (a pipe, a device) cannot be read
// twice: it is parsed as a Parser parses, its Diagnosis beside the library.
inline ParseResult ParseStreamFile(std::ifstream& in, const std::string& path,
                                   std::size_t pieceBytes) {
    ParseResult result;
    Stream stream;
    std::string piece(pieceBytes, '\0');
    std::string_view read;
    for (bool isFinal = false; !isFinal;) {
        if (!ReadPiece(in, piece, read, isFinal)) {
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
// nor a copy of it is ever held whole; only a refusal reads it again.
inline ParseResult ParseFile(const std::string& path, std::size_t pieceBytes) {
    if (pieceBytes == 0) {
        Fail(Failure::BadArgument, "parseFile with pieces of 0 bytes");
    }
    const std::optional<FileStamp> before = StampOf(path);
    std::ifstream in(path, std::ios::binary);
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
        if (!ReadPiece(in, piece, read, refused.isFinal)) {
            return Unreadable("cannot read " + path, path);
        }
        refused.bytes += read.size();
        if (!FeedLibrary(parser.get(), read, refused.isFinal)) {
            in.close();
            result.error = LocateInFile(path, *before, refused);
            return result;
        }
    }
    result.tree = Tree::own(nkGetParserKivo(parser.get(), 1));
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
// path is thrown: of Kind::Unconfirmed when the file's size or time of last
// change moved meanwhile. A pipe or device, which cannot be read twice, is
// parsed as a Parser parses. Throws std::system_error when the file cannot
// be read.
inline Tree parseFile(const std::string& path, std::size_t pieceBytes = kFilePieceBytes) {
    ParseResult result = detail::ParseFile(path, pieceBytes);
    if (result.error) {
        throw *std::move(result.error);
    }
    return std::move(result.tree);
}
#else
// Built without exceptions: the tree, or the error.
inline ParseResult parse(std::string_view text) {
    return detail::ParseText(text);
}
inline ParseResult parseFile(const std::string& path, std::size_t pieceBytes = kFilePieceBytes) {
    return detail::ParseFile(path, pieceBytes);
}
#endif

} // namespace nkKivo

#endif // NKKIVO_PARSE_HPP
