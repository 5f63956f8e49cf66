#ifndef NKKIVO_TESTKIT_BAREEXPAT_H
#define NKKIVO_TESTKIT_BAREEXPAT_H

#include <expat.h>

#include <memory>

using ExpatPointer = std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)>;

// An expat parser with no handlers that knows the encodings the library
// knows, the yardstick the tests and the fuzz targets compare the library
// with: without them it would refuse every document the library reads
// through its own encoding tables. Null when expat cannot allocate.
ExpatPointer MakeBareExpat();

#endif
