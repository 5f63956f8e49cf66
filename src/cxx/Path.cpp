#include <nkKivo/path.hpp>

#include "cxx/HandleSet.h"
#include "cxx/PathReader.h"

#include <utility>

namespace nkKivo {

PathError::PathError(std::string_view path, std::size_t offset, const std::string& expected)
    : std::invalid_argument("malformed path " + detail::QuotedPath(path) + ": at offset " +
                            std::to_string(offset) + ", expected " + expected),
      path_(path), offset_(offset), expected_(expected) {}

PathError::~PathError() = default;

std::optional<PathError> checkPath(std::string_view path) {
    detail::CompiledPath compiled;
    return detail::PathReader(path).Read(compiled);
}

namespace detail {

namespace {

bool Matches(const PathStep& step, Tag tag) {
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

// `tags`, all of the tree under `top`, in document order, each once. One
// walk of the tree, stopping at the last of them.
std::vector<Tag> InDocumentOrder(Tag top, const std::vector<Tag>& tags) {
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
std::vector<Tag> Descendants(Tag top, const std::vector<Tag>& from, bool nested,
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
std::vector<Tag> Evaluate(const CompiledPath& path, Tag context) {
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

} // namespace

std::optional<PathError> Select(Tag context, std::string_view path, std::vector<Tag>& selected) {
    CompiledPath compiled;
    if (std::optional<PathError> failure = PathReader(path).Read(compiled)) {
        return failure;
    }
    selected = Evaluate(compiled, context);
    return std::nullopt;
}

std::vector<Tag> SelectOrThrow(Tag context, std::string_view path) {
    std::vector<Tag> selected;
    if (std::optional<PathError> failure = Select(context, path, selected)) {
        throw *std::move(failure);
    }
    return selected;
}

Tag SelectFirstOrThrow(Tag context, std::string_view path) {
    const std::vector<Tag> selected = SelectOrThrow(context, path);
    return selected.empty() ? Tag() : selected.front();
}

} // namespace detail

} // namespace nkKivo
