// nkKivo/writer.hpp: writing a tree as XML. Include <nkKivo.hpp>, whose
// opening comment gives the conventions.
#ifndef NKKIVO_WRITER_HPP
#define NKKIVO_WRITER_HPP

#include <nkKivo/convert.hpp>
#include <nkKivo/tree.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nkKivo {

// A tree the writer cannot express as XML: what() names the tag or the
// attribute and what is wrong with it.
class WriteError : public std::runtime_error {
  public:
    explicit WriteError(const std::string& message) : std::runtime_error(message) {}
};

namespace detail {

// The next code point of UTF-8 `text` from `at`, which it advances; -1 for
// a malformed, overlong or surrogate sequence or one beyond U+10FFFF.
inline long NextCodePoint(std::string_view text, std::size_t& at) noexcept {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || text.size() - at < static_cast<std::size_t>(extra)) {
        return -1;
    }
    long point = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        if ((byte & 0xC0) != 0x80) {
            return -1;
        }
        point = (point << 6) | (byte & 0x3F);
    }
    const long smallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return -1;
    }
    return point;
}

inline bool IsNameStartChar(long c) noexcept {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

inline bool IsNameChar(long c) noexcept {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// An XML 1.0 Name over the UTF-8 code points of `name`, ':' allowed.
inline bool IsXmlName(std::string_view name) noexcept {
    std::size_t at = 0;
    bool first = true;
    while (at < name.size()) {
        const long point = NextCodePoint(name, at);
        if (!(first ? IsNameStartChar(point) : IsNameChar(point))) {
            return false;
        }
        first = false;
    }
    return !first;
}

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
    if (!IsXmlName(name)) {
        failure = "the tag name " + Quoted(name) + " is not an XML name";
        return false;
    }
    out << '<' << name;
    for (const Attr attr : tag.attrs()) {
        if (!IsXmlName(attr.name)) {
            failure = "the attribute name " + Quoted(attr.name) + " of tag " + Quoted(name) +
                      " is not an XML name";
            return false;
        }
        out << ' ' << attr.name << "=\"";
        if (!WriteEscaped(out, attr.value, Context::AttrValue)) {
            failure = "the attribute " + Quoted(attr.name) + " of tag " + Quoted(name) +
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
        failure = "the value of tag " + Quoted(name) + " holds a control byte XML cannot carry";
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
template <typename Out> std::string WriteTree(Out& out, Tag top, std::size_t indent) {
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

} // namespace detail

// How write lays its output out. C++17 has no designated initializers:
// WriteOptions{2}, or WriteOptions::indentedBy(2), asks for two spaces.
struct WriteOptions {
    // Spaces per level; 0 writes compact XML.
    std::size_t indent = 0;

    static WriteOptions indentedBy(std::size_t spaces) noexcept { return WriteOptions{spaces}; }
};

// Writes the tree below `top` as compact XML (UTF-8, no declaration, no
// added white space) to `out`: each tag as <name a="v" ...> then its value,
// then its sub tags in order, then </name>, or as <name a="v"/> when it has
// neither value nor sub tags. In text & < > " ' and CR are written as
// references; in attribute values tab and LF as well. Bytes from 0x80 on go
// out as they are.
//
// What it writes is a copy of the TREE, not of the text it was parsed from:
// a parse trims each run of text and joins the runs of one tag into its
// value, and the writer puts the value before the sub tags. Parsing its
// output gives the same tree again for every tree a parse gives; a value
// built by hand with white space at either end comes back trimmed.
//
// With options.indent N above 0, a tag whose content is sub tags alone (an
// empty value) has each sub tag start a new line N spaces further in than
// itself, and its end tag start a line level with it: white space only
// between tags, which a parse drops, so the tree read back is the same. A
// tag with a value is written exactly as compact XML, with everything
// below it, on the line it starts: nothing is ever added next to a value.
// The top tag starts where `out` stands and no line break follows the last
// end tag. A tag N levels down costs N times the indent in spaces.
//
// A tag or attribute name that is not an XML 1.0 Name, a null `top`, or
// another byte below 0x20 in a value throws WriteError naming the tag or
// attribute; what was written before it is not to be used. The stream's own
// failures are left in its state.
//
// `out` is a std::ostream, or anything that takes std::string_view and char
// through <<: a template, so that this header needs no <ostream>.
#if NKKIVO_HPP_EXCEPTIONS
template <typename Stream> void write(Stream& out, Tag top, WriteOptions options = WriteOptions()) {
    const std::string failure = detail::WriteTree(out, top, options.indent);
    if (!failure.empty()) {
        throw WriteError(failure);
    }
}

// write() into a string.
inline std::string toXml(Tag top, WriteOptions options = WriteOptions()) {
    std::string text;
    detail::StringOut out{text};
    write(out, top, options);
    return text;
}
#else
template <typename Stream>
std::optional<WriteError> write(Stream& out, Tag top, WriteOptions options = WriteOptions()) {
    const std::string failure = detail::WriteTree(out, top, options.indent);
    return failure.empty() ? std::nullopt : std::optional<WriteError>(WriteError(failure));
}
#endif

} // namespace nkKivo

#endif // NKKIVO_WRITER_HPP
