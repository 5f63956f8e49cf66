#ifndef NKKIVO_TESTKIT_WRITERCASES_H
#define NKKIVO_TESTKIT_WRITERCASES_H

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

#endif
