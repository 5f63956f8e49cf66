#ifndef NKKIVO_TESTKIT_OWNEDHANDLES_H
#define NKKIVO_TESTKIT_OWNEDHANDLES_H

#include "nkKivo.h"

#include <memory>

struct TreeDeleter {
    void operator()(KivoTagHandle tag) const { nkDeleteKivoTag(tag); }
};
struct ParserDeleter {
    void operator()(KivoParserHandle parser) const { nkDeleteKivoParser(parser); }
};

// A tree or a parser the caller owns, released however a test ends, so a
// failed assertion cannot leak it and hide the fault behind a leak report.
using OwnedTree = std::unique_ptr<KivoTag, TreeDeleter>;
using OwnedParser = std::unique_ptr<KivoParser, ParserDeleter>;

#endif
