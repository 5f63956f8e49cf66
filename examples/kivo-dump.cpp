// kivo-dump: parses XML files with nkKivo and prints each tree as an outline.
//
// A host of the library like any other, written with the C++ layer
// nkKivo.hpp: a named file goes to nkKivo::parseFile, which lets the library
// read it alone and reads it again only to place a refusal; standard input,
// which cannot be read twice, goes through nkKivo::Parser piece by piece.
// With --records, the document is read record by record through
// nkKivo::Records, and each record is printed as it ends.
#include <nkKivo.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

constexpr int kExitRefused = 1;
constexpr int kExitTrouble = 2;

// Beyond this depth lines stop moving right and show the depth instead, so a
// document a million levels deep still prints short lines.
constexpr std::size_t kIndentLevels = 32;

constexpr std::string_view kUsage =
    "usage: kivo-dump [--piece N] [--places | --records NAME|DEPTH] "
    "[--stats] [--quiet] [--] FILE|- ...";

constexpr std::string_view kHelp =
    "Parses each XML file (- for standard input) with nkKivo, handing the library\n"
    "N bytes at a time, and prints the tree as an outline, one tag per line:\n"
    "  name attr=\"value\" ... = \"value\"\n"
    "Attributes are shown in their order; \" = \" and the value only when the value\n"
    "is not empty. Each level indents by two spaces; from level 33 on the\n"
    "indentation stays as at level 32 and the line starts with its depth, as in\n"
    "\"[40] name\". In names, attribute values and values the characters \\ and \"\n"
    "and control bytes are escaped (\\\\ \\\" \\t \\n \\r \\xHH), so every tag stays on\n"
    "one line; other bytes, UTF-8 included, are printed as they are. With more than\n"
    "one file, a line \"# FILE\" heads each outline. A document is printed only\n"
    "once it has been parsed whole, so a refused one prints nothing on standard\n"
    "output.\n"
    "\n"
    "With --records, the document is read record by record, in the memory of its\n"
    "largest record: each record (an element with the name NAME, or each element\n"
    "at DEPTH, the document element being at 1; never the document element, and\n"
    "never an element inside a record) is printed as an outline of its own as\n"
    "soon as it ends, its own tag unindented. What is left of the document\n"
    "element, its attributes, its value and its other sub tags, comes last. The\n"
    "records before a refusal have been printed by the time it is reported.\n"
    "\n"
    "  --piece N          hand the library N bytes at a time, 1 to 2147483647\n"
    "                     (65536)\n"
    "  --places           start each tag's line with where its start tag stands\n"
    "                     in the file, as LINE:COLUMN (both from 1, the column in\n"
    "                     characters)\n"
    "  --records NAME     print each element named NAME as a record\n"
    "  --records DEPTH    print each element at DEPTH, from 2, as a record\n"
    "  --stats            print tags, attributes, maximum depth, bytes, the time\n"
    "                     spent reading and parsing (with --records, printing\n"
    "                     the records too), and MB/s to standard error\n"
    "  --quiet            print no outline (with --stats: to measure only)\n"
    "  -h, --help         print this help\n"
    "  --version          print the version of nkKivo this tool was built with\n"
    "  --                 end the options: every later argument is a file name\n"
    "An option's value may also follow it after \"=\", as in --piece=4096.\n"
    "\n"
    "A refused document is reported on standard error with the line and column\n"
    "(both counted from 1) and the message expat gives for it: \"not well-formed:\"\n"
    "when expat refused it, \"refused:\" when a well-formed one passed one of the\n"
    "library's limits (entity amplification, attributes its DTD adds by default).\n"
    "A named file is read again to place a refusal; if it changed meanwhile, the\n"
    "report says the place cannot be confirmed.\n"
    "Exit status: 0 every document parsed; 1 a document was refused;\n"
    "2 a file could not be read, a usage error, a write error or no memory.\n";

struct Options {
    std::size_t piece = nkKivo::kFilePieceBytes;
    bool places = false;
    std::optional<nkKivo::RecordRule> records;
    bool stats = false;
    bool quiet = false;
    bool headed = false; // more than one file: a "# FILE" line heads each outline
    std::vector<std::string> files;
};

enum class Command { Run, Help, Version, Bad };

// ---- Command line ----

Command RefuseUsage(std::string_view reason) {
    std::cerr << "kivo-dump: " << reason << '\n' << kUsage << '\n';
    return Command::Bad;
}

// A whole number from 1 to the largest int, or nothing.
std::optional<std::size_t> ParseCount(const std::string& text) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(text);
    if (value < 1 || value > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(value);
}

// A depth when the text is a number (no name starts with a digit), else a
// name.
std::optional<nkKivo::RecordRule> ParseRecordRule(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.find_first_not_of("0123456789") != std::string::npos) {
        return nkKivo::RecordRule::named(text);
    }
    const std::optional<std::size_t> depth = ParseCount(text);
    if (!depth || *depth < 2) {
        return std::nullopt;
    }
    return nkKivo::RecordRule::atDepth(*depth);
}

// An option with its value after "=" ("--piece=10") or as the next
// argument ("--piece 10").
struct Argument {
    std::string option;
    std::optional<std::string> attached;
};

Argument SplitArgument(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    if (argument.compare(0, 2, "--") != 0 || equals == std::string::npos) {
        return Argument{argument, std::nullopt};
    }
    return Argument{argument.substr(0, equals), argument.substr(equals + 1)};
}

// Options may stand before, between and after the files, up to "--".
Command ParseOptions(int argc, char** argv, Options& options) {
    bool optionsEnded = false;
    for (int at = 1; at < argc; ++at) {
        const std::string argument = argv[at];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options.files.push_back(argument);
            continue;
        }
        const auto [option, attached] = SplitArgument(argument);
        const bool takesValue = option == "--piece" || option == "--records";
        if (attached && !takesValue) {
            return RefuseUsage(option + " takes no value");
        }
        // The value, when the option takes one: attached, or the next argument.
        const std::optional<std::string> value = !takesValue || attached ? attached
                                                 : ++at < argc
                                                     ? std::optional<std::string>(argv[at])
                                                     : std::nullopt;
        if (option == "--") {
            optionsEnded = true;
        } else if (option == "--help" || option == "-h") {
            return Command::Help;
        } else if (option == "--version") {
            return Command::Version;
        } else if (option == "--places") {
            options.places = true;
        } else if (option == "--stats") {
            options.stats = true;
        } else if (option == "--quiet") {
            options.quiet = true;
        } else if (option == "--piece") {
            const std::optional<std::size_t> piece = value ? ParseCount(*value) : std::nullopt;
            if (!piece) {
                return RefuseUsage("--piece needs a number from 1 to 2147483647");
            }
            options.piece = *piece;
        } else if (option == "--records") {
            options.records = value ? ParseRecordRule(*value) : std::nullopt;
            if (!options.records) {
                return RefuseUsage("--records needs a tag name or a depth from 2 to 2147483647");
            }
        } else {
            return RefuseUsage("unknown option " + argument);
        }
    }
    if (options.places && options.records) {
        return RefuseUsage("--places and --records do not go together");
    }
    if (options.files.empty()) {
        return RefuseUsage("no file named");
    }
    options.headed = options.files.size() > 1;
    return Command::Run;
}

// ---- Parsing ----

// A parsed document and the bytes it took.
struct Parsed {
    nkKivo::Tree tree;
    // Empty unless asked for.
    nkKivo::Places places;
    std::uint64_t bytes = 0;
};

// Hands `feed(piece, isFinal)` standard input `pieceBytes` at a time; the
// bytes read.
template <typename Feed> std::uint64_t ReadStandardInput(std::size_t pieceBytes, Feed feed) {
    std::vector<char> piece(pieceBytes);
    std::uint64_t bytes = 0;
    bool isFinal = false;
    while (!isFinal) {
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), stdin);
        if (std::ferror(stdin) != 0) {
            throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                    "standard input");
        }
        isFinal = std::feof(stdin) != 0;
        bytes += got;
        feed(std::string_view(piece.data(), got), isFinal);
    }
    return bytes;
}

std::uint64_t FileBytes(const std::string& path) {
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    return unknown ? 0 : size;
}

// Standard input cannot be read twice, so it goes to a Parser, whose
// second expat places a refusal as the pieces pass.
Parsed ParseStandardInput(std::size_t pieceBytes, bool places) {
    Parsed parsed;
    nkKivo::Parser parser = places ? nkKivo::Parser(nkKivo::withPlaces) : nkKivo::Parser();
    parsed.bytes = ReadStandardInput(pieceBytes, [&parser](std::string_view piece, bool isFinal) {
        parser.feed(piece, isFinal);
    });
    parsed.tree = parser.take();
    parsed.places = parser.takePlaces();
    return parsed;
}

Parsed ParseNamedFile(const std::string& path, std::size_t pieceBytes, bool places) {
    Parsed parsed;
    if (places) {
        nkKivo::PlacedTree placed = nkKivo::parseFile(path, nkKivo::withPlaces, pieceBytes);
        parsed.tree = std::move(placed.tree);
        parsed.places = std::move(placed.places);
    } else {
        parsed.tree = nkKivo::parseFile(path, pieceBytes);
    }
    parsed.bytes = FileBytes(path);
    return parsed;
}

// Reads the document of `path` (- for standard input) record by record,
// handing `each(Tree)` every record as it ends and then what is left of
// the document element; the bytes read. Throws ParseError after the
// records before the refusal.
template <typename Each>
std::uint64_t ReadRecords(const std::string& path, const Options& options, Each each) {
    if (path != "-") {
        each(nkKivo::forEachRecord(path, *options.records, each, options.piece));
        return FileBytes(path);
    }
    nkKivo::Records records(*options.records);
    const std::uint64_t bytes =
        ReadStandardInput(options.piece, [&](std::string_view piece, bool isFinal) {
            const std::optional<nkKivo::ParseError> error = records.feed(piece, isFinal);
            for (nkKivo::Tree record = records.next(); record; record = records.next()) {
                each(std::move(record));
            }
            if (error) {
                throw *error;
            }
        });
    each(records.rest());
    return bytes;
}

// ---- Printing ----

// Escapes \ and " and the control bytes, so every tag stays on one line.
void PrintEscaped(std::ostream& out, std::string_view text) {
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        case '\\':
            out << "\\\\";
            break;
        case '"':
            out << "\\\"";
            break;
        case '\t':
            out << "\\t";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        default:
            if (code < 0x20 || code == 0x7F) {
                const char* const hex = "0123456789ABCDEF";
                out << "\\x" << hex[code >> 4U] << hex[code & 0x0FU];
            } else {
                out << byte;
            }
        }
    }
}

void PrintLine(std::ostream& out, const nkKivo::WalkStep& step, const nkKivo::Places& places) {
    if (places) {
        // Every tag of a tree just parsed has one.
        if (const std::optional<nkKivo::Place> place = places.of(step.tag)) {
            out << place->line << ':' << place->column << ' ';
        }
    }
    for (std::size_t level = 1; level < std::min(step.depth, kIndentLevels); ++level) {
        out << "  ";
    }
    if (step.depth > kIndentLevels) {
        out << '[' << step.depth << "] ";
    }
    PrintEscaped(out, step.tag.name());
    for (const nkKivo::Attr attr : step.tag.attrs()) {
        out << ' ';
        PrintEscaped(out, attr.name);
        out << "=\"";
        PrintEscaped(out, attr.value);
        out << '"';
    }
    if (!step.tag.value().empty()) {
        out << " = \"";
        PrintEscaped(out, step.tag.value());
        out << '"';
    }
    out << '\n';
}

struct Counts {
    std::uint64_t tags = 0;
    std::uint64_t attrs = 0;
    std::size_t maxDepth = 0;
};

void Count(const nkKivo::Tree& tree, Counts& counts) {
    for (const nkKivo::WalkStep step : nkKivo::Walk(tree.root())) {
        ++counts.tags;
        counts.attrs += step.tag.attrs().size();
        counts.maxDepth = std::max(counts.maxDepth, step.depth);
    }
}

void PrintOutline(const nkKivo::Tree& tree, const nkKivo::Places& places) {
    for (const nkKivo::WalkStep step : nkKivo::Walk(tree.root())) {
        PrintLine(std::cout, step, places);
    }
}

void PrintStats(const std::string& name, const Counts& counts, std::uint64_t bytes,
                double seconds) {
    char rate[64] = "too fast to rate";
    if (seconds > 0.0) {
        std::snprintf(rate, sizeof rate, "%.1f MB/s", static_cast<double>(bytes) / 1e6 / seconds);
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.6f s", seconds);
    std::cerr << "kivo-dump: " << name << ": " << counts.tags << " tags, " << counts.attrs
              << " attributes, max depth " << counts.maxDepth << ", " << bytes << " bytes, " << time
              << ", " << rate << '\n';
}

// ---- Reporting ----

int ReportRefusal(const std::string& name, const nkKivo::ParseError& error) {
    std::cerr << "kivo-dump: " << name << ": ";
    if (error.kind() == nkKivo::ParseError::Kind::NotWellFormed) {
        std::cerr << "not well-formed: ";
    } else {
        std::cerr << "refused: ";
    }
    if (error.line() != 0) {
        std::cerr << "line " << error.line() << ", column " << error.column() << ": ";
    }
    std::cerr << error.reason() << '\n';
    return kExitRefused;
}

int ReportTrouble(const std::string& name, const std::string& trouble) {
    std::cerr << "kivo-dump: " << name << ": " << trouble << '\n';
    return kExitTrouble;
}

// ---- One file ----

void PrintHeading(const std::string& path, const Options& options) {
    if (options.headed && !options.quiet) {
        std::cout << "# " << path << '\n';
    }
}

// A document's bytes and the seconds --stats gives for it.
struct Measured {
    std::uint64_t bytes;
    double seconds;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The outline goes out only once the document is parsed whole, so a refused
// one prints nothing on standard output. The time is the reading and the
// parse alone.
Measured DumpWhole(const std::string& path, const Options& options, Counts& counts) {
    const auto start = std::chrono::steady_clock::now();
    const Parsed parsed = path == "-" ? ParseStandardInput(options.piece, options.places)
                                      : ParseNamedFile(path, options.piece, options.places);
    const double seconds = SecondsSince(start);
    Count(parsed.tree, counts);
    PrintHeading(path, options);
    if (!options.quiet) {
        PrintOutline(parsed.tree, parsed.places);
    }
    return Measured{parsed.bytes, seconds};
}

// Each record goes out as it ends and is freed at once, so the time holds
// the printing too.
Measured DumpRecords(const std::string& path, const Options& options, Counts& counts) {
    PrintHeading(path, options);
    const nkKivo::Places none;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t bytes = ReadRecords(path, options, [&](const nkKivo::Tree& tree) {
        Count(tree, counts);
        if (!options.quiet) {
            PrintOutline(tree, none);
        }
    });
    return Measured{bytes, SecondsSince(start)};
}

int DumpFile(const std::string& path, const Options& options) {
    const std::string name = path == "-" ? "standard input" : path;
    try {
        Counts counts;
        const Measured measured =
            options.records ? DumpRecords(path, options, counts) : DumpWhole(path, options, counts);
        if (options.stats) {
            PrintStats(name, counts, measured.bytes, measured.seconds);
        }
        return EXIT_SUCCESS;
    } catch (const nkKivo::ParseError& error) {
        return ReportRefusal(name, error);
    } catch (const std::system_error& error) {
        return ReportTrouble(name, error.code().message());
    } catch (const std::bad_alloc&) {
        return ReportTrouble(name, "out of memory");
    }
}

// Without this, Windows would turn line ends into CR LF on output and read
// standard input as text, changing the bytes the library gets.
void UseBinaryStreams() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

int FinishOutput(int status) {
    if (!std::cout.flush()) {
        std::cerr << "kivo-dump: standard output: " << std::strerror(errno) << '\n';
        return kExitTrouble;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    switch (ParseOptions(argc, argv, options)) {
    case Command::Help:
        std::cout << kUsage << '\n' << kHelp;
        return FinishOutput(EXIT_SUCCESS);
    case Command::Version:
        std::cout << "kivo-dump (nkKivo) " << NKKIVO_VERSION_MAJOR << '.' << NKKIVO_VERSION_MINOR
                  << '.' << NKKIVO_VERSION_PATCH << '\n';
        return FinishOutput(EXIT_SUCCESS);
    case Command::Bad:
        return kExitTrouble;
    case Command::Run:
        break;
    }
    UseBinaryStreams();
    int status = EXIT_SUCCESS;
    for (const std::string& path : options.files) {
        status = std::max(status, DumpFile(path, options));
    }
    return FinishOutput(status);
}
