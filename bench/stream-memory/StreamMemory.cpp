// nkkivo_stream_memory: parses a file through nkKivo::Parser, fed in pieces
// as it is read, and prints what that cost in memory:
//
//   nkkivo_stream_memory FILE [PIECE_BYTES]    (pieces of 65536 by default)
//
// One line of tab-separated figures in bytes: the tree's own heap (what the
// heap holds with the tree built, less what it held before), the peak
// resident memory of the whole process and the resident memory before the
// parse. bench/stream-memory/stream-memory.sh runs it beside the Python host.
#include "HeapMeter.h"

#include <nkKivo.hpp>

#include <sys/resource.h>

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// The largest resident size the process has had so far.
std::size_t PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: nkkivo_stream_memory FILE [PIECE_BYTES]\n";
        return 2;
    }
    const std::size_t pieceBytes = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 65536;
    if (pieceBytes == 0) {
        std::cerr << "nkkivo_stream_memory: PIECE_BYTES must be a positive number\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "nkkivo_stream_memory: cannot open " << argv[1] << '\n';
        return 2;
    }
    try {
        std::string piece(pieceBytes, '\0');
        HeapMeter::Settle();
        const std::size_t heapBefore = HeapMeter::LiveBytes();
        const std::size_t residentBefore = PeakResidentBytes();
        nkKivo::Tree tree;
        {
            // Gone before the heap is read again, with its expat buffers.
            nkKivo::Parser parser;
            while (in.read(piece.data(), static_cast<std::streamsize>(pieceBytes)) ||
                   in.gcount() > 0) {
                parser.feed(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
            }
            tree = parser.finish();
        }
        HeapMeter::Settle();
        const std::size_t treeBytes = HeapMeter::LiveBytes() - heapBefore;
        std::cout << treeBytes << '\t' << PeakResidentBytes() << '\t' << residentBefore << '\n';
    } catch (const std::exception& error) {
        std::cerr << "nkkivo_stream_memory: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
