// nkKivo/writer.hpp: writing a tree as XML. Include <nkKivo.hpp>, whose
// opening comment gives the conventions.
#ifndef NKKIVO_WRITER_HPP
#define NKKIVO_WRITER_HPP

#include <nkKivo/tree.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nkKivo {

// A tree the writer cannot express as XML: what() names the tag or the
// attribute and what is wrong with it.
class WriteError : public std::runtime_error {
  public:
    explicit WriteError(const std::string& message);
    WriteError(const WriteError&) = default;
    WriteError(WriteError&&) = default;
    WriteError& operator=(const WriteError&) = default;
    WriteError& operator=(WriteError&&) = default;
    // Out of line, so that the library alone holds the class's type
    // information and virtual table.
    ~WriteError() override;
};

// True when `name` is an XML 1.0 Name over its UTF-8 code points (':'
// allowed): the rule every name the writer writes, and every name in a
// path, holds to.
bool isXmlName(std::string_view name) noexcept;

// Why `name` cannot be written as the name of a `kind` ("tag",
// "attribute"): "the tag name "1a" is not an XML name"; nothing when it
// is an XML name.
std::optional<std::string> checkName(std::string_view name, std::string_view kind);

// Where the writer puts its output: it hands over the text in pieces of
// up to some kilobytes, in order.
class WriteSink {
  public:
    virtual void put(std::string_view text) = 0;

  protected:
    WriteSink() = default;
    WriteSink(const WriteSink&) = default;
    WriteSink& operator=(const WriteSink&) = default;
    // Out of line, so that the library alone holds the class's type
    // information and virtual table.
    virtual ~WriteSink();
};

namespace detail {

// Where the writer's text goes: `put(to, text)` with each piece. A stream
// is reached through a plain function, so that a program writing to one
// compiles no class of its own for it.
struct TextOut {
    void* to;
    void (*put)(void* to, std::string_view text);
};

// Writes the tree below `top` to `out`, each level of tags whose content
// is sub tags alone `indent` spaces further in (none: compact); "" or why it
// stopped.
std::string WriteTree(TextOut out, Tag top, std::size_t indent);

// WriteTree to a sink, a stream or whatever else takes std::string_view
// through <<.
template <typename Stream> std::string WriteTo(Stream& out, Tag top, std::size_t indent) {
    if constexpr (std::is_base_of_v<WriteSink, Stream>) {
        return WriteTree(TextOut{static_cast<WriteSink*>(&out),
                                 [](void* to, std::string_view text) {
                                     static_cast<WriteSink*>(to)->put(text);
                                 }},
                         top, indent);
    } else {
        return WriteTree(
            TextOut{&out,
                    [](void* to, std::string_view text) { *static_cast<Stream*>(to) << text; }},
            top, indent);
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
// `out` is a std::ostream, or anything that takes std::string_view through
// <<, or a WriteSink: a template, so that this header needs no <ostream>.
#if NKKIVO_HPP_EXCEPTIONS
template <typename Stream> void write(Stream& out, Tag top, WriteOptions options = WriteOptions()) {
    const std::string failure = detail::WriteTo(out, top, options.indent);
    if (!failure.empty()) {
        throw WriteError(failure);
    }
}

// write() into a string.
std::string toXml(Tag top, WriteOptions options = WriteOptions());
#else
template <typename Stream>
std::optional<WriteError> write(Stream& out, Tag top, WriteOptions options = WriteOptions()) {
    const std::string failure = detail::WriteTo(out, top, options.indent);
    return failure.empty() ? std::nullopt : std::optional<WriteError>(WriteError(failure));
}
#endif

} // namespace nkKivo

#endif // NKKIVO_WRITER_HPP
