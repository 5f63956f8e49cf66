#include "cxx/PathReader.h"

#include "cxx/Quoting.h"
#include "cxx/XmlName.h"

#include <utility>

namespace nkKivo::detail {

namespace {

bool IsSpace(char byte) noexcept {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

} // namespace

// `path` as a message shows it: between the quote it does not hold, so that
// its own quotes read as written ("a[@k='v']" but 'a[@k="v"]'; one holding
// both stands between '"' as it is, the ": at offset" after it marking the
// end). Bytes below 0x20, 0x7F and '\' become \xHH, so that the message
// stays one line and no path text passes for an escape.
std::string QuotedPath(std::string_view path) {
    const bool onlyDouble =
        path.find('"') != std::string_view::npos && path.find('\'') == std::string_view::npos;
    return QuotedWith(path, onlyDouble ? '\'' : '"', false);
}

std::optional<PathError> PathReader::Read(CompiledPath& compiled) {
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

bool PathReader::Skip(std::string_view token) noexcept {
    if (path_.substr(at_, token.size()) != token) {
        return false;
    }
    at_ += token.size();
    return true;
}

void PathReader::SkipSpace() noexcept {
    while (at_ < path_.size() && IsSpace(path_[at_])) {
        ++at_;
    }
}

std::optional<PathError> PathReader::Fail(const std::string& expected) {
    failure_.emplace(path_, at_, expected);
    return failure_;
}

bool PathReader::ReadStep(PathStep& step) {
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
bool PathReader::ReadName(std::string& name) {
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
bool PathReader::ReadTest(AttrTest& test) {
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

} // namespace nkKivo::detail
