/*
 * Pairs a new expat parser with its deleter and registers KnownEncodings unless creation failed.
 */
#include "testkit/BareExpat.h"

#include "encodings/KnownEncodings.h"

using nkKivo::internal::KnownEncodings;

ExpatPointer MakeBareExpat() {
    ExpatPointer parser(XML_ParserCreate(nullptr), &XML_ParserFree);
    if (parser != nullptr) {
        KnownEncodings::Register(parser.get());
    }
    return parser;
}
