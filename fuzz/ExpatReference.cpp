/*
 * Runs expat over a whole text and turns its events into a one-string dump of the tree. OnStart
 * appends a node to a flat list and links it to its parent, OnText gathers character data, and
 * OnEnd closes the element. Both tag callbacks first move the gathered run into the element still
 * open. Once expat accepts the text, Dump walks the list from node 0, the root.
 */
#include "ExpatReference.h"

#include "testkit/RuledExpat.h"
#include "testkit/TreeDump.h"

#include <cstdio>
#include <utility>

namespace {

bool ParseWhole(XML_Parser parser, const char* text, std::size_t size) {
    return XML_Parse(parser, text, static_cast<int>(size), 1) != XML_STATUS_ERROR;
}

bool IsBlank(char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == ' ';
}

} // namespace

bool ExpatReference::BareExpatAccepts(const char* text, std::size_t size) {
    const RuledExpat parser;
    return parser.get() != nullptr && ParseWhole(parser.get(), text, size);
}

std::optional<std::string> ExpatReference::ExpectedDump(const char* text, std::size_t size) {
    RuledExpat parser;
    if (parser.get() == nullptr) {
        return std::nullopt;
    }
    ExpatReference reference;
    parser.Forward(&reference, OnStart, OnEnd, OnText);
    if (!ParseWhole(parser.get(), text, size) || reference.nodes_.empty()) {
        return std::nullopt;
    }
    return reference.Dump();
}

void XMLCALL ExpatReference::OnStart(void* userData, const XML_Char* name,
                                     const XML_Char** attributes) {
    auto& self = *static_cast<ExpatReference*>(userData);
    // Must come before the push onto open_, or text ahead of this child would land in the child,
    // not its parent.
    self.AddRunToOpenElement();
    // Nodes refer to each other by index because push_back may move them, which would break
    // pointers.
    const std::size_t index = self.nodes_.size();
    self.nodes_.push_back(Node{name, {}, {}, {}});
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
        self.AddAttribute(self.nodes_.back(), attributes[i], attributes[i + 1]);
    }
    if (!self.open_.empty()) {
        self.nodes_[self.open_.back()].children.push_back(index);
    }
    self.open_.push_back(index);
}

void XMLCALL ExpatReference::OnEnd(void* userData, const XML_Char* /*name*/) {
    auto& self = *static_cast<ExpatReference*>(userData);
    self.AddRunToOpenElement();
    self.open_.pop_back();
}

void XMLCALL ExpatReference::OnText(void* userData, const XML_Char* text, int length) {
    auto& self = *static_cast<ExpatReference*>(userData);
    self.run_.append(text, static_cast<std::size_t>(length));
}

// Trims each run between two tags on its own before appending it, so "<a> x <b/> y </a>" gives a
// the value "xy". The swap empties run_ even when no element is open, so nothing carries over to
// the next one.
void ExpatReference::AddRunToOpenElement() {
    std::string run;
    run.swap(run_);
    if (open_.empty()) {
        return;
    }
    std::size_t first = 0;
    std::size_t end = run.size();
    while (first < end && IsBlank(run[first])) {
        ++first;
    }
    while (end > first && IsBlank(run[end - 1])) {
        --end;
    }
    nodes_[open_.back()].value += run.substr(first, end - first);
}

// A repeated name keeps its first position but takes the later value.
void ExpatReference::AddAttribute(Node& node, const char* name, const char* value) const {
    for (auto& attribute : node.attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    node.attributes.emplace_back(name, value);
}

std::string ExpatReference::Dump() const {
    std::string out;
    // Each entry: a node, and how many of its children are printed. Iterative,
    // because the fuzzer likes documents nested thousands deep.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    DumpNode(out, nodes_.front());
    stack.emplace_back(0, 0);
    while (!stack.empty()) {
        auto& [index, printed] = stack.back();
        const std::vector<std::size_t>& children = nodes_[index].children;
        if (printed < children.size()) {
            // A root a with children b and c comes out as a{b c}; a leaf gets no braces.
            out += printed == 0 ? '{' : ' ';
            // Count the child before emplace_back below, which may move the stack and leave index
            // and printed dangling.
            const std::size_t child = children[printed++];
            DumpNode(out, nodes_[child]);
            stack.emplace_back(child, 0);
            continue;
        }
        if (!children.empty()) {
            out += '}';
        }
        stack.pop_back();
    }
    return out;
}

void ExpatReference::DumpNode(std::string& out, const Node& node) const {
    AppendDumpEscaped(out, node.name);
    if (!node.attributes.empty()) {
        out += '[';
        for (std::size_t i = 0; i < node.attributes.size(); ++i) {
            if (i > 0) {
                out += ' ';
            }
            AppendDumpEscaped(out, node.attributes[i].first);
            out += "=\"";
            AppendDumpEscaped(out, node.attributes[i].second);
            out += '"';
        }
        out += ']';
    }
    if (!node.value.empty()) {
        out += "=\"";
        AppendDumpEscaped(out, node.value);
        out += '"';
    }
}
