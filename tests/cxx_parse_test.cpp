#include "nkKivo.hpp"

#include "cxx/FileParse.h"
#include "cxx/Spool.h"
#include "cxx/Stream.h"
#include "testkit/Refusals.h"
#include "testkit/Repeat.h"
#include "testkit/TreeDump.h"

#ifdef NKKIVO_COUNTING_ALLOCATOR
#include "testkit/CountingAllocator.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Parsing through the C++ layer: from memory, from a file and in pieces,
// each refusal with expat's line, column and message.

namespace {

namespace fs = std::filesystem;

// A file of its own for each test, removed when the test ends. Its name
// carries a random part: other runs of this test may share the folder, and
// one rewriting the file between parseFile's two readings would make the
// refusal unconfirmed.
class TempFile {
  public:
    explicit TempFile(std::string_view content) {
        static const std::string run = std::to_string(std::random_device()());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() / (std::string("nkkivo-") + info->test_suite_name() +
                                             "-" + info->name() + "-" + run + ".xml");
        std::ofstream(path_, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { fs::remove(path_); }
    std::string path() const { return path_.string(); }

  private:
    fs::path path_;
};

// The same document through each way in; pieces of 1, 2, 3 and 7 bytes cut
// every name, reference and multi-byte sequence at every place.
struct Route {
    const char* label;
    std::function<nkKivo::Tree(std::string_view)> parse;
    bool fromFile;
};

nkKivo::Tree InPieces(std::string_view text, std::size_t size) {
    nkKivo::Parser parser;
    for (std::size_t at = 0; at < text.size(); at += size) {
        parser.feed(text.substr(at, size));
    }
    return parser.finish();
}

// As InPieces, through a Parser that places the tags; their places must
// then be there for the taking.
nkKivo::Tree PlacedInPieces(std::string_view text, std::size_t size) {
    nkKivo::Parser parser(nkKivo::withPlaces);
    for (std::size_t at = 0; at < text.size(); at += size) {
        parser.feed(text.substr(at, size));
    }
    nkKivo::Tree tree = parser.finish();
    const nkKivo::Places places = parser.takePlaces();
    EXPECT_TRUE(places.of(tree.root()));
    EXPECT_FALSE(parser.takePlaces());
    return tree;
}

// Pieces of 3 bytes through a stream whose spool is `spool`, as a Parser
// takes them.
nkKivo::Tree ThroughSpool(std::string_view text, nkKivo::detail::Spool spool) {
    nkKivo::detail::Stream stream(std::move(spool));
    for (std::size_t at = 0; at < text.size(); at += 3) {
        const bool isFinal = at + 3 >= text.size();
        if (std::optional<nkKivo::ParseError> error = stream.Feed(text.substr(at, 3), isFinal)) {
            throw *error;
        }
    }
    if (text.empty()) {
        if (std::optional<nkKivo::ParseError> error = stream.Feed({}, true)) {
            throw *error;
        }
    }
    return nkKivo::Tree::own(nkGetParserKivo(stream.handle(), 1));
}

const std::vector<Route>& Routes() {
    static const std::vector<Route> routes = {
        {"memory", [](std::string_view text) { return nkKivo::parse(text); }, false},
        {"file",
         [](std::string_view text) {
             const TempFile file(text);
             return nkKivo::parseFile(file.path());
         },
         true},
        {"file in pieces of 5",
         [](std::string_view text) {
             const TempFile file(text);
             return nkKivo::parseFile(file.path(), 5);
         },
         true},
        {"memory, with places",
         [](std::string_view text) { return nkKivo::parse(text, nkKivo::withPlaces).tree; }, false},
        {"file in pieces of 5, with places",
         [](std::string_view text) {
             const TempFile file(text);
             return nkKivo::parseFile(file.path(), nkKivo::withPlaces, 5).tree;
         },
         true},
        {"pieces of 2, with places", [](std::string_view text) { return PlacedInPieces(text, 2); },
         false},
        {"pieces of 1", [](std::string_view text) { return InPieces(text, 1); }, false},
        {"pieces of 2", [](std::string_view text) { return InPieces(text, 2); }, false},
        {"pieces of 3", [](std::string_view text) { return InPieces(text, 3); }, false},
        {"pieces of 7", [](std::string_view text) { return InPieces(text, 7); }, false},
        // The check reads beside the library from the start (no temporary
        // file), and from the middle on (a spool full after a few pieces).
        {"pieces of 3, no spool",
         [](std::string_view text) {
             return ThroughSpool(text, {nullptr, 0});
         },
         false},
        {"pieces of 3, spool of 40 bytes",
         [](std::string_view text) {
             return ThroughSpool(text, {std::tmpfile(), 40});
         },
         false},
        {"last piece final",
         [](std::string_view text) {
             nkKivo::Parser parser;
             parser.feed(text.substr(0, text.size() / 2));
             parser.feed(text.substr(text.size() / 2), true);
             return parser.take();
         },
         false},
    };
    return routes;
}

struct Case {
    const char* label;
    std::string text;
    unsigned long long line;
    unsigned long long column;
    const char* reason;
};

// Every way in refuses `text` with this place, reason and kind, and says
// them in what() as "line L, column C: reason", after "PATH: " for a file.
void ExpectRefusedEveryWayIn(
    const std::string& text, unsigned long long line, unsigned long long column,
    const std::string& reason,
    nkKivo::ParseError::Kind kind = nkKivo::ParseError::Kind::NotWellFormed) {
    for (const Route& route : Routes()) {
        SCOPED_TRACE(route.label);
        try {
            route.parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const nkKivo::ParseError& error) {
            EXPECT_EQ(error.line(), line);
            EXPECT_EQ(error.column(), column);
            EXPECT_EQ(error.reason(), reason);
            EXPECT_EQ(error.kind(), kind);
            EXPECT_EQ(error.wellFormed(), kind == nkKivo::ParseError::Kind::Limit);
            EXPECT_EQ(error.path().empty(), !route.fromFile) << error.path();
            std::string expected = route.fromFile ? error.path() + ": " : "";
            expected += "line " + std::to_string(line) + ", column " + std::to_string(column);
            expected += ": " + reason;
            EXPECT_EQ(std::string(error.what()), expected);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "std::bad_alloc for a refusal";
        }
    }
}

} // namespace

TEST(CxxParse, EveryWayInGivesTheSameTree) {
    const std::string text = "<?xml version='1.0'?>\n<a x='1'> one <b>two</b> three &amp; "
                             "<c y='&lt;'/></a>\n";
    for (const Route& route : Routes()) {
        SCOPED_TRACE(route.label);
        const nkKivo::Tree tree = route.parse(text);
        EXPECT_EQ(DumpTree(tree.root().handle()), R"(a[x="1"]="onethree &"{b="two" c[y="<"]})");
    }
}

TEST(CxxParse, ARefusalCarriesExpatsLineColumnAndMessage) {
    const std::vector<Case> refusals = {
        {"mismatched end tag", "<a>\n  <b>\n</a>\n", 3, 3, "mismatched tag"},
        {"undefined entity", "<a>&nope;</a>", 1, 4, "undefined entity"},
        {"repeated attribute", "<a x='1' x='2'/>", 1, 10, "duplicate attribute"},
        {"empty document", "", 1, 1, "no element found"},
        {"cut short", "<a><b></b>", 1, 11, "no element found"},
        {"junk after a long document", "<r>" + Repeat("<i a='1'>x</i>\n", 6000) + "</r>\n<r/>\n",
         6002, 1, "junk after document element"},
    };
    for (const Case& refusal : refusals) {
        SCOPED_TRACE(refusal.label);
        ExpectRefusedEveryWayIn(refusal.text, refusal.line, refusal.column, refusal.reason);
    }
}

// The table every host reports alike (testkit/refusals.txt), through every
// way in. A piece fed after the end is a misuse of the Parser here, not a
// refusal of the text: std::logic_error.
TEST(CxxParse, EveryRefusalOfTheHostsTableCarriesItsLineColumnAndMessage) {
    const bool multiByte = LibraryReadsMultiByteEncodings();
    for (const Refusal& refusal : Refusals()) {
        if (refusal.needsMultiByte && !multiByte) {
            std::printf("skipped '%s': the library is built without the multi-byte encodings\n",
                        refusal.label.c_str());
            continue;
        }
        if (!refusal.then.empty()) {
            SCOPED_TRACE(refusal.label);
            nkKivo::Parser parser;
            parser.feed(refusal.document, true);
            EXPECT_THROW(parser.feed(refusal.then, true), std::logic_error);
            continue;
        }
        SCOPED_TRACE(refusal.label);
        ExpectRefusedEveryWayIn(refusal.document, refusal.line, refusal.column, refusal.message,
                                IsLimit(refusal) ? nkKivo::ParseError::Kind::Limit
                                                 : nkKivo::ParseError::Kind::NotWellFormed);
    }
}

// A refusal that cannot be placed, because the pieces kept to place it
// cannot be read back, is said to be so, never placed in other text.
TEST(CxxParse, ARefusalWhoseKeptPiecesCannotBeReadBackIsUnconfirmed) {
    const TempFile file("");
    std::FILE* const writeOnly = std::fopen(file.path().c_str(), "wb");
    ASSERT_NE(writeOnly, nullptr);
    try {
        ThroughSpool("<a>\n<b>\n</a>", {writeOnly, std::uint64_t{1} << 20});
        ADD_FAILURE() << "accepted";
    } catch (const nkKivo::ParseError& error) {
        EXPECT_EQ(error.kind(), nkKivo::ParseError::Kind::Unconfirmed);
        EXPECT_EQ(error.line(), 0U);
        EXPECT_EQ(std::string(error.what()), error.reason());
        EXPECT_NE(error.reason().find("could not be read back"), std::string::npos)
            << error.reason();
    }
}

TEST(CxxParse, AWellFormedDocumentOverTheDefaultsLimitIsARefusalNotExhaustion) {
    std::string defaults;
    for (int i = 0; i < 200; ++i) {
        defaults += " d" + std::to_string(i) + " CDATA '0123456789'";
    }
    const std::string text =
        "<!DOCTYPE r [<!ATTLIST e" + defaults + ">]>\n<r>" + Repeat("<e/>", 20000) + "</r>";
    try {
        nkKivo::parse(text);
        ADD_FAILURE() << "accepted";
    } catch (const nkKivo::ParseError& error) {
        EXPECT_EQ(error.line(), 2U);
        EXPECT_GT(error.column(), 1U);
        EXPECT_NE(error.reason().find("by default"), std::string::npos) << error.reason();
    }
}

TEST(CxxParse, PlacesSayWhereEachParsedTagStandsAndNothingElse) {
    const std::string text = "<?xml version='1.0'?>\n<config>\n  <server port='80'/>\r\n"
                             "  <server port='80x0'/></config>";
    const TempFile file(text);
    auto [tree, places] = nkKivo::parseFile(file.path(), nkKivo::withPlaces, 7);
    const nkKivo::Tag second = tree.root().subTag(1);
    const std::optional<nkKivo::Place> place = places.of(second);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->line, 4u);
    EXPECT_EQ(place->column, 3u);
    EXPECT_EQ(place->byteOffset, text.find("<server port='80x0'"));
    EXPECT_EQ(places.where(second), file.path() + ":4:3");
    EXPECT_EQ(places.where(tree.root()), file.path() + ":2:1");
    EXPECT_EQ(places.size(), 3u);

    try {
        static_cast<void>(second.attrAs<int>("port"));
        ADD_FAILURE() << "80x0 read as a number";
    } catch (const nkKivo::ConversionError& error) {
        EXPECT_EQ(error.tag().handle(), second.handle());
        EXPECT_EQ(places.where(error), file.path() + ":4:3: " + error.what());
    }
    const nkKivo::ConversionError unplaced("t", std::nullopt, "x", "message");
    EXPECT_EQ(places.where(unplaced), "message");

    const auto fromText = nkKivo::parse(text, nkKivo::withPlaces);
    EXPECT_EQ(fromText.places.where(fromText.tree.root().subTag(0)), "3:3");
    EXPECT_EQ(fromText.places.where(tree.root()), "(no place)");

    const nkKivo::Tree made("made");
    const nkKivo::Tree clone = tree.root().clone();
    for (const nkKivo::Tag other : {made.root(), clone.root(), nkKivo::Tag()}) {
        EXPECT_FALSE(places.of(other));
    }
    EXPECT_FALSE(nkKivo::Places().of(tree.root()));
    // The places outlive the tree and a tag moved out of it.
    nkKivo::Tree moved = tree.root().detach(1);
    tree = nkKivo::Tree();
    EXPECT_EQ(places.where(moved.root()), file.path() + ":4:3");
}

TEST(CxxParse, APieceParserServesOneDocument) {
    nkKivo::Parser parser;
    parser.feed("<a>te");
    EXPECT_FALSE(parser.take()) << "no tree before the document element ends";
    parser.feed("xt</a>");
    nkKivo::Tree tree = parser.finish();
    EXPECT_EQ(DumpTree(tree.root().handle()), R"(a="text")");
    EXPECT_FALSE(parser.take()) << "handed over once";
    EXPECT_THROW(parser.feed("<b/>"), std::logic_error);

    nkKivo::Parser refusing;
    EXPECT_THROW(refusing.feed("<a></b>"), nkKivo::ParseError);
    EXPECT_THROW(refusing.feed("</a>"), std::logic_error);
    EXPECT_FALSE(refusing.take());
}

TEST(CxxParse, AFileThatCannotBeReadIsASystemError) {
    const fs::path missing = fs::temp_directory_path() / "nkkivo-no-such-file.xml";
    try {
        nkKivo::parseFile(missing.string());
        ADD_FAILURE() << "parsed a missing file";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos);
    }
}

// A refused file is read again to place the refusal; when it changed in
// between, the place found would be in other text, so none is given.
TEST(CxxParse, AFileChangedBeforeItsRefusalIsPlacedIsUnconfirmed) {
    using Kind = nkKivo::ParseError::Kind;
    const std::string refused = "<a>\n<b></c></a>";
    struct Case {
        const char* label;
        std::function<void(const std::string& path)> change;
        Kind kind;
    };
    const Case cases[] = {
        {"unchanged", [](const std::string&) {}, Kind::NotWellFormed},
        {"grown",
         [](const std::string& path) {
             std::ofstream(path, std::ios::binary | std::ios::app) << "<!-- more -->";
         },
         Kind::Unconfirmed},
        {"cut short",
         [](const std::string& path) { std::ofstream(path, std::ios::binary) << "<a>"; },
         Kind::Unconfirmed},
        {"rewritten to the same size, later",
         [&refused](const std::string& path) {
             std::ofstream(path, std::ios::binary) << std::string(refused.size(), ' ');
             fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
         },
         Kind::Unconfirmed},
        {"removed", [](const std::string& path) { fs::remove(path); }, Kind::Unconfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TempFile file(refused);
        const std::optional<nkKivo::detail::FileStamp> before =
            nkKivo::detail::StampOf(file.path());
        ASSERT_TRUE(before.has_value());
        c.change(file.path());
        const nkKivo::ParseError error = nkKivo::detail::LocateInFile(
            file.path(), *before, {nkKivo::kFilePieceBytes, refused.size(), true});
        EXPECT_EQ(error.kind(), c.kind) << error.what();
        EXPECT_EQ(error.path(), file.path());
        if (c.kind == Kind::Unconfirmed) {
            EXPECT_EQ(error.line(), 0U);
            EXPECT_EQ(std::string(error.what()), file.path() + ": " + error.reason());
        } else {
            EXPECT_EQ(std::string(error.what()),
                      file.path() + ": line 2, column 6: mismatched tag");
        }
    }
}

TEST(CxxParse, TheLongTokenCasesArePlacedAsInOnePiece) {
    const std::string token(std::size_t{1} << 20, 'v');
    ExpectRefusedEveryWayIn("<a v='" + token + "'></b>", 1, token.size() + 11, "mismatched tag");
}

#ifdef NKKIVO_COUNTING_ALLOCATOR
// Neither the library nor the Parser keeps the text fed: 8 MiB of comments,
// which build no tree, fed in pieces of 64 KiB hold a bounded heap between
// pieces, and the refusal at the end is still placed exactly.
TEST(CxxParse, APieceParserKeepsNoTextToLocateARefusal) {
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    constexpr std::size_t kBound = std::size_t{1} << 20;
    const std::string comment = "<!-- " + std::string(90, 'c') + " -->\n";
    std::string text = "<r>\n";
    while (text.size() < (std::size_t{8} << 20)) {
        text += comment;
    }
    const std::size_t lines = 1 + (text.size() - 4) / comment.size();
    text += "</x>";
    CountingAllocator::StartScenario(0);
    std::size_t mostLive = 0;
    std::optional<nkKivo::ParseError> error;
    CountingAllocator::Arm();
    try {
        nkKivo::Parser parser;
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            parser.feed(std::string_view(text).substr(at, kPiece), at + kPiece >= text.size());
            mostLive = std::max(mostLive, CountingAllocator::LiveBytes());
        }
    } catch (const nkKivo::ParseError& refusal) {
        error = refusal;
    }
    CountingAllocator::Disarm();
    ASSERT_TRUE(error.has_value()) << "accepted";
    EXPECT_EQ(error->line(), lines + 1);
    EXPECT_EQ(error->column(), 3U);
    EXPECT_EQ(error->reason(), "mismatched tag");
    EXPECT_LT(mostLive, kBound) << "bytes held between pieces";
}

// Each allocation of a parse failing in turn must come out as
// std::bad_alloc, never as a refusal of a good document (nor, for a file,
// as a file that changed), and a refused document must come out as its
// refusal or std::bad_alloc; nothing leaks.
TEST(CxxParse, AnExhaustedHeapIsBadAllocNotARefusal) {
    struct Case {
        const char* label;
        const char* text;
        const char* refusal; // the reason, or nullptr for a good document
        // Every stride-th allocation fails in turn: learning an encoding
        // from the library takes thousands, each scenario repeating those
        // before it.
        std::uint64_t stride;
        bool needsMultiByte;
    };
    const Case cases[] = {
        {"good", "<a x='1'><b>text &amp; more</b><c/></a>", nullptr, 1, false},
        {"refused", "<a x='1'><b>text</c></a>", "mismatched tag", 1, false},
        // The diagnosis learns the encoding from the library, allocating
        // inside expat's callbacks.
        {"refused in GBK", "<?xml version='1.0' encoding='GBK'?><a>\xC4\xE3</b></a>",
         "mismatched tag", 37, true},
    };
    const bool multiByte = LibraryReadsMultiByteEncodings();
    for (const Case& c : cases) {
        if (c.needsMultiByte && !multiByte) {
            std::printf("skipped '%s': the library is built without the multi-byte encodings\n",
                        c.label);
            continue;
        }
        const TempFile file(c.text);
        for (const bool fromFile : {false, true}) {
            std::uint64_t failAt = 1;
            for (;; failAt += c.stride) {
                CountingAllocator::StartScenario(failAt);
                CountingAllocator::Arm();
                std::string outcome;
                try {
                    const nkKivo::Tree tree =
                        fromFile ? nkKivo::parseFile(file.path()) : nkKivo::parse(c.text);
                    outcome = "accepted";
                } catch (const std::bad_alloc&) {
                    outcome = "bad_alloc";
                } catch (const nkKivo::ParseError& error) {
                    outcome = error.reason();
                }
                CountingAllocator::Disarm();
                SCOPED_TRACE(std::string(c.label) + (fromFile ? " from a file" : "") +
                             ", allocation " + std::to_string(failAt));
                const std::string expected = c.refusal == nullptr ? "accepted" : c.refusal;
                EXPECT_TRUE(outcome == expected || outcome == "bad_alloc") << outcome;
                EXPECT_EQ(CountingAllocator::LiveCount(), 0U);
                if (CountingAllocator::Injected() == 0) {
                    EXPECT_EQ(outcome, expected);
                    break;
                }
            }
            EXPECT_GT(failAt, 5U);
        }
    }
}
#endif
