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

#include <nkKivo/convert.hpp>
#include <nkKivo/tree.hpp>
#include <nkKivo/writer.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nkKivo {
namespace detail {

// `path` as a message shows it: between the quote it does not hold, so that
// its own quotes read as written ("a[@k='v']" but 'a[@k="v"]'; one holding
// both stands between '"' as it is, the ": at offset" after it marking the
// end). Bytes below 0x20, 0x7F and '\' become \xHH, so that the message
// stays one line and no path text passes for an escape.
inline std::string QuotedPath(std::string_view path) {
    const bool onlyDouble =
        path.find('"') != std::string_view::npos && path.find('\'') == std::string_view::npos;
    return QuotedWith(path, onlyDouble ? '\'' : '"', false);
}

} // namespace detail

// A path outside the grammar above: where it goes wrong (a byte offset into
// the path, its length when it ends too soon) and what was expected there.
// what() says: malformed path "a/[x]": at offset 2, expected a name, '*', '.'
// or '..'; a path holding '"' stands between single quotes instead.
class PathError : public std::invalid_argument {
  public:
    PathError(std::string_view path, std::size_t offset, const std::string& expected)
        : std::invalid_argument("malformed path " + detail::QuotedPath(path) + ": at offset " +
                                std::to_string(offset) + ", expected " + expected),
          path_(path), offset_(offset), expected_(expected) {}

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

namespace detail {

// How a step reaches from one tag to the next. Self and DescendantOrSelf
// start an absolute path: they look at the top tag itself.
enum class Axis { Child, Descendant, Self, DescendantOrSelf };
enum class StepKind { Name, AnyName, Here, Parent };

struct AttrTest {
    std::string name;
    std::optional<std::string> value; // empty: having the attribute is enough
};

struct PathStep {
    Axis axis;
    StepKind kind;
    std::string name;
    std::vector<AttrTest> tests;
};

struct CompiledPath {
    bool absolute = false;
    std::vector<PathStep> steps;
};

// Reads a path by the grammar above, one byte of lookahead, no recursion.
class PathReader {
  public:
    explicit PathReader(std::string_view path) noexcept : path_(path) {}

    // The steps, or the first place the path breaks the grammar.
    std::optional<PathError> Read(CompiledPath& compiled) {
        Axis axis = Axis::Child;
        if (Skip("//")) {
            compiled.absolute = true;
            axis = Axis::DescendantOrSelf;
        } else if (Skip("/")) {
            compiled.absolute = true;
            axis = Axis::Self;
        }
        for (;;) {
            PathStep step{axis, StepKind::Name, {}, {}};
            if (!ReadStep(step)) {
                return failure_;
            }
            compiled.steps.push_back(std::move(step));
            if (at_ == path_.size()) {
                return std::nullopt;
            }
            if (Skip("//")) {
                axis = Axis::Descendant;
            } else if (Skip("/")) {
                axis = Axis::Child;
            } else {
                const bool canTest = compiled.steps.back().kind == StepKind::Name ||
                                     compiled.steps.back().kind == StepKind::AnyName;
                return Fail(canTest ? "'[', '/', '//' or the end" : "'/', '//' or the end");
            }
        }
    }

  private:
    static bool IsSpace(char byte) noexcept {
        return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
    }

    bool Skip(std::string_view token) noexcept {
        if (path_.substr(at_, token.size()) != token) {
            return false;
        }
        at_ += token.size();
        return true;
    }

    void SkipSpace() noexcept {
        while (at_ < path_.size() && IsSpace(path_[at_])) {
            ++at_;
        }
    }

    std::optional<PathError> Fail(const std::string& expected) {
        failure_.emplace(path_, at_, expected);
        return failure_;
    }

    bool ReadStep(PathStep& step) {
        const bool nameOnly = step.axis != Axis::Child;
        if (!nameOnly && Skip("..")) {
            step.kind = StepKind::Parent;
            return true;
        }
        if (!nameOnly && Skip(".")) {
            step.kind = StepKind::Here;
            return true;
        }
        if (Skip("*")) {
            step.kind = StepKind::AnyName;
        } else if (!ReadName(step.name)) {
            Fail(nameOnly ? "a name or '*'" : "a name, '*', '.' or '..'");
            return false;
        }
        while (Skip("[")) {
            step.tests.emplace_back();
            if (!ReadTest(step.tests.back())) {
                return false;
            }
        }
        return true;
    }

    // Reads an XML name, code point by code point. Only such a name can stand
    // for a tag or an attribute of a document, so the first character that
    // cannot (an operator, a bracket, a comma, a byte that is no UTF-8) ends
    // it, and the grammar is asked about that character instead.
    bool ReadName(std::string& name) {
        const std::size_t start = at_;
        while (at_ < path_.size()) {
            std::size_t next = at_;
            const long point = NextCodePoint(path_, next);
            if (!(at_ == start ? IsNameStartChar(point) : IsNameChar(point))) {
                break;
            }
            at_ = next;
        }
        name.assign(path_.substr(start, at_ - start));
        return at_ > start;
    }

    // Reads a test after its '['. White space may part its parts, so that a
    // long test can be laid out to be read, but "@" and its name are one.
    bool ReadTest(AttrTest& test) {
        SkipSpace();
        if (!Skip("@")) {
            Fail("'@'");
            return false;
        }
        if (!ReadName(test.name)) {
            Fail("an attribute name");
            return false;
        }
        SkipSpace();
        if (Skip("=")) {
            SkipSpace();
            const char quote = at_ < path_.size() ? path_[at_] : '\0';
            if (quote != '\'' && quote != '"') {
                Fail("a quoted value, 'v' or \"v\"");
                return false;
            }
            const std::size_t end = path_.find(quote, at_ + 1);
            if (end == std::string_view::npos) {
                at_ = path_.size();
                Fail(std::string("the closing ") + quote);
                return false;
            }
            test.value = std::string(path_.substr(at_ + 1, end - at_ - 1));
            at_ = end + 1;
            SkipSpace();
        }
        if (!Skip("]")) {
            Fail(test.value ? "']'" : "'=' or ']'");
            return false;
        }
        return true;
    }

    std::string_view path_;
    std::size_t at_ = 0;
    std::optional<PathError> failure_;
};

inline bool Matches(const PathStep& step, Tag tag) {
    if (step.kind == StepKind::Name && tag.name() != step.name) {
        return false;
    }
    for (const AttrTest& test : step.tests) {
        const std::optional<std::string_view> value = tag.attr(test.name);
        if (!value || (test.value && *value != *test.value)) {
            return false;
        }
    }
    return true;
}

// A set of tags, made once and then asked: open addressing over a table at
// most half full, so that a search is answered in constant time without a
// standard hash container, which would cost every includer of this header.
class HandleSet {
  public:
    explicit HandleSet(const std::vector<Tag>& tags) {
        std::size_t slots = 16;
        while (slots < 2 * tags.size()) {
            slots *= 2;
        }
        slots_.assign(slots, nullptr);
        for (const Tag tag : tags) {
            KivoTagHandle& slot = Slot(tag.handle());
            size_ += slot == nullptr ? 1 : 0;
            slot = tag.handle();
        }
    }

    bool contains(KivoTagHandle handle) const {
        return handle != nullptr && const_cast<HandleSet*>(this)->Slot(handle) == handle;
    }
    std::size_t size() const noexcept { return size_; }

  private:
    KivoTagHandle& Slot(KivoTagHandle handle) {
        const std::size_t mask = slots_.size() - 1;
        // Tags are at least 8 bytes apart: the low bits carry nothing.
        std::size_t at = (reinterpret_cast<std::uintptr_t>(handle) >> 3U) * 0x9E3779B1U & mask;
        while (slots_[at] != nullptr && slots_[at] != handle) {
            at = (at + 1) & mask;
        }
        return slots_[at];
    }

    std::vector<KivoTagHandle> slots_;
    std::size_t size_ = 0;
};

// `tags`, all of the tree under `top`, in document order, each once. One
// walk of the tree, stopping at the last of them.
inline std::vector<Tag> InDocumentOrder(Tag top, const std::vector<Tag>& tags) {
    const HandleSet wanted(tags);
    std::vector<Tag> ordered;
    for (const WalkStep step : Walk(top)) {
        if (ordered.size() == wanted.size()) {
            break;
        }
        if (wanted.contains(step.tag.handle())) {
            ordered.push_back(step.tag);
        }
    }
    return ordered;
}

// The tags below any of `from` (and `from` themselves for DescendantOrSelf)
// that match `step`. When no tag of `from` lies below another, their
// subtrees are apart and in order, so each is walked alone; otherwise one
// walk of the whole tree marks the subtrees, so that none is walked twice.
inline std::vector<Tag> Descendants(Tag top, const std::vector<Tag>& from, bool nested,
                                    const PathStep& step) {
    const bool withSelf = step.axis == Axis::DescendantOrSelf;
    std::vector<Tag> found;
    if (!nested) {
        for (const Tag start : from) {
            for (const WalkStep at : Walk(start)) {
                if ((withSelf || at.tag != start) && Matches(step, at.tag)) {
                    found.push_back(at.tag);
                }
            }
        }
        return found;
    }
    const HandleSet starts(from);
    std::size_t insideFrom = 0; // the depth of the start being walked; 0: none
    for (const WalkStep at : Walk(top)) {
        if (insideFrom != 0 && at.depth <= insideFrom) {
            insideFrom = 0;
        }
        if (insideFrom == 0) {
            if (!starts.contains(at.tag.handle())) {
                continue;
            }
            insideFrom = at.depth;
            if (!withSelf) {
                continue;
            }
        }
        if (Matches(step, at.tag)) {
            found.push_back(at.tag);
        }
    }
    return found;
}

// Invariant between steps: `current` is in document order without
// duplicates; `nested` is false only when no tag of it lies below another.
inline std::vector<Tag> Evaluate(const CompiledPath& path, Tag context) {
    if (!context) {
        return {};
    }
    Tag top = context;
    while (top.parent()) {
        top = top.parent();
    }
    std::vector<Tag> current{path.absolute ? top : context};
    bool nested = false;
    for (const PathStep& step : path.steps) {
        std::vector<Tag> next;
        if (step.kind == StepKind::Here) {
            continue;
        }
        if (step.kind == StepKind::Parent) {
            for (const Tag tag : current) {
                if (tag.parent()) {
                    next.push_back(tag.parent());
                }
            }
            current = InDocumentOrder(top, next);
            nested = true;
            continue;
        }
        switch (step.axis) {
        case Axis::Self:
            if (Matches(step, current.front())) {
                next.push_back(current.front());
            }
            break;
        case Axis::Child:
            for (const Tag tag : current) {
                for (const Tag sub : tag.subTags()) {
                    if (Matches(step, sub)) {
                        next.push_back(sub);
                    }
                }
            }
            // Sub tags of tags apart are apart and in order; of nested ones, not.
            if (nested) {
                next = InDocumentOrder(top, next);
            }
            break;
        case Axis::Descendant:
        case Axis::DescendantOrSelf:
            next = Descendants(top, current, nested, step);
            nested = true;
            break;
        }
        current = std::move(next);
        if (current.empty()) {
            break;
        }
    }
    return current;
}

} // namespace detail

// Why `path` is outside the grammar above, or nothing when it is a path.
inline std::optional<PathError> checkPath(std::string_view path) {
    detail::CompiledPath compiled;
    return detail::PathReader(path).Read(compiled);
}

// The tags `path` selects from `context` (see the grammar above), in
// document order, each once; empty when there are none or `context` is a
// null Tag. A malformed path throws PathError; built without exceptions, it
// prints the error and aborts, so check a path from outside with checkPath
// first. Cost: each step looks at the sub tags, or for "//" the subtrees,
// of what the step before selected; ".." and a step from nested tags take
// one more walk of the tree. Nothing recurses, so any depth is fine.
inline std::vector<Tag> select(Tag context, std::string_view path) {
    detail::CompiledPath compiled;
    if (const std::optional<PathError> failure = detail::PathReader(path).Read(compiled)) {
#if NKKIVO_HPP_EXCEPTIONS
        throw *failure;
#else
        std::fprintf(stderr, "nkKivo: %s\n", failure->what());
        std::abort();
#endif
    }
    return detail::Evaluate(compiled, context);
}

// The first tag `path` selects from `context` in document order, or a null
// Tag; a malformed path is refused as by select.
inline Tag selectFirst(Tag context, std::string_view path) {
    const std::vector<Tag> selected = select(context, path);
    return selected.empty() ? Tag() : selected.front();
}

} // namespace nkKivo

#endif // NKKIVO_PATH_HPP
