// kivo-outline: kivo-dump's outline of one XML file, written with the C++
// layer nkKivo.hpp. A refused document is reported with its line, column and
// expat's message; the exit status is 0, 1 when refused, 2 for any other
// trouble.
#include <nkKivo.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iostream>
#include <string_view>

namespace {

// Beyond this depth lines stop moving right and show the depth instead.
constexpr std::size_t kIndentLevels = 32;

// Escapes \ and " and the control bytes, so every tag stays on one line.
void PrintEscaped(std::ostream& out, std::string_view text) {
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        case '\\':
            out << "\\\\";
            break;
        case '"':
            out << "\\\"";
            break;
        case '\t':
            out << "\\t";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        default:
            if (code < 0x20 || code == 0x7F) {
                const char* const hex = "0123456789ABCDEF";
                out << "\\x" << hex[code >> 4] << hex[code & 0x0F];
            } else {
                out << byte;
            }
        }
    }
}

void PrintLine(std::ostream& out, const nkKivo::WalkStep& step) {
    for (std::size_t level = 1; level < std::min(step.depth, kIndentLevels); ++level) {
        out << "  ";
    }
    if (step.depth > kIndentLevels) {
        out << '[' << step.depth << "] ";
    }
    PrintEscaped(out, step.tag.name());
    for (const nkKivo::Attr attr : step.tag.attrs()) {
        out << ' ';
        PrintEscaped(out, attr.name);
        out << "=\"";
        PrintEscaped(out, attr.value);
        out << '"';
    }
    if (!step.tag.value().empty()) {
        out << " = \"";
        PrintEscaped(out, step.tag.value());
        out << '"';
    }
    out << '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kivo-outline FILE\n";
        return 2;
    }
    try {
        const nkKivo::Tree tree = nkKivo::parseFile(argv[1]);
        for (const nkKivo::WalkStep step : nkKivo::Walk(tree.root())) {
            PrintLine(std::cout, step);
        }
        return std::cout.flush() ? 0 : 2;
    } catch (const nkKivo::ParseError& error) {
        std::cerr << "kivo-outline: " << argv[1] << ": not well-formed: " << error.what() << '\n';
        return 1;
    } catch (const std::exception& error) { // std::bad_alloc, std::system_error
        std::cerr << "kivo-outline: " << argv[1] << ": " << error.what() << '\n';
        return 2;
    }
}
