/*
 * Ties the parser to its freeing function and registers the encodings only if creation succeeded.
 */
#include "testkit/BareExpat.h"

#include "encodings/KnownEncodings.h"

ExpatPointer MakeBareExpat() {
    ExpatPointer parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (parser != nullptr) {
        KnownEncodings::Register(parser.get());
    }
    return parser;
}
