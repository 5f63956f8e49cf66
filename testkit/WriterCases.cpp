/*
 * Loads the writer's two case tables, each on the first request for its list, and hands out the
 * same list from then on. Every row has four fields; the label is kept as written, while the
 * document and output texts pass through ExpandField.
 */
#include "testkit/WriterCases.h"

#include "testkit/CaseTable.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::vector<WriterCase> Read() {
    std::vector<WriterCase> cases;
    for (const std::vector<std::string>& fields : ReadCaseTable(NKKIVO_WRITER_CASES_TABLE, 4)) {
        cases.push_back(
            {fields[0], ExpandField(fields[1]), ExpandField(fields[2]), ExpandField(fields[3])});
    }
    return cases;
}

std::vector<IndentCase> ReadIndentCases() {
    std::vector<IndentCase> cases;
    for (const std::vector<std::string>& fields : ReadCaseTable(NKKIVO_INDENT_CASES_TABLE, 4)) {
        // std::stoul stops at the first character it cannot use: "2x" gives 2 with `used` at 1,
        // short of the field's 2 characters, so the row is rejected.
        std::size_t used = 0;
        const unsigned long indent = std::stoul(fields[1], &used);
        if (used != fields[1].size()) {
            throw std::runtime_error("writer-indent-cases.txt: case \"" + fields[0] +
                                     "\" gives no number of spaces");
        }
        cases.push_back({fields[0], indent, ExpandField(fields[2]), ExpandField(fields[3])});
    }
    return cases;
}

} // namespace

const std::vector<IndentCase>& IndentCases() {
    static const std::vector<IndentCase> cases = ReadIndentCases();
    return cases;
}

const std::vector<WriterCase>& WriterCases() {
    static const std::vector<WriterCase> cases = Read();
    return cases;
}
