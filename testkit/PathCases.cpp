/*
 * Loads the fixture document and two tables of path cases from files named by macros. Each
 * accessor keeps its data in a function-local static, so the file is read on the first call and
 * later calls return the same object; a read that throws leaves the static unset and is tried
 * again. ReadCaseTable supplies rows of three fields, which the readers here convert.
 */
#include "testkit/PathCases.h"

#include "testkit/CaseTable.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string ReadFixture() {
    std::ifstream in(NKKIVO_PATH_FIXTURE, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that opens but holds nothing is rejected as well.
    if (!in.is_open() || text.empty()) {
        throw std::runtime_error("cannot read path-fixture.xml");
    }
    return text;
}

std::vector<PathCase> ReadPathCases() {
    std::vector<PathCase> cases;
    for (const std::vector<std::string>& fields : ReadCaseTable(NKKIVO_PATH_CASES_TABLE, 3)) {
        cases.push_back({fields[0], fields[1], fields[2] == "-" ? std::string() : fields[2]});
    }
    return cases;
}

std::vector<MalformedPathCase> ReadMalformedPathCases() {
    std::vector<MalformedPathCase> cases;
    for (const std::vector<std::string>& fields :
         ReadCaseTable(NKKIVO_MALFORMED_PATH_CASES_TABLE, 3)) {
        std::size_t used = 0;
        const unsigned long offset = std::stoul(fields[1], &used);
        // stoul stops at the first character that is no digit, so "12x" gives 12 with used at 2
        // against a size of 3, and the row is rejected.
        if (used != fields[1].size()) {
            throw std::runtime_error("path-malformed-cases.txt: case \"" + fields[0] +
                                     "\" gives no offset");
        }
        cases.push_back({fields[0], offset, fields[2]});
    }
    return cases;
}

} // namespace

const std::string& PathFixture() {
    static const std::string text = ReadFixture();
    return text;
}

const std::vector<PathCase>& PathCases() {
    static const std::vector<PathCase> cases = ReadPathCases();
    return cases;
}

const std::vector<MalformedPathCase>& MalformedPathCases() {
    static const std::vector<MalformedPathCase> cases = ReadMalformedPathCases();
    return cases;
}
