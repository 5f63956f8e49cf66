#ifndef NKKIVO_TESTKIT_REFUSALS_H
#define NKKIVO_TESTKIT_REFUSALS_H

#include <string>
#include <vector>

// One case of testkit/refusals.txt, the table of refusals every host must
// report alike: the document, the piece fed after its final one ("then",
// empty for none), and where and why it is refused.
struct Refusal {
    std::string label;
    std::string document;
    std::string then;
    unsigned long long line;
    unsigned long long column;
    std::string message;
    // In one of the multi-byte encodings, which a library built without
    // them refuses as unknown.
    bool needsMultiByte;
};

// True when the case is refused for one of the limits on a well-formed
// text (entity amplification, attributes a DTD adds by default): what the
// hosts label "refused" rather than "not well-formed".
bool IsLimit(const Refusal& refusal);

// The table's cases, read once; a malformed table throws std::runtime_error
// naming the line.
const std::vector<Refusal>& Refusals();

// Whether the library reads the multi-byte encodings (it was built with
// NKKIVO_MULTIBYTE_ENCODINGS), asked through its C interface.
bool LibraryReadsMultiByteEncodings();

#endif
