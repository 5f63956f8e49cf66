/*
 * Reads the table of refusal cases into Refusal records and answers two questions: whether a case
 * fails on a limit, and whether the library reads multi-byte encodings. The table is loaded on the
 * first call of Refusals and kept for the run. Its seven fields follow the order of the record,
 * and the document and the piece after it go through ExpandField.
 */
#include "testkit/Refusals.h"

#include "nkKivo.h"
#include "testkit/CaseTable.h"

#include <expat.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool NeedsMultiByte(const std::string& needs) {
    // A misspelt word throws instead of passing for "-".
    if (needs != "-" && needs != "multi-byte") {
        throw std::runtime_error("refusals table: needs is '" + needs +
                                 "', not '-' or 'multi-byte'");
    }
    return needs == "multi-byte";
}

std::vector<Refusal> Read() {
    std::vector<Refusal> refusals;
    for (const std::vector<std::string>& fields : ReadCaseTable(NKKIVO_REFUSALS_TABLE, 7)) {
        refusals.push_back({fields[0], ExpandField(fields[1]),
                            fields[2] == "-" ? std::string() : ExpandField(fields[2]),
                            std::stoull(fields[3]), std::stoull(fields[4]), fields[5],
                            NeedsMultiByte(fields[6])});
    }
    return refusals;
}

} // namespace

bool IsLimit(const Refusal& refusal) {
    return refusal.message == NKKIVO_DEFAULTED_LIMIT_MESSAGE ||
           refusal.message == XML_ErrorString(XML_ERROR_AMPLIFICATION_LIMIT_BREACH);
}

const std::vector<Refusal>& Refusals() {
    static const std::vector<Refusal> refusals = Read();
    return refusals;
}

bool LibraryReadsMultiByteEncodings() {
    // The probe's bytes are plain ASCII, so its answer depends on the encoding's name, not on
    // multi-byte content.
    constexpr std::string_view kProbe = "<?xml version=\"1.0\" encoding=\"GBK\"?><a/>";
    const KivoParserHandle parser = nkCreateKivoParser();
    const bool read =
        nkParserKivoBuffer(parser, kProbe.data(), static_cast<int>(kProbe.size()), 1) == 1;
    // The detached tree is no longer the parser's, so each is deleted by itself.
    nkDeleteKivoTag(nkGetParserKivo(parser, 1));
    nkDeleteKivoParser(parser);
    return read;
}
