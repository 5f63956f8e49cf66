#ifndef NKKIVO_TESTKIT_PATHCASES_H
#define NKKIVO_TESTKIT_PATHCASES_H

#include <cstddef>
#include <string>
#include <vector>

// The document that testkit/path-cases.txt selects from, in which every tag
// has an id attribute.
const std::string& PathFixture();

// One case of testkit/path-cases.txt, which the C++ and the Python path
// tests share: the id of the tag to start from, a path, and the ids of the
// tags it selects in document order, separated by spaces ("" for none).
struct PathCase {
    std::string from;
    std::string path;
    std::string selected;
};

// The table's cases, read once; a malformed table throws std::runtime_error.
const std::vector<PathCase>& PathCases();

// One case of testkit/path-malformed-cases.txt: a path outside the
// grammar, the byte offset where it goes wrong and what was expected there.
struct MalformedPathCase {
    std::string path;
    std::size_t offset;
    std::string expected;
};

// The table's cases, read once; a malformed table throws std::runtime_error.
const std::vector<MalformedPathCase>& MalformedPathCases();

#endif
