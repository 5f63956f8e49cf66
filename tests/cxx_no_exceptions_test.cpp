// The C++ layer built without exceptions: a refused document and a tree the
// writer cannot express come back as error values. A plain program, since
// GoogleTest needs exceptions; it prints its verdict as "N passed, N failed".
#include "nkKivo.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int passed = 0;
int failed = 0;

void Check(bool holds, const char* what) {
    if (holds) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what);
    }
}

void ParsesFromMemory() {
    const nkKivo::ParseResult good = nkKivo::parse("<a x='1'>text</a>");
    Check(static_cast<bool>(good) && good.tree->value() == "text", "a good document parses");

    const nkKivo::ParseResult bad = nkKivo::parse("<a>\n  <b>\n</a>\n");
    Check(!bad && !bad.tree, "a refused document gives no tree");
    Check(bad.error && bad.error->line() == 3 && bad.error->column() == 3 &&
              bad.error->reason() == "mismatched tag",
          "a refused document gives its line, column and message");
}

void ParsesInPieces() {
    nkKivo::Parser parser;
    Check(!parser.feed("<a><b>"), "a first piece is accepted");
    const std::optional<nkKivo::ParseError> error = parser.feed("</c>", true);
    Check(error && error->line() == 1 && error->column() == 9, "a refused piece gives its place");
    Check(!parser.finish().tree, "a refused document leaves no tree");
}

void ReportsAMissingFile() {
    const nkKivo::ParseResult missing = nkKivo::parseFile("no such directory/no such file.xml");
    Check(missing.error && missing.error->line() == 0 &&
              missing.error->reason().find("cannot open") == 0,
          "a missing file is an error at line 0");
    Check(missing.error && missing.error->kind() == nkKivo::ParseError::Kind::Unreadable &&
              missing.error->path() == "no such directory/no such file.xml",
          "a missing file's error says so and names it");
}

void ReportsARefusedFile() {
    const std::string path = "nkkivo-no-exceptions-refused.xml";
    std::ofstream(path, std::ios::binary) << "<a>\n  <b>\n</a>\n";
    const nkKivo::ParseResult refused = nkKivo::parseFile(path);
    std::remove(path.c_str());
    Check(refused.error && refused.error->path() == path &&
              std::string(refused.error->what()) == path + ": line 3, column 3: mismatched tag",
          "a refused file gives its path, place and message");
}

void WritesOrSaysWhy() {
    nkKivo::Tree tree("t");
    tree->setValue("a & b");
    std::ostringstream out;
    Check(!nkKivo::write(out, tree.root()) && out.str() == "<t>a &amp; b</t>", "a tree is written");
    tree->setName("1t");
    const std::optional<nkKivo::WriteError> error = nkKivo::write(out, tree.root());
    Check(error && std::string(error->what()).find("\"1t\"") != std::string::npos,
          "a bad name is an error naming it");
}

} // namespace

int main() {
    ParsesFromMemory();
    ParsesInPieces();
    ReportsAMissingFile();
    ReportsARefusedFile();
    WritesOrSaysWhy();
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
