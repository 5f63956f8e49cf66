#include "nkKivo.hpp"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// The file's bytes, whole.
std::string Contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document fed to a Parser in pieces of `size` bytes, then an empty
// final piece.
nkKivo::Tree InPieces(const std::string& text, std::size_t size) {
    nkKivo::Parser parser;
    for (std::size_t at = 0; at < text.size(); at += size) {
        parser.feed(std::string_view(text).substr(at, size));
    }
    return parser.finish();
}

nkKivo::Tree Parsed(const std::string& way, const char* path) {
    if (way == "file") {
        return nkKivo::parseFile(path);
    }
    if (way == "text") {
        return nkKivo::parse(Contents(path));
    }
    return InPieces(Contents(path), std::stoul(way));
}

} // namespace

// Writes the C++ layer's answer for each document named on the command
// line after the way to parse it ("file": parseFile; "text": parse of its
// bytes; a number: a Parser fed pieces of that many bytes), so that the
// Python package's differential test can compare its own answers with it.
// For each document, in order: "- LINE COLUMN MESSAGE" and a line feed when
// the library refuses it, "!" and a line feed when the writer refuses its
// tree, else the length of the tree's XML in bytes, a line feed, the XML and
// a line feed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: cxx_parse_tool file|text|PIECE_BYTES DOCUMENT...\n";
        return 2;
    }
    const std::string way = argv[1];
    for (int i = 2; i < argc; ++i) {
        nkKivo::Tree tree;
        try {
            tree = Parsed(way, argv[i]);
        } catch (const nkKivo::ParseError& error) {
            std::cout << "- " << error.line() << ' ' << error.column() << ' ' << error.reason()
                      << '\n';
            continue;
        }
        try {
            const std::string xml = nkKivo::toXml(tree.root());
            std::cout << xml.size() << '\n' << xml << '\n';
        } catch (const nkKivo::WriteError&) {
            std::cout << "!\n";
        }
    }
    return std::cout.good() ? 0 : 1;
}
