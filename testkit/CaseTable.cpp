/*
 * Reading a table and decoding its fields are separate steps: ReadCaseTable splits each line into
 * raw fields, and ExpandField turns one field into its bytes. Since splitting comes first, a bar
 * written as \x7c stays inside its field. A wrong field count throws with the line's number, an
 * unknown escape with the text it stands in.
 */
#include "testkit/CaseTable.h"

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Malformed(std::string_view field, const std::string& why) {
    throw std::runtime_error(why + " in the field \"" + std::string(field) + "\"");
}

// Returns -1 for anything but a hex digit, which Unescape relies on to refuse the escape before
// computing with it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// `text` with its escapes spelled out.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        // A backslash at the very end gives '\0' here, which matches no escape and so ends in
        // Malformed.
        const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
        if (kind == 'n' || kind == 'r' || kind == 't' || kind == '\\') {
            out += kind == 'n' ? '\n' : kind == 'r' ? '\r' : kind == 't' ? '\t' : '\\';
            ++at;
        } else if (kind == 'x' && at + 3 < text.size() && HexDigit(text[at + 2]) >= 0 &&
                   HexDigit(text[at + 3]) >= 0) {
            // \x41 gives 4 * 16 + 1 = 65. Three characters are skipped here, the fourth by the
            // loop's own step.
            out += static_cast<char>(HexDigit(text[at + 2]) * 16 + HexDigit(text[at + 3]));
            at += 3;
        } else {
            Malformed(text, "an unknown escape");
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each search starts after the whole separator, so two separators in a row enclose an empty
    // field, but they cannot share a space: "a | | b" gives "a" and "| b".
    for (std::size_t bar = line.find(" | "); bar != std::string::npos;
         bar = line.find(" | ", start)) {
        fields.push_back(line.substr(start, bar - start));
        start = bar + 3;
    }
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace

std::string ExpandField(std::string_view field) {
    std::string out;
    // In "a{{3*b}}c", open is 1, star 4 and end 6: "a" is added, then "b" three times, and "c"
    // remains for the next round. Braces are looked for before escapes are decoded, so \x7b\x7b
    // gives two literal braces.
    for (std::size_t open = field.find("{{"); open != std::string_view::npos;
         open = field.find("{{")) {
        const std::size_t star = field.find('*', open);
        const std::size_t end = field.find("}}", open);
        if (star == std::string_view::npos || end == std::string_view::npos || star > end) {
            Malformed(field, "a repeat without N*text}}");
        }
        out += Unescape(field.substr(0, open));
        const std::string unit = Unescape(field.substr(star + 1, end - star - 1));
        for (unsigned long i = std::stoul(std::string(field.substr(open + 2, star - open - 2)));
             i > 0; --i) {
            out += unit;
        }
        field.remove_prefix(end + 2);
    }
    return out + Unescape(field);
}

std::vector<std::vector<std::string>> ReadCaseTable(const std::string& path,
                                                    std::size_t fieldCount) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<std::vector<std::string>> cases;
    std::string line;
    // Skipped lines are counted too, so the number in an error matches the file.
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        // The stream is binary, so a CRLF line still carries its '\r', which would otherwise end
        // up in the last field.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields = Fields(line);
        if (fields.size() != fieldCount) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": not " +
                                     std::to_string(fieldCount) + " fields");
        }
        cases.push_back(std::move(fields));
    }
    if (cases.empty()) {
        throw std::runtime_error("no cases in " + path);
    }
    return cases;
}
