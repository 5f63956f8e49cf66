// The C++ layer built without exceptions: a refused document, a tree the
// writer cannot express, a text that is no number and a malformed path come
// back as error values. A plain program, since
// GoogleTest needs exceptions; it prints its verdict as "N passed, N failed".
#include "nkKivo.hpp"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

int passed = 0;
int failed = 0;

// A failed check is counted and printed but does not stop the program, so conditions that look
// inside an optional error test it first, in the same && chain.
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
    // Columns run on across pieces: the first piece fills columns 1 to 6, the end tag starts at 7,
    // and its name c is at 9.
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
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before parseFile opens it. Binary mode keeps the line ends as written.
    std::ofstream(path, std::ios::binary) << "<a>\n  <b>\n</a>\n";
    const nkKivo::ParseResult refused = nkKivo::parseFile(path);
    // The result already carries its path, place and message, so the file can go before the
    // checks.
    std::remove(path.c_str());
    Check(refused.error && refused.error->path() == path &&
              std::string(refused.error->what()) == path + ": line 3, column 3: mismatched tag",
          "a refused file gives its path, place and message");
}

void WritesOrSaysWhy() {
    nkKivo::Tree tree("t");
    tree->setValue("a & b");
    std::ostringstream out;
    // write returns an optional error, so an empty one means success.
    Check(!nkKivo::write(out, tree.root()) && out.str() == "<t>a &amp; b</t>", "a tree is written");
    // The name is stored as given and refused only on writing: an XML name cannot start with a
    // digit.
    tree->setName("1t");
    const std::optional<nkKivo::WriteError> error = nkKivo::write(out, tree.root());
    Check(error && std::string(error->what()).find("\"1t\"") != std::string::npos,
          "a bad name is an error naming it");
}

void ReadsNumbersOrSaysWhy() {
    // The last character of "8o" is a letter, not a zero.
    const nkKivo::ParseResult doc = nkKivo::parse("<s port='80' bad='8o'>2.5</s>");
    Check(doc.tree->readAttr<int>("port").value == 80, "an attribute reads as a number");
    Check(doc.tree->attrAs<int>("missing", 8080) == 8080, "an absent attribute gives the default");
    const nkKivo::Reading<int> bad = doc.tree->readAttr<int>("bad");
    Check(!bad && bad.error && bad.error->text() == "8o", "a text that is no number is an error");
    Check(doc.tree->readValue<double>().value == 2.5, "a value reads as a number");
}

void ChecksPathsOrSaysWhy() {
    const nkKivo::ParseResult doc = nkKivo::parse("<a><b k='1'/><b/></a>");
    // Both b tags match the name, but only the first has the attribute k, so the predicate leaves
    // one.
    Check(nkKivo::select(doc.tree.root(), "b[@k='1']").size() == 1, "a path selects");
    // Offsets count from 0: b is 0, the bracket 1, and the k, where an @ would have made it an
    // attribute, is 2.
    const std::optional<nkKivo::PathError> error = nkKivo::checkPath("b[k]");
    Check(error && error->offset() == 2, "a malformed path is an error saying where");
}

void IndentsOrSaysWhy() {
    const nkKivo::ParseResult doc = nkKivo::parse("<a><b>x</b></a>");
    std::ostringstream out;
    // The option is the number of spaces per level, here one. The b that holds only text stays on
    // one line, and no newline follows the last end tag.
    Check(!nkKivo::write(out, doc.tree.root(), nkKivo::WriteOptions{1}) &&
              out.str() == "<a>\n <b>x</b>\n</a>",
          "a tree is written indented");
}

} // namespace

int main() {
    ParsesFromMemory();
    ParsesInPieces();
    ReportsAMissingFile();
    ReportsARefusedFile();
    WritesOrSaysWhy();
    ReadsNumbersOrSaysWhy();
    ChecksPathsOrSaysWhy();
    IndentsOrSaysWhy();
    std::printf("%d passed, %d failed\n", passed, failed);
    // Returning the count itself could wrap on POSIX, where 256 failures would read as success.
    return failed == 0 ? 0 : 1;
}
