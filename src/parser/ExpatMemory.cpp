/*
 * Passes expat's memory requests to the C heap and adds to a running count at each null result; a
 * caller reads the count before and after a parse and compares.
 */
#include "parser/ExpatMemory.h"

#include <cstdlib>

namespace nkKivo::internal {

namespace {

thread_local std::uint64_t refusedAllocations = 0;

void* Allocate(std::size_t size) {
    void* const block = std::malloc(size);
    if (block == nullptr) {
        ++refusedAllocations;
    }
    return block;
}

void* Reallocate(void* block, std::size_t size) {
    void* const grown = std::realloc(block, size);
    // On failure the old block stays valid and still belongs to expat.
    if (grown == nullptr) {
        ++refusedAllocations;
    }
    return grown;
}

void Free(void* block) {
    std::free(block);
}

const XML_Memory_Handling_Suite kSuite = {Allocate, Reallocate, Free};

} // namespace

XML_Parser ExpatMemory::CreateParser(const XML_Char* encoding) {
    // The null separator leaves namespace processing off, so names keep their prefixes as written.
    return XML_ParserCreate_MM(encoding, &kSuite, nullptr);
}

std::uint64_t ExpatMemory::RefusedOnThisThread() {
    return refusedAllocations;
}

} // namespace nkKivo::internal
