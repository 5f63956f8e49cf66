// nkkivo_places: what noting each tag's place costs (bench/places/places.sh).
//
//   nkkivo_places [MIB] [ROUNDS] [SHAPE]
//
// For each generated document shape of about MIB MiB (default 32): the
// processor time of nkKivo::parse and of nkKivo::parse(text, withPlaces),
// the two taking turns ROUNDS times (default 5) so that load from elsewhere
// falls on both alike, the best of each kept; and the bytes the places take
// a tag. SHAPE limits the run to one shape. Prints a Markdown table; goals: at most 1.3x the time,
// at most 16 bytes a tag.
#include <nkKivo.hpp>

#include "DocumentGenerator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Measured {
    double plain = std::numeric_limits<double>::infinity();
    double placed = std::numeric_limits<double>::infinity();
    double bytesPerTag = 0;
    unsigned long long tags = 0;
};

// The tree is destroyed outside the timing in both cases.
Measured Measure(const std::string& text, int rounds) {
    Measured measured;
    for (int round = 0; round < rounds; ++round) {
        double start = ProcessSeconds();
        nkKivo::Tree tree = nkKivo::parse(text);
        measured.plain = std::min(measured.plain, ProcessSeconds() - start);
        tree = nkKivo::Tree();

        start = ProcessSeconds();
        nkKivo::PlacedTree placed = nkKivo::parse(text, nkKivo::withPlaces);
        measured.placed = std::min(measured.placed, ProcessSeconds() - start);
        measured.tags = placed.places.size();
        measured.bytesPerTag =
            static_cast<double>(placed.places.bytes()) / static_cast<double>(measured.tags);
    }
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 32;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("| document (%zu MiB) | tags | parse (s) | with places (s) | ratio | places, "
                "bytes a tag | met |\n",
                mib);
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const DocumentShape shape :
         {DocumentShape::Catalogue, DocumentShape::Flat, DocumentShape::Attrs, DocumentShape::Text,
          DocumentShape::Empty, DocumentShape::Deep}) {
        if (argc > 3 && std::string(argv[3]) != DocumentGenerator::ShapeName(shape)) {
            continue;
        }
        const GeneratedDocument document = DocumentGenerator::Generate(shape, mib << 20U);
        const Measured measured = Measure(document.text, rounds);
        const double ratio = measured.placed / measured.plain;
        const bool met = ratio <= 1.3 && measured.bytesPerTag <= 16.0;
        std::printf("| %s | %llu | %.3f | %.3f | %.2fx | %.2f | %s |\n",
                    DocumentGenerator::ShapeName(shape), measured.tags, measured.plain,
                    measured.placed, ratio, measured.bytesPerTag, met ? "yes" : "no");
    }
    return 0;
}
