#ifndef NKKIVO_CXX_PATHREADER_H
#define NKKIVO_CXX_PATHREADER_H

#include <nkKivo/path.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nkKivo::detail {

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

// Reads a path by the grammar of path.hpp, one byte of lookahead, no
// recursion.
class PathReader {
  public:
    explicit PathReader(std::string_view path) noexcept : path_(path) {}

    // The steps, or the first place the path breaks the grammar.
    std::optional<PathError> Read(CompiledPath& compiled);

  private:
    bool Skip(std::string_view token) noexcept;
    void SkipSpace() noexcept;
    std::optional<PathError> Fail(const std::string& expected);
    bool ReadStep(PathStep& step);
    bool ReadName(std::string& name);
    bool ReadTest(AttrTest& test);

    std::string_view path_;
    std::size_t at_ = 0;
    std::optional<PathError> failure_;
};

// `path` as a message shows it (see PathError).
std::string QuotedPath(std::string_view path);

} // namespace nkKivo::detail

#endif
