#include "nkKivo.hpp"

#include <iostream>
#include <string>

// Writes what the C++ writer makes of each document named on the command
// line, so that the Python writer's test can compare the two byte for byte.
// For each document, in order: "-" and a line feed when the library refuses
// it, "!" and a line feed when the writer refuses its tree, else the length
// of the XML in bytes, a line feed, the XML and a line feed.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        nkKivo::Tree tree;
        try {
            tree = nkKivo::parseFile(argv[i]);
        } catch (const nkKivo::ParseError&) {
            std::cout << "-\n";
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
