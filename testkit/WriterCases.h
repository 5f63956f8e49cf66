#ifndef NKKIVO_TESTKIT_WRITERCASES_H
#define NKKIVO_TESTKIT_WRITERCASES_H

#include <cstddef>
#include <string>
#include <vector>

// One case of testkit/writer-cases.txt, the writer's contract that the C++
// and the Python writer share: a stored byte string and how each writes it.
struct WriterCase {
    std::string label;
    std::string stored;
    std::string asValue;
    std::string asAttribute;
};

// The table's cases, read once; a malformed table throws std::runtime_error.
const std::vector<WriterCase>& WriterCases();

// One case of testkit/writer-indent-cases.txt: a document, the spaces per
// level asked of the writer, and the XML written for the tree it parses to.
struct IndentCase {
    std::string label;
    std::size_t indent;
    std::string document;
    std::string written;
};

// The table's cases, read once; a malformed table throws std::runtime_error.
const std::vector<IndentCase>& IndentCases();

#endif
