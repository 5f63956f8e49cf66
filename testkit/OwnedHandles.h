#ifndef NKKIVO_TESTKIT_OWNEDHANDLES_H
#define NKKIVO_TESTKIT_OWNEDHANDLES_H

#include "nkKivo.h"
#include "nkKivoCheck.h"

#include <memory>

struct TreeDeleter {
    void operator()(KivoTagHandle tag) const { nkDeleteKivoTag(tag); }
};
struct ParserDeleter {
    void operator()(KivoParserHandle parser) const { nkDeleteKivoParser(parser); }
};
struct CheckDeleter {
    void operator()(KivoCheckHandle check) const { nkDeleteKivoCheck(check); }
};

// A tree, a parser or a companion's check the caller owns, released however a test ends, so a
// failed assertion cannot leak it and hide the fault behind a leak report.
using OwnedTree = std::unique_ptr<KivoTag, TreeDeleter>;
using OwnedParser = std::unique_ptr<KivoParser, ParserDeleter>;
using OwnedCheck = std::unique_ptr<KivoCheck, CheckDeleter>;

#endif
