#include "HeapMeter.h"

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace {

// Counted by the replaced operator new below; the benchmark is single
// threaded.
std::size_t gNewCalls = 0;

void* CountedAllocate(std::size_t size) {
    ++gNewCalls;
    void* const block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

void* operator new(std::size_t size) {
    return CountedAllocate(size);
}

void* operator new[](std::size_t size) {
    return CountedAllocate(size);
}

void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete[](void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}

void operator delete[](void* block, std::size_t /*size*/) noexcept {
    std::free(block);
}

namespace {

// Storage a library maps itself, outside malloc's count: this library's
// chunks, advised for huge pages, are the mappings the kernel lists with the
// "hg" flag.
std::size_t HugePageAdvisedBytes() {
    std::ifstream smaps("/proc/self/smaps");
    std::size_t total = 0;
    std::size_t size = 0;
    std::string line;
    while (std::getline(smaps, line)) {
        if (line.rfind("Size:", 0) == 0) {
            size = std::strtoull(line.c_str() + 5, nullptr, 10) * 1024;
        } else if (line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
            total += size;
        }
    }
    return total;
}

} // namespace

std::size_t HeapMeter::LiveBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + HugePageAdvisedBytes();
}

void HeapMeter::Settle() {
    // A request too large for the small-block lists merges them first.
    // The write keeps the compiler from removing the pair.
    auto* const large = static_cast<volatile char*>(std::malloc(256 << 10));
    if (large != nullptr) {
        large[0] = 0;
    }
    std::free(const_cast<char*>(large));
}

std::size_t HeapMeter::NewCalls() {
    return gNewCalls;
}
