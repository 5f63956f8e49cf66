#ifndef NKKIVO_PARSER_PARSEREFUSAL_H
#define NKKIVO_PARSER_PARSEREFUSAL_H

#include <cstdint>
#include <string>

namespace nkKivo::internal {

// Why and where a parse was refused, recorded by the parser at the moment it
// refuses, so that whoever explains the refusal reads the very verdict the
// parser reached instead of working it out again. Lines and columns count
// from 1, columns in characters as expat counts them, in the document's own
// encoding; byteOffset is where expat stood in the input.
struct ParseRefusal {
    enum class Kind {
        None,
        // expat refused the text, or a reference nothing expands.
        NotWellFormed,
        // The text is well-formed but passed one of the limits on what a
        // small text may make.
        Limit,
        // Memory ran short: nothing is known about the text.
        NoMemory,
    };

    struct Place {
        std::uint64_t line = 0;
        std::uint64_t column = 0;
        std::uint64_t byteOffset = 0;
    };

    Kind kind = Kind::None;
    Place place;
    // A static text: expat's message or one of the parser's own.
    const char* reason = "";
    // The entity an entity refusal is about; empty for the others, and when
    // there was no memory left to keep its name.
    std::string entity;
};

} // namespace nkKivo::internal

#endif
