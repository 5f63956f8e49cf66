// nkKivo/path.hpp: selecting tags by a path, a small language for "which
// tags". Include <nkKivo.hpp>, whose opening comment gives the conventions.
//
// The grammar, whole:
//   path      = [ "/" | "//" ] step { ( "/" | "//" ) step }
//   step      = name { test } | "*" { test } | "." | ".."
//   test      = "[" s "@" name s [ "=" s quoted s ] "]"
//   quoted    = "'" { any byte but ' } "'" | '"' { any byte but " } '"'
//   s         = { space | tab | CR | LF }
//   name      = an XML name in UTF-8: a letter, '_', ':' or another name
//               start character, then any of those, digits, '-', '.' and
//               the other name characters (the rule the writer holds to)
// Its meaning:
//   a/b       the sub tags named b of the sub tags named a
//   *         any sub tag
//   .  ..     the tag itself; its parent (none above a top tag)
//   a//b      the tags named b anywhere below a tag named a
//   [@k]      keeps the tags that have the attribute k
//   [@k='v']  keeps those whose attribute k is v, byte for byte
// A path without a leading slash is relative: it starts from the tag given.
// One with a leading "/" starts above the top tag of that tag's tree, so its
// first step names the top tag itself ("/config/server"); a leading "//"
// finds its first step at any depth of the whole tree, top tag included.
// Names compare byte for byte, prefix and colon included. White space may
// stand only where s does, between the parts of a test ("[ @k = 'v' ]"
// means "[@k='v']"), and inside a quoted value, where it is part of the
// value; not inside a name, after "@" or between steps. After a leading "/"
// or "//", and after any "//", comes a name or "*", not "." or "..".
// Whatever else a path holds is refused where it stands, never read as a
// name no tag has: "text()", "[@id>1]" and "a,b" are errors, so an empty
// selection always means that no tag fits.
#ifndef NKKIVO_PATH_HPP
#define NKKIVO_PATH_HPP

#include <nkKivo/tree.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nkKivo {

// A path outside the grammar above: where it goes wrong (a byte offset into
// the path, its length when it ends too soon) and what was expected there.
// what() says: malformed path "a/[x]": at offset 2, expected a name, '*', '.'
// or '..'; a path holding '"' stands between single quotes instead.
class PathError : public std::invalid_argument {
  public:
    PathError(std::string_view path, std::size_t offset, const std::string& expected);
    PathError(const PathError&) = default;
    PathError(PathError&&) = default;
    PathError& operator=(const PathError&) = default;
    PathError& operator=(PathError&&) = default;
    // Out of line, so that the library alone holds the class's type
    // information and virtual table.
    ~PathError() override;

    const std::string& path() const noexcept { return path_; }
    // Bytes from the path's start to where it goes wrong.
    std::size_t offset() const noexcept { return offset_; }
    // What would have been right there, e.g. "']'".
    const std::string& expected() const noexcept { return expected_; }

  private:
    std::string path_;
    std::size_t offset_;
    std::string expected_;
};

// Why `path` is outside the grammar above, or nothing when it is a path.
std::optional<PathError> checkPath(std::string_view path);

namespace detail {

// The tags `path` selects from `context` into `selected`; the error, with
// nothing selected, when `path` is malformed.
std::optional<PathError> Select(Tag context, std::string_view path, std::vector<Tag>& selected);

// select and selectFirst as a build with exceptions makes them.
std::vector<Tag> SelectOrThrow(Tag context, std::string_view path);
Tag SelectFirstOrThrow(Tag context, std::string_view path);

} // namespace detail

// The tags `path` selects from `context` (see the grammar above), in
// document order, each once; empty when there are none or `context` is a
// null Tag. A malformed path throws PathError; built without exceptions, it
// prints the error and aborts, so check a path from outside with checkPath
// first. Cost: each step looks at the sub tags, or for "//" the subtrees,
// of what the step before selected; ".." and a step from nested tags take
// one more walk of the tree. Nothing recurses, so any depth is fine.
inline std::vector<Tag> select(Tag context, std::string_view path) {
#if NKKIVO_HPP_EXCEPTIONS
    return detail::SelectOrThrow(context, path);
#else
    std::vector<Tag> selected;
    if (const std::optional<PathError> failure = detail::Select(context, path, selected)) {
        detail::Abort(failure->what());
    }
    return selected;
#endif
}

// The first tag `path` selects from `context` in document order, or a null
// Tag; a malformed path is refused as by select.
inline Tag selectFirst(Tag context, std::string_view path) {
#if NKKIVO_HPP_EXCEPTIONS
    return detail::SelectFirstOrThrow(context, path);
#else
    const std::vector<Tag> selected = select(context, path);
    return selected.empty() ? Tag() : selected.front();
#endif
}

} // namespace nkKivo

#endif // NKKIVO_PATH_HPP
