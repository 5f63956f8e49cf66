// nkkivo_hosts: one parse of a file through one host route, in a fresh
// process, for the hosts table of docs/benchmarks.md (bench/hosts/hosts.sh).
//
//   nkkivo_hosts ROUTE FILE
//
// Routes, each against the C interface fed the same bytes the same way:
//   c-memory       the file read into memory, then one piece to nkKivo.h
//   cxx-parse      the file read into memory, then nkKivo::parse
//   c-file         the file read in 64 KiB pieces, each handed to nkKivo.h
//   cxx-parseFile  nkKivo::parseFile
//   cxx-Parser     the file read in 64 KiB pieces, each fed to nkKivo::Parser
//
// Prints "ROUTE<TAB>TAGS<TAB>PARSE_CPU_S": the tags of the tree, and the
// processor time (user and system) of the parse alone, which load from
// other processes does not inflate as it does wall time. Run under
// /usr/bin/time for the whole process's time and peak memory.
#include <nkKivo.h>
#include <nkKivo.hpp>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPieceBytes = nkKivo::kFilePieceBytes;

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One read into a buffer of the file's size, as a host holding the text
// would do.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// A parse route: takes the path, returns the tree and adds the seconds of
// its parse to `seconds`.
using Route = std::function<nkKivo::Tree(const std::string& path, double& seconds)>;

nkKivo::Tree CMemory(const std::string& path, double& seconds) {
    const std::string text = ReadWhole(path);
    const double start = ProcessSeconds();
    KivoParserHandle const parser = nkCreateKivoParser();
    const int accepted = nkParserKivoBuffer(parser, text.data(), static_cast<int>(text.size()), 1);
    KivoTagHandle const tree = accepted != 0 ? nkGetParserKivo(parser, 1) : nullptr;
    nkDeleteKivoParser(parser);
    seconds += ProcessSeconds() - start;
    return nkKivo::Tree::own(tree);
}

nkKivo::Tree CxxParse(const std::string& path, double& seconds) {
    const std::string text = ReadWhole(path);
    const double start = ProcessSeconds();
    nkKivo::Tree tree = nkKivo::parse(text);
    seconds += ProcessSeconds() - start;
    return tree;
}

nkKivo::Tree CFile(const std::string& path, double& seconds) {
    const double start = ProcessSeconds();
    std::FILE* const in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return nkKivo::Tree();
    }
    KivoParserHandle const parser = nkCreateKivoParser();
    std::vector<char> piece(kPieceBytes);
    bool accepted = true;
    for (bool isFinal = false; accepted && !isFinal;) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), in);
        isFinal = std::feof(in) != 0 || std::ferror(in) != 0;
        accepted =
            nkParserKivoBuffer(parser, piece.data(), static_cast<int>(got), isFinal ? 1 : 0) != 0;
    }
    std::fclose(in);
    KivoTagHandle const tree = accepted ? nkGetParserKivo(parser, 1) : nullptr;
    nkDeleteKivoParser(parser);
    seconds += ProcessSeconds() - start;
    return nkKivo::Tree::own(tree);
}

nkKivo::Tree CxxParseFile(const std::string& path, double& seconds) {
    const double start = ProcessSeconds();
    nkKivo::Tree tree = nkKivo::parseFile(path);
    seconds += ProcessSeconds() - start;
    return tree;
}

nkKivo::Tree CxxParser(const std::string& path, double& seconds) {
    const double start = ProcessSeconds();
    std::ifstream in(path, std::ios::binary);
    nkKivo::Parser parser;
    std::vector<char> piece(kPieceBytes);
    for (bool isFinal = false; !isFinal;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        isFinal = !in;
        parser.feed(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())), isFinal);
    }
    nkKivo::Tree tree = parser.take();
    seconds += ProcessSeconds() - start;
    return tree;
}

std::size_t CountTags(const nkKivo::Tree& tree) {
    std::size_t tags = 0;
    for (const nkKivo::WalkStep step : nkKivo::Walk(tree.root())) {
        (void)step;
        ++tags;
    }
    return tags;
}

} // namespace

int main(int argc, char** argv) {
    const std::map<std::string, Route> routes = {
        {"c-memory", CMemory},           {"cxx-parse", CxxParse},   {"c-file", CFile},
        {"cxx-parseFile", CxxParseFile}, {"cxx-Parser", CxxParser},
    };
    const auto route = argc == 3 ? routes.find(argv[1]) : routes.end();
    if (route == routes.end()) {
        std::cerr
            << "usage: nkkivo_hosts c-memory|cxx-parse|c-file|cxx-parseFile|cxx-Parser FILE\n";
        return 2;
    }
    double seconds = 0.0;
    try {
        const nkKivo::Tree tree = route->second(argv[2], seconds);
        if (!tree) {
            std::cerr << "nkkivo_hosts: " << argv[2] << ": refused\n";
            return 1;
        }
        std::cout << route->first << '\t' << CountTags(tree) << '\t' << seconds << '\n';
    } catch (const std::exception& error) {
        std::cerr << "nkkivo_hosts: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
