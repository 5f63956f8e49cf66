#include <nkKivo/convert.hpp>
#include <nkKivo/writer.hpp>

#include <vector>

namespace nkKivo {

namespace {

enum class Context { Text, AttrValue };

// The reference a byte must be written as, "" when it is written as it is,
// nullptr when it cannot be written at all.
inline const char* EscapeOf(char byte, Context context) noexcept {
    switch (byte) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    case '\'':
        return "&apos;";
    case '\r':
        return "&#13;";
    case '\t':
        return context == Context::Text ? "" : "&#9;";
    case '\n':
        return context == Context::Text ? "" : "&#10;";
    default:
        return static_cast<unsigned char>(byte) < 0x20 ? nullptr : "";
    }
}

// Writes `text` escaped for `context`; false, with part of it written, at a
// byte that XML 1.0 cannot carry.
template <typename Out> bool WriteEscaped(Out& out, std::string_view text, Context context) {
    std::size_t plain = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char* const escape = EscapeOf(text[at], context);
        if (escape == nullptr) {
            return false;
        }
        if (*escape != '\0') {
            out << text.substr(plain, at - plain) << escape;
            plain = at + 1;
        }
    }
    out << text.substr(plain);
    return true;
}

// Writes the start tag and the value of `tag`: `<name a="v">value`, or
// `<name a="v"/>` when it has neither value nor sub tags. Returns whether an
// end tag is owed; fails with a message naming what cannot be written.
template <typename Out> bool WriteOpening(Out& out, Tag tag, std::string& failure) {
    const std::string_view name = tag.name();
    if (!isXmlName(name)) {
        failure = checkName(name, "tag").value_or(std::string());
        return false;
    }
    out << '<' << name;
    for (const Attr attr : tag.attrs()) {
        if (!isXmlName(attr.name)) {
            failure = "the attribute name " + quoted(attr.name) + " of tag " + quoted(name) +
                      " is not an XML name";
            return false;
        }
        out << ' ' << attr.name << "=\"";
        if (!WriteEscaped(out, attr.value, Context::AttrValue)) {
            failure = "the attribute " + quoted(attr.name) + " of tag " + quoted(name) +
                      " holds a control byte XML cannot carry";
            return false;
        }
        out << '"';
    }
    if (tag.value().empty() && tag.subTags().empty()) {
        out << "/>";
        return false;
    }
    out << '>';
    if (!WriteEscaped(out, tag.value(), Context::Text)) {
        failure = "the value of tag " + quoted(name) + " holds a control byte XML cannot carry";
    }
    return true;
}

// Writes a line break and `spaces` spaces.
template <typename Out> void WriteLineStart(Out& out, std::size_t spaces) {
    out << '\n';
    for (std::size_t i = 0; i < spaces; ++i) {
        out << ' ';
    }
}

// Writes the tree below `top`, each level of tags whose content is sub tags
// alone `indent` spaces further in (none: compact); returns "" or why it
// stopped. It keeps its own stack of open tags, so any depth is fine.
template <typename Out> std::string WriteAll(Out& out, Tag top, std::size_t indent) {
    if (!top) {
        return "there is no tree to write";
    }
    struct Open {
        Tag tag;
        std::size_t next;
        bool onLines; // its sub tags and end tag each start a line
    };
    std::vector<Open> open;
    std::string failure;
    for (Tag tag = top;;) {
        const bool parentOnLines = open.empty() || open.back().onLines;
        if (!open.empty() && parentOnLines) {
            WriteLineStart(out, open.size() * indent);
        }
        const bool owesEndTag = WriteOpening(out, tag, failure);
        if (!failure.empty()) {
            return failure;
        }
        if (owesEndTag) {
            // A tag with a value, and all below it, stay compact: the only
            // white space a parse drops is that around text runs, and a
            // value is left exactly as it is.
            open.push_back({tag, 0, indent > 0 && parentOnLines && tag.value().empty()});
        }
        // Close what is done, then go on with the next sub tag of what is left.
        while (!open.empty() && open.back().next == open.back().tag.subTags().size()) {
            if (open.back().onLines) {
                WriteLineStart(out, (open.size() - 1) * indent);
            }
            out << "</" << open.back().tag.name() << '>';
            open.pop_back();
        }
        if (open.empty()) {
            return failure;
        }
        tag = open.back().tag.subTag(open.back().next++);
    }
}

// A string as the writer's output.
struct StringOut {
    std::string& text;
    StringOut& operator<<(std::string_view piece) {
        text.append(piece);
        return *this;
    }
    StringOut& operator<<(char byte) {
        text += byte;
        return *this;
    }
};

// A sink as the writer's output, given the text in pieces of about
// kFlushBytes, so that a stream sees a few large writes, not one a name.
class BufferedOut {
  public:
    static constexpr std::size_t kFlushBytes = std::size_t{16} * 1024;

    explicit BufferedOut(detail::TextOut out) : out_(out) { buffer_.reserve(kFlushBytes * 2); }
    BufferedOut(const BufferedOut&) = delete;
    BufferedOut& operator=(const BufferedOut&) = delete;
    ~BufferedOut() = default;

    BufferedOut& operator<<(std::string_view piece) {
        buffer_.append(piece);
        FlushPast(kFlushBytes);
        return *this;
    }
    BufferedOut& operator<<(char byte) {
        buffer_ += byte;
        FlushPast(kFlushBytes);
        return *this;
    }

    // Hands over whatever is left.
    void Flush() { FlushPast(0); }

  private:
    void FlushPast(std::size_t bytes) {
        if (buffer_.size() > bytes) {
            out_.put(out_.to, buffer_);
            buffer_.clear();
        }
    }

    detail::TextOut out_;
    std::string buffer_;
};

} // namespace

WriteError::WriteError(const std::string& message) : std::runtime_error(message) {}

WriteError::~WriteError() = default;

WriteSink::~WriteSink() = default;

std::string detail::WriteTree(TextOut to, Tag top, std::size_t indent) {
    BufferedOut out(to);
    std::string failure = WriteAll(out, top, indent);
    out.Flush();
    return failure;
}

std::string toXml(Tag top, WriteOptions options) {
    std::string text;
    StringOut out{text};
    const std::string failure = WriteAll(out, top, options.indent);
    if (!failure.empty()) {
        throw WriteError(failure);
    }
    return text;
}

} // namespace nkKivo
