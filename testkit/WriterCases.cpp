#include "testkit/WriterCases.h"

#include "testkit/CaseTable.h"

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

} // namespace

const std::vector<WriterCase>& WriterCases() {
    static const std::vector<WriterCase> cases = Read();
    return cases;
}
