#include "testkit/Refusals.h"

#include "testkit/CaseTable.h"

#include "nkKivo.h"

#include <string>
#include <vector>

namespace {

std::vector<Refusal> Read() {
    std::vector<Refusal> refusals;
    for (const std::vector<std::string>& fields : ReadCaseTable(NKKIVO_REFUSALS_TABLE, 6)) {
        refusals.push_back({fields[0], ExpandField(fields[1]),
                            fields[2] == "-" ? std::string() : ExpandField(fields[2]),
                            std::stoull(fields[3]), std::stoull(fields[4]), fields[5]});
    }
    return refusals;
}

} // namespace

bool IsLimit(const Refusal& refusal) {
    return refusal.message == NKKIVO_DEFAULTED_LIMIT_MESSAGE ||
           refusal.message ==
               "limit on input amplification factor (from DTD and entities) breached";
}

const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> refusals = Read();
    return refusals;
}
