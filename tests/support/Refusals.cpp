/*
 * Reads a table of refusal cases on the first request and hands out the same list afterwards. Each
 * line is split into fields, two of which have repeats and escapes spelled out. A malformed line,
 * an unreadable file or a table without cases throws.
 */
#include "support/Refusals.h"

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Malformed(std::size_t number, const std::string& why) {
    throw std::runtime_error(std::string(NKKIVO_REFUSALS_TABLE) + ":" + std::to_string(number) +
                             ": " + why);
}

// `text` with \n, \\ and \xHH spelled out.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\\x") == 0 && at + 4 <= text.size()) {
            out += static_cast<char>(std::stoul(std::string(text.substr(at + 2, 2)), nullptr, 16));
            // The loop's own step takes the fourth character, so \x41 is consumed whole and gives
            // A.
            at += 3;
        } else if (text.compare(at, 2, "\\n") == 0) {
            out += '\n';
            ++at;
        } else if (text.compare(at, 2, "\\\\") == 0) {
            // Taken as a pair, so \\n gives a backslash and an n, not a line break.
            out += '\\';
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

// The text a field stands for: its escapes and its {{N*text}} spelled out.
std::string Expand(std::string_view field, std::size_t number) {
    std::string out;
    for (std::size_t open = field.find("{{"); open != std::string_view::npos;
         open = field.find("{{")) {
        const std::size_t star = field.find('*', open);
        const std::size_t end = field.find("}}", open);
        // The star must belong to this repeat: in {{3}} * it comes after the braces close.
        if (star == std::string_view::npos || end == std::string_view::npos || star > end) {
            Malformed(number, "a repeat without N*text}}");
        }
        out += Unescape(field.substr(0, open));
        // Escapes are decoded after the split, so \x7d can put a brace in the unit without ending
        // it. a{{3*\n}}b gives a, three line breaks and b.
        const std::string unit = Unescape(field.substr(star + 1, end - star - 1));
        for (unsigned long i = std::stoul(std::string(field.substr(open + 2, star - open - 2)));
             i > 0; --i) {
            out += unit;
        }
        field.remove_prefix(end + 2);
    }
    return out + Unescape(field);
}

// Only a bar with a blank on both sides separates, so a|b stays one field.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t bar = line.find(" | "); bar != std::string::npos;
         bar = line.find(" | ", start)) {
        fields.push_back(line.substr(start, bar - start));
        start = bar + 3;
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::vector<Refusal> Read() {
    std::ifstream in(NKKIVO_REFUSALS_TABLE);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + NKKIVO_REFUSALS_TABLE);
    }
    std::vector<Refusal> refusals;
    std::string line;
    // Counted in the loop header, so skipped lines count too and messages name the real line.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string> fields = Fields(line);
        if (fields.size() != 6) {
            Malformed(number, "not six fields");
        }
        refusals.push_back({fields[0], Expand(fields[1], number),
                            fields[2] == "-" ? std::string() : Expand(fields[2], number),
                            std::stoull(fields[3]), std::stoull(fields[4]), fields[5]});
    }
    // An empty list would let a test that loops over it pass without checking anything.
    if (refusals.empty()) {
        throw std::runtime_error(std::string("no cases in ") + NKKIVO_REFUSALS_TABLE);
    }
    return refusals;
}

} // namespace

// If Read throws, the static stays uninitialised and the next call reads again.
const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> refusals = Read();
    return refusals;
}
