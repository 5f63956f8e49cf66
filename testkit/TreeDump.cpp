/*
 * Renders a tag tree as one line of text and checks that its links are consistent, reading both
 * through the public getters. The dump goes depth first over a stack of tags, each with its own
 * position among its sub tags, so it can print a tag on the way down and close its brace on the
 * way up. The check keeps a set of the tags it has met and stops at the first breach.
 */
#include "testkit/TreeDump.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

void AppendNode(std::string& out, KivoTagHandle tag) {
    AppendDumpEscaped(out, nkGetKivoTagName(tag));
    const int attrCount = nkGetKivoTagAttrCount(tag);
    if (attrCount > 0) {
        out += '[';
        for (int i = 0; i < attrCount; ++i) {
            if (i > 0) {
                out += ' ';
            }
            AppendDumpEscaped(out, nkGetKivoTagAttrName(tag, i));
            out += "=\"";
            AppendDumpEscaped(out, nkGetKivoTagAttrValue(tag, i));
            out += '"';
        }
        out += ']';
    }
    // The getter must give a string even for a tag without a value, since its first byte is read
    // at once.
    const char* value = nkGetKivoTagValue(tag);
    if (value[0] != '\0') {
        out += "=\"";
        AppendDumpEscaped(out, value);
        out += '"';
    }
}

} // namespace

void AppendDumpEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        // A signed char holding 0xC2 would widen to FFFFFFC2 when printed; as unsigned it gives
        // \xC2. The backslash is escaped too, so text that spells out \x41 cannot pass for an
        // escaped byte.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || byte == '"' || byte == '\\' || byte == '{' ||
            byte == '}' || byte == '[' || byte == ']') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
}

std::string DumpTree(KivoTagHandle tag) {
    if (tag == nullptr) {
        return "(null)";
    }
    std::string out;
    // Each entry: a tag, and the index of its next sub tag to print.
    std::vector<std::pair<KivoTagHandle, int>> stack;
    AppendNode(out, tag);
    stack.emplace_back(tag, 0);
    while (!stack.empty()) {
        auto& [current, next] = stack.back();
        const int count = nkGetKivoTagSubTagCount(current);
        // `next` is 0 only on a tag's first turn, so the brace opens once. For a with sub tags b
        // and c, the turns see 0, 1 and 2 and write a{b c}.
        if (next == 0 && count > 0) {
            out += '{';
        }
        if (next < count) {
            KivoTagHandle child = nkGetKivoTagSubTag(current, next, 0);
            if (next > 0) {
                out += ' ';
            }
            // Advance before the emplace_back below: it may move the stack's storage, after which
            // `current` and `next` refer to nothing.
            ++next;
            AppendNode(out, child);
            stack.emplace_back(child, 0);
            continue;
        }
        if (count > 0) {
            out += '}';
        }
        stack.pop_back();
    }
    return out;
}

std::string CheckInvariants(KivoTagHandle top, bool expectTop) {
    if (top == nullptr) {
        return "null tree";
    }
    if (expectTop && nkGetKivoTagParentTag(top) != nullptr) {
        return "top tag reports a parent";
    }
    std::unordered_set<KivoTagHandle> seen{top};
    std::vector<KivoTagHandle> pending{top};
    // Reused from tag to tag: this check runs after every call of the
    // operations fuzz target, where allocations dominate its cost.
    std::vector<const char*> names;
    while (!pending.empty()) {
        KivoTagHandle tag = pending.back();
        pending.pop_back();
        names.clear();
        for (int i = 0; i < nkGetKivoTagAttrCount(tag); ++i) {
            names.push_back(nkGetKivoTagAttrName(tag, i));
        }
        // Sorting by text, not by pointer, puts equal names side by side: b, a, b becomes a, b, b,
        // and adjacent_find stops at the first b.
        std::sort(names.begin(), names.end(),
                  [](std::string_view a, std::string_view b) { return a < b; });
        const auto twice =
            std::adjacent_find(names.begin(), names.end(),
                               [](std::string_view a, std::string_view b) { return a == b; });
        if (twice != names.end()) {
            return std::string("duplicate attribute ") + *twice;
        }
        // The index equal to the count is the first invalid one and must give null.
        if (nkGetKivoTagAttrName(tag, nkGetKivoTagAttrCount(tag)) != nullptr) {
            return "attribute readable past the count";
        }
        const int count = nkGetKivoTagSubTagCount(tag);
        for (int i = 0; i < count; ++i) {
            KivoTagHandle child = nkGetKivoTagSubTag(tag, i, 0);
            if (child == nullptr) {
                return "null sub tag inside the count";
            }
            if (nkGetKivoTagParentTag(child) != tag) {
                return std::string("sub tag ") + nkGetKivoTagName(child) +
                       " does not report its parent " + nkGetKivoTagName(tag);
            }
            // This also ends the walk when links form a loop, as a tag met before is reported and
            // not pushed again.
            if (!seen.insert(child).second) {
                return std::string("tag ") + nkGetKivoTagName(child) + " occurs twice";
            }
            pending.push_back(child);
        }
        if (nkGetKivoTagSubTag(tag, count, 0) != nullptr) {
            return "sub tag readable past the count";
        }
    }
    return {};
}
