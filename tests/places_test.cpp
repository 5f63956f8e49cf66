// The places of a tree's tags, through the companion's C interface: for
// every tag, the line, column and byte offset bare expat reports for the
// same start tag, in every encoding family and line end, whole and in small
// pieces; and what has no place.
#include "nkKivo.h"
#include "nkKivoCheck.h"
#include "testkit/BareExpat.h"
#include "testkit/OwnedHandles.h"
#include "testkit/Refusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Lets a unique_ptr give the places back through the C interface. The pointer runs it only when it
// holds something, so a null result needs no special care.
struct PlacesDeleter {
    void operator()(KivoPlacesHandle places) const { nkDeleteKivoPlaces(places); }
};
using OwnedPlaces = std::unique_ptr<TagPlaces, PlacesDeleter>;

// Line and column count from 1, the byte offset from 0. Equality asks for all three, so a right
// offset with a wrong column still fails.
struct Place {
    unsigned long long line;
    unsigned long long column;
    unsigned long long byteOffset;
    bool operator==(const Place& other) const {
        return line == other.line && column == other.column && byteOffset == other.byteOffset;
    }
};

// Lets gtest print a failed comparison as, say, "2:1 @10" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Place& place) {
    return out << place.line << ":" << place.column << " @" << place.byteOffset;
}

// Each piece of `text` cut every `pieceSize` bytes (0: whole) given to `feed`.
template <typename Feed>
bool FeedInPieces(std::string_view text, std::size_t pieceSize, Feed feed) {
    // With 7 bytes in steps of 3 the calls get 3, 3 and 1 bytes. An empty text still gives one
    // call, empty and final.
    const std::size_t step = pieceSize == 0 ? std::max<std::size_t>(text.size(), 1) : pieceSize;
    for (std::size_t at = 0;; at += step) {
        const std::string_view piece = text.substr(std::min(at, text.size()), step);
        // True for the piece that reaches the end, so 6 bytes in steps of 3 end with the second
        // call and no empty one follows.
        const bool isFinal = at + step >= text.size();
        if (!feed(piece, isFinal)) {
            return false;
        }
        if (isFinal) {
            return true;
        }
    }
}

// Where bare expat stands at each start tag, in document order, with the
// column counted from 1 as the library's places are.
std::vector<Place> ExpatPlaces(std::string_view text, std::size_t pieceSize) {
    ExpatPointer expat = MakeBareExpat();
    std::vector<Place> places;
    // Expat takes a plain function pointer, so the handler can't capture; the parser and the list
    // reach it through the user data. The struct must stay alive until the last XML_Parse call.
    struct Context {
        XML_Parser parser;
        std::vector<Place>* places;
    } context{expat.get(), &places};
    XML_SetUserData(expat.get(), &context);
    XML_SetStartElementHandler(expat.get(), [](void* data, const XML_Char*, const XML_Char**) {
        auto* const at = static_cast<Context*>(data);
        // During a start tag's handler expat's current position is the tag's "<". Its column
        // counts from 0, hence the 1 added.
        at->places->push_back(
            Place{XML_GetCurrentLineNumber(at->parser), XML_GetCurrentColumnNumber(at->parser) + 1,
                  static_cast<unsigned long long>(XML_GetCurrentByteIndex(at->parser))});
    });
    const bool accepted = FeedInPieces(text, pieceSize, [&](std::string_view piece, bool isFinal) {
        return XML_Parse(expat.get(), piece.data(), static_cast<int>(piece.size()), isFinal) ==
               XML_STATUS_OK;
    });
    // An ASSERT would need a function returning void. A refusal is reported here and the shorter
    // list goes back to the caller.
    EXPECT_TRUE(accepted) << XML_ErrorString(XML_GetErrorCode(expat.get()));
    return places;
}

// The two are owned apart, and either may be released before the other.
struct PlacedTree {
    OwnedTree tree;
    OwnedPlaces places;
};

// The check is destroyed on return, so the tree and places are taken out first. After a refusal
// both are null, which callers must test before use.
PlacedTree ParsePlaced(std::string_view text, std::size_t pieceSize) {
    const OwnedCheck check(nkCreateKivoPlacingCheck());
    PlacedTree placed;
    const bool accepted = FeedInPieces(text, pieceSize, [&](std::string_view piece, bool isFinal) {
        return nkCheckKivoBuffer(check.get(), piece.data(), static_cast<int>(piece.size()),
                                 isFinal ? 1 : 0) != 0;
    });
    EXPECT_TRUE(accepted) << nkGetKivoCheckMessage(check.get());
    placed.tree.reset(nkTakeKivoCheckTree(check.get()));
    placed.places.reset(nkTakeKivoCheckPlaces(check.get()));
    return placed;
}

// The places of `top` and every tag below it, in document order.
std::vector<Place> PlacesInDocumentOrder(KivoPlacesHandle places, KivoTagHandle top) {
    std::vector<Place> found;
    // Tags still to visit, the next one at the back. An explicit stack keeps deep nesting off the
    // call stack.
    std::vector<KivoTagHandle> waiting{top};
    while (!waiting.empty()) {
        KivoTagHandle const tag = waiting.back();
        waiting.pop_back();
        unsigned long long place[3] = {0, 0, 0};
        if (nkGetKivoTagPlace(places, tag, place) == 0) {
            ADD_FAILURE() << "no place for <" << nkGetKivoTagName(tag) << ">";
        }
        // A tag without a place still adds an entry, so those after it stay in step with expat's
        // list.
        found.push_back(Place{place[0], place[1], place[2]});
        // Pushed last to first, so the first child is popped next: for <a><b/><c/></a> the stack
        // gets c, then b, and the order is a, b, c, the order of the start tags.
        for (int i = nkGetKivoTagSubTagCount(tag); i-- > 0;) {
            waiting.push_back(nkGetKivoTagSubTag(tag, i, 0));
        }
    }
    return found;
}

// A case carries no expected places; they come from running expat on the same text.
struct PlaceCase {
    const char* label;
    std::string text;
    bool needsMultiByte = false;
};

std::vector<PlaceCase> PlaceCases() {
    std::string big = "<list>\n";
    for (int i = 0; i < 3000; ++i) {
        big += "  <item n=\"" + std::to_string(i) + "\">x</item>" + (i % 7 == 0 ? "\n\n" : "\n");
    }
    big += "</list>\n";
    // The last <i/> starts at byte 3 + 4 * 19999 = 79999, column 80000, more than 16 bits can
    // hold.
    std::string longLine = "<l>";
    for (int i = 0; i < 20000; ++i) {
        longLine += "<i/>";
    }
    longLine += "</l>";
    return {
        {"UTF-8 with characters of 2, 3 and 4 bytes",
         "<?xml version='1.0'?>\n<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<b c='\xC3\xA9'/>"
         "\n  \xE2\x82\xAC<d/></a>"},
        {"UTF-16LE with a mark",
         std::string("\xFF\xFE<\0a\0>\0\n\0<\0b\0/\0>\0\xAC\x20<\0c\0/\0>\0<\0/\0a\0>\0", 36)},
        {"UTF-16BE without a mark", std::string("\0<\0a\0>\0\n\0 \0<\0b\0/\0>\0<\0/\0a\0>", 26)},
        {"an 8-bit encoding",
         "<?xml version='1.0' encoding='windows-1252'?>\n<a>\x80\xE9<b/>\n\x93<c d='\xE9'/></a>"},
        {"a multi-byte encoding",
         "<?xml version='1.0' encoding='Shift_JIS'?>\n<a>\x93\xFA\x96\x7B<b/>\n\x8C\xEA<c/></a>",
         true},
        {"CR LF line ends", "<a>\r\n<b/>\r\n\r\n  <c/>\r\n</a>"},
        {"lone CR line ends", "<a>\r<b/>\r\r  <c>\r</c><d/></a>"},
        {"a DTD whose references rebuild start tags",
         "<!DOCTYPE a [<!ENTITY e 'x'><!ATTLIST b d CDATA 'y'>]>\n<a>&e;<b c='&e;'/>\n  "
         "<b/></a>"},
        {"a DTD in an 8-bit encoding, whose start tags are read again",
         "<?xml version='1.0' encoding='windows-1252'?>\n<!DOCTYPE a [<!ENTITY e 'x'>]>\n"
         "<a>\xE9<b c='&e;\xE9'/>\n \x93<b/></a>"},
        {"a known DTD's entity, which the library expands itself",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html>\n <p title='a&nbsp;b'>"
         "&eacute;<br/></p></html>"},
        {"thousands of tags over many pages", big},
        {"one long line", longLine},
    };
}

TEST(Places, AreExpatsOwnForEveryStartTagWholeAndInPieces) {
    const bool multiByte = LibraryReadsMultiByteEncodings();
    for (const PlaceCase& document : PlaceCases()) {
        if (document.needsMultiByte && !multiByte) {
            continue;
        }
        // 0 is the whole text. The small sizes cut inside characters, between CR and LF and within
        // tags.
        for (const std::size_t pieceSize : {0U, 1U, 2U, 3U, 7U}) {
            SCOPED_TRACE(std::string(document.label) + ", pieces of " + std::to_string(pieceSize));
            const PlacedTree placed = ParsePlaced(document.text, pieceSize);
            ASSERT_NE(placed.tree, nullptr);
            ASSERT_NE(placed.places, nullptr);
            const std::vector<Place> found =
                PlacesInDocumentOrder(placed.places.get(), placed.tree.get());
            // Expat gets the same cuts as the library.
            const std::vector<Place> expected = ExpatPlaces(document.text, pieceSize);
            EXPECT_EQ(found, expected);
            // The walk above looks up only tags in the tree; the count shows that no further
            // places are held.
            EXPECT_EQ(nkGetKivoPlacesCount(placed.places.get()), expected.size());
        }
    }
}

TEST(Places, HoldNoTagMadeAfterTheParse) {
    PlacedTree placed = ParsePlaced("<a><b/><c/></a>", 0);
    ASSERT_NE(placed.places, nullptr);
    KivoPlacesHandle const places = placed.places.get();
    unsigned long long place[3] = {0, 0, 0};
    // Destroyed tags free no room for new ones on the pages the places hold.
    ASSERT_EQ(nkDelKivoTagSubTag(placed.tree.get(), nkGetKivoTagSubTag(placed.tree.get(), 0, 0)),
              1);
    // Keeps the new tags alive together, so each has an address of its own.
    std::vector<OwnedTree> made;
    for (int i = 0; i < 64; ++i) {
        made.emplace_back(nkCreateKivoTag("n"));
        EXPECT_EQ(nkGetKivoTagPlace(places, made.back().get(), place), 0);
    }
    const OwnedTree clone(nkCloneKivoTag(placed.tree.get()));
    EXPECT_EQ(nkGetKivoTagPlace(places, clone.get(), place), 0);
    EXPECT_EQ(nkGetKivoTagPlace(places, nkGetKivoTagSubTag(clone.get(), 0, 0), place), 0);
    // A tag moved out keeps the place it was parsed at.
    KivoTagHandle const c = nkGetKivoTagSubTag(placed.tree.get(), 0, 1);
    made.emplace_back(c);
    ASSERT_EQ(nkGetKivoTagPlace(places, c, place), 1);
    // <a> fills columns 1 to 3 and <b/> 4 to 7, so c starts at 8.
    EXPECT_EQ(place[1], 8u);
}

TEST(Places, OutliveTheirTreeAndTheTreeThem) {
    PlacedTree first = ParsePlaced("<a><b/></a>", 0);
    first.tree.reset();
    unsigned long long place[3] = {0, 0, 0};
    // Made after the parsed tags were destroyed, so it may get the address of one of them and must
    // still have no place.
    const OwnedTree other(nkCreateKivoTag("x"));
    EXPECT_EQ(nkGetKivoTagPlace(first.places.get(), other.get(), place), 0);
    first.places.reset();

    PlacedTree second = ParsePlaced("<a><b/></a>", 0);
    second.places.reset();
    EXPECT_STREQ(nkGetKivoTagName(nkGetKivoTagSubTag(second.tree.get(), 0, 0)), "b");
}

TEST(Places, NullsAndChecksThatDoNotPlace) {
    // Values no lookup here would give, to show that a refused one leaves the array alone.
    unsigned long long place[3] = {7, 7, 7};
    EXPECT_EQ(nkGetKivoTagPlace(nullptr, nullptr, place), 0);
    EXPECT_EQ(place[0], 7u);
    EXPECT_EQ(nkTakeKivoCheckTree(nullptr), nullptr);
    EXPECT_EQ(nkTakeKivoCheckPlaces(nullptr), nullptr);
    EXPECT_EQ(nkGetKivoPlacesCount(nullptr), 0u);
    EXPECT_EQ(nkGetKivoPlacesBytes(nullptr), 0u);
    nkDeleteKivoPlaces(nullptr);

    // A plain check accepts the document but keeps neither tree nor places.
    const OwnedCheck check(nkCreateKivoCheck());
    ASSERT_EQ(nkCheckKivoBuffer(check.get(), "<a/>", 4, 1), 1);
    EXPECT_EQ(nkTakeKivoCheckTree(check.get()), nullptr);
    EXPECT_EQ(nkTakeKivoCheckPlaces(check.get()), nullptr);

    const OwnedCheck placing(nkCreateKivoPlacingCheck());
    // Before the first piece there is nothing to take.
    EXPECT_EQ(nkTakeKivoCheckPlaces(placing.get()), nullptr);
    ASSERT_EQ(nkCheckKivoBuffer(placing.get(), "<a><b></a>", 10, 1), 0);
    EXPECT_EQ(nkGetKivoCheckKind(placing.get()), NKKIVO_CHECK_NOT_WELL_FORMED);
    // The closing </a> starts at column 7; the error is at its name, two further on.
    EXPECT_EQ(nkGetKivoCheckColumn(placing.get()), 9u);
    EXPECT_EQ(nkTakeKivoCheckTree(placing.get()), nullptr);
    EXPECT_EQ(nkTakeKivoCheckPlaces(placing.get()), nullptr);
}

TEST(Places, CostAtMostTwelveBytesATagOnALargeTree) {
    std::string text = "<r>";
    for (int i = 0; i < 200000; ++i) {
        text += "<t a='1'>v</t>\n";
    }
    text += "</r>";
    const PlacedTree placed = ParsePlaced(text, 1 << 16);
    ASSERT_NE(placed.places, nullptr);
    const auto count = nkGetKivoPlacesCount(placed.places.get());
    // 200000 <t> tags and the root.
    EXPECT_EQ(count, 200001u);
    // The half byte above twelve leaves about 100 KB over the whole tree for costs that don't grow
    // by the tag.
    EXPECT_LE(static_cast<double>(nkGetKivoPlacesBytes(placed.places.get())),
              12.5 * static_cast<double>(count));
}

} // namespace
