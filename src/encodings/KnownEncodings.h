#ifndef NKKIVO_ENCODINGS_KNOWNENCODINGS_H
#define NKKIVO_ENCODINGS_KNOWNENCODINGS_H

#include "encodings/EncodingTables.h"

#include <expat.h>

#include <vector>

namespace nkKivo::internal {

// Answers expat for the encodings it does not know itself (it knows UTF-8,
// UTF-16, ISO-8859-1 and US-ASCII) from the tables compiled into the library,
// so that a document gives the same tree on every platform. A declared name
// with no table is refused as before. Also used by the test kit's bare expat
// parsers, so that they know exactly the encodings the library knows.
class KnownEncodings {
  public:
    static void Register(XML_Parser parser);
    // The table for a declared encoding name, compared without case; null
    // when there is none.
    static const EncodingTable* Find(const char* name);
    // Fills `info` as expat's handler must for the encoding `name`; false
    // when there is no table for it.
    static bool Describe(const char* name, XML_Encoding& info);
    static std::vector<EncodingName> AllNames();
    static bool HasMultiByteTables();

  private:
    static int XMLCALL OnUnknownEncoding(void* handlerData, const XML_Char* name,
                                         XML_Encoding* info);
    static int XMLCALL ConvertSequence(void* data, const char* sequence);
    static int MapEntry(const EncodingTable& table, unsigned char byte);
    static bool SameNameIgnoringCase(const char* declared, const char* known);
};

} // namespace nkKivo::internal

#endif
