#ifndef NKKIVO_PARSER_EXPATMEMORY_H
#define NKKIVO_PARSER_EXPATMEMORY_H

#include <expat.h>

#include <cstdint>

namespace nkKivo::internal {

// expat's allocations, on the C heap as ever, counting those the heap
// refused on the calling thread. expat answers both a refused allocation
// and a value it will not grow past its own size limits with the same
// XML_ERROR_NO_MEMORY; the count tells the two apart, so that a text is
// never reported as having exhausted a heap that was not exhausted. The
// count is per thread because expat calls these without any parser at hand,
// and a parser runs on one thread at a time.
class ExpatMemory {
  public:
    // A new expat parser using these allocations; null when memory is short.
    static XML_Parser CreateParser(const XML_Char* encoding);
    // How many allocations the heap has refused on this thread so far.
    static std::uint64_t RefusedOnThisThread();
};

} // namespace nkKivo::internal

#endif
