#ifndef NKKIVO_CXX_LIBRARYPARSER_H
#define NKKIVO_CXX_LIBRARYPARSER_H

#include <nkKivo.h>
#include <nkKivo/places.hpp>

namespace nkKivo::detail {

struct ParserDeleter {
    void operator()(KivoParserHandle parser) const noexcept { nkDeleteKivoParser(parser); }
};

// The library's own parser, for one document.
using ParserOwner = Owned<KivoParserHandle, ParserDeleter>;

// A new parser of the library; throws std::bad_alloc when none can be made.
ParserOwner CreateParser();

} // namespace nkKivo::detail

#endif
