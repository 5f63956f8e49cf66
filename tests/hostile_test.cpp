#include "nkKivo.h"
#include "testkit/ParseInPieces.h"
#include "testkit/Repeat.h"
#include "testkit/SmallStackThread.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__unix__)
#include <time.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NKKIVO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NKKIVO_SANITIZED 1
#endif
#endif

namespace {

// Seconds of processor time this process has used, where the system tells
// it, else of wall time. Processor time leaves out the time other programs
// on a loaded machine take, which would otherwise swamp a growth ratio.
double Seconds() {
#if defined(__unix__)
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
#else
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
#endif
}

constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

std::string Nesting(std::size_t depth) {
    return Repeat("<a>", depth) + Repeat("</a>", depth);
}

// Walks down the first sub tag; "" when the chain is exactly `depth` tags
// long with one sub tag each above the last.
std::string CheckNesting(KivoTagHandle top, std::size_t depth) {
    std::size_t seen = 1;
    for (KivoTagHandle tag = top; nkGetKivoTagSubTagCount(tag) != 0; ++seen) {
        if (nkGetKivoTagSubTagCount(tag) != 1) {
            return "a tag with more than one sub tag at depth " + std::to_string(seen);
        }
        KivoTagHandle child = nkGetKivoTagSubTag(tag, 0, 0);
        if (nkGetKivoTagParentTag(child) != tag) {
            return "a broken parent link at depth " + std::to_string(seen);
        }
        tag = child;
    }
    return seen == depth ? "" : "depth " + std::to_string(seen);
}

std::string Siblings(std::size_t count) {
    return "<r>" + Repeat("<a/>", count) + "</r>";
}

std::string CheckSiblings(KivoTagHandle top, std::size_t count) {
    if (nkGetKivoTagSubTagCount(top) != static_cast<int>(count)) {
        return "sub tag count " + std::to_string(nkGetKivoTagSubTagCount(top));
    }
    KivoTagHandle last = nkGetKivoTagSubTag(top, static_cast<int>(count) - 1, 0);
    return nkGetKivoTagParentTag(last) == top ? "" : "the last sibling lost its parent";
}

std::string Attributes(std::size_t count) {
    std::string out = "<r";
    for (std::size_t i = 0; i < count; ++i) {
        out += " a" + std::to_string(i) + "='" + std::to_string(i * 7) + "'";
    }
    return out + "/>";
}

std::string CheckAttributes(KivoTagHandle top, std::size_t count) {
    if (nkGetKivoTagAttrCount(top) != static_cast<int>(count)) {
        return "attribute count " + std::to_string(nkGetKivoTagAttrCount(top));
    }
    for (const std::size_t i : {std::size_t{0}, count / 2, count - 1}) {
        const int index = static_cast<int>(i);
        const std::string name = "a" + std::to_string(i);
        const std::string value = std::to_string(i * 7);
        if (name != nkGetKivoTagAttrName(top, index) ||
            value != nkGetKivoTagAttrValue(top, index)) {
            return "attribute " + std::to_string(i) + " out of order";
        }
    }
    const char* lastByName = nkGetKivoTagAttr(top, ("a" + std::to_string(count - 1)).c_str());
    return lastByName != nullptr ? "" : "the last attribute is not found by name";
}

// The attributes of Attributes given as defaults by the internal DTD. An
// expat that looks each new default up among those already declared spends
// time quadratic in their number before the start tag is even read.
std::string AttributeDefaults(std::size_t count) {
    std::string out = "<!DOCTYPE r [<!ATTLIST r";
    for (std::size_t i = 0; i < count; ++i) {
        out += " a" + std::to_string(i) + " CDATA '" + std::to_string(i * 7) + "'";
    }
    return out + ">]><r/>";
}

// Sixteen distinct bytes repeated, so a piece joined in the wrong order or
// twice shows in the value.
std::string TextPattern(std::size_t length) {
    std::string out(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = "0123456789abcdef"[i % 16];
    }
    return out;
}

std::string LongText(std::size_t length) {
    return "<r>" + TextPattern(length) + "</r>";
}

std::string CheckLongText(KivoTagHandle top, std::size_t length) {
    const char* value = nkGetKivoTagValue(top);
    const std::size_t actual = std::strlen(value);
    if (actual != length) {
        return "value length " + std::to_string(actual);
    }
    return TextPattern(length) == value ? "" : "value bytes differ";
}

std::string SplitRuns(std::size_t count) {
    return "<r>" + Repeat(" x<!--c-->&#65;<?p?>y <e/>", count) + "</r>";
}

std::string CheckSplitRuns(KivoTagHandle top, std::size_t count) {
    if (nkGetKivoTagSubTagCount(top) != static_cast<int>(count)) {
        return "sub tag count " + std::to_string(nkGetKivoTagSubTagCount(top));
    }
    return Repeat("xAy", count) == nkGetKivoTagValue(top) ? "" : "value differs";
}

struct Shape {
    const char* label;
    std::size_t fullSize;
    std::string (*build)(std::size_t size);
    std::string (*check)(KivoTagHandle top, std::size_t size);
};

const Shape kShapes[] = {
    {"1,000,000 nesting levels", 1'000'000, Nesting, CheckNesting},
    {"1,000,000 siblings", 1'000'000, Siblings, CheckSiblings},
    {"100,000 attributes on one element", 100'000, Attributes, CheckAttributes},
    {"one 64 MiB text run", std::size_t{64} * 1024 * 1024, LongText, CheckLongText},
    {"100,000 text runs split by comments and references", 100'000, SplitRuns, CheckSplitRuns},
};

// Parses, checks, clones, checks the clone and destroys both; returns the
// seconds it took, or a negative number after a failed expectation.
double ParseCloneDestroy(const Shape& shape, const std::string& document, std::size_t size,
                         const std::vector<std::size_t>& cuts) {
    const double start = Seconds();
    OwnedTree tree = ParseInPieces(document, cuts);
    if (tree == nullptr) {
        ADD_FAILURE() << "refused";
        return -1;
    }
    const std::string treeFault = shape.check(tree.get(), size);
    OwnedTree copy(nkCloneKivoTag(tree.get()));
    const std::string copyFault = copy == nullptr ? "no clone" : shape.check(copy.get(), size);
    copy.reset();
    tree.reset();
    const double elapsed = Seconds() - start;
    EXPECT_EQ(treeFault, "");
    EXPECT_EQ(copyFault, "");
    return treeFault.empty() && copyFault.empty() ? elapsed : -1;
}

// Its own test, so that a build on an expat without the fix for quadratic
// attribute-default handling can be told apart by name.
const Shape kAttributeDefaults = {"256,000 attributes given by the DTD's defaults", 256'000,
                                  AttributeDefaults, CheckAttributes};

// Every shape is parsed whole and in 64 KiB pieces. The cost must grow about
// linearly: sixteen times the size has to cost well under 64 times the time,
// a bound a quadratic step (a sibling scan, an ancestor walk, a copy per
// attribute, or one inside expat) breaks by far at 256 times, while scheduling
// noise and cold memory do not.
// Only one-piece parses are timed: expat rescans a single token (a start tag
// with 100,000 attributes) each time a piece ends inside it, which is its
// cost, not the library's.
void ExpectLinearTime(const Shape& shape) {
#if defined(__GLIBC__)
    // Keep freed memory in the process, so that the large runs, like the small
    // ones, reuse pages instead of faulting fresh ones in: on a virtual
    // machine a page fault can cost more than the parse it interrupts.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    SCOPED_TRACE(shape.label);
    const std::string full = shape.build(shape.fullSize);
    // Untimed, and warms the heap for the timed runs.
    const double pieces =
        ParseCloneDestroy(shape, full, shape.fullSize, EvenCuts(full.size(), kPieceSize));
    const double fullTime = std::min(ParseCloneDestroy(shape, full, shape.fullSize, {}),
                                     ParseCloneDestroy(shape, full, shape.fullSize, {}));
    if (pieces < 0 || fullTime < 0) {
        return;
    }
    const std::size_t smallSize = shape.fullSize / 16;
    const std::string small = shape.build(smallSize);
    double smallTime = 1e9;
    for (int round = 0; round < 3; ++round) {
        smallTime = std::min(smallTime, ParseCloneDestroy(shape, small, smallSize, {}));
    }
    // Below a few milliseconds timer granularity, cache and page faults
    // dominate; a quadratic step at these sizes costs seconds.
    const double floor = std::max(smallTime, 0.02);
    std::printf("%s: 1/16 size %.4f s, full size %.4f s (ratio %.1f)\n", shape.label, smallTime,
                fullTime, fullTime / smallTime);
#ifdef NKKIVO_SANITIZED
    // Instrumented code and a quarantined heap say nothing about growth.
    static_cast<void>(floor);
#else
    EXPECT_LT(fullTime, 64 * floor);
#endif
}

} // namespace

TEST(HostileShapes, ParseCloneAndDestroyInLinearTime) {
    for (const Shape& shape : kShapes) {
        ExpectLinearTime(shape);
    }
}

TEST(HostileShapes, AttributeDefaultsDeclaredInLinearTime) {
    ExpectLinearTime(kAttributeDefaults);
}

// Building, cloning and destroying must not recurse once per level: a thread
// with a 256 KiB stack handles a million levels, whole and in pieces.
TEST(HostileShapes, AMillionLevelsFitOnA256KiBStack) {
    const std::size_t depth = 1'000'000;
    const std::string document = Nesting(depth);
    const std::vector<std::vector<std::size_t>> splits = {{},
                                                          EvenCuts(document.size(), kPieceSize)};
    std::vector<std::string> faults(splits.size(), "not run");
    const bool ran = RunOnSmallStack([&] {
        for (std::size_t i = 0; i < splits.size(); ++i) {
            const OwnedTree tree = ParseInPieces(document, splits[i]);
            const OwnedTree copy(tree == nullptr ? nullptr : nkCloneKivoTag(tree.get()));
            faults[i] = tree == nullptr   ? "refused"
                        : copy == nullptr ? "no clone"
                                          : CheckNesting(copy.get(), depth);
        }
    });
    ASSERT_TRUE(ran) << "could not start a thread with a 256 KiB stack";
    EXPECT_EQ(faults[0], "") << "whole";
    EXPECT_EQ(faults[1], "") << "in pieces";
}

namespace {

struct EntityCase {
    const char* label;
    std::string document;
    // The value length the document expands to, should it be accepted.
    std::size_t expandedLength;
    bool mustRefuse;
};

std::vector<EntityCase> EntityCases() {
    std::string laughs = "<!DOCTYPE r [<!ENTITY l0 'ha'>";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY l" + std::to_string(level) + " '" +
                  Repeat("&l" + std::to_string(level - 1) + ";", 10) + "'>";
    }
    laughs += "]><r>&l9;</r>";
    const std::string wide(std::size_t{32} * 1024, 'w');
    const std::string quadratic =
        "<!DOCTYPE r [<!ENTITY e '" + wide + "'>]><r>" + Repeat("&e;", 20'000) + "</r>";
    const std::string quadraticAttribute =
        "<!DOCTYPE r [<!ENTITY e '" + wide + "'>]><r v='" + Repeat("&e;", 20'000) + "'/>";
    return {
        {"billion laughs", laughs, 2'000'000'000, true},
        {"quadratic blowup in text", quadratic, wide.size() * 20'000, false},
        {"quadratic blowup in an attribute", quadraticAttribute, wide.size() * 20'000, false},
    };
}

std::size_t ExpandedLength(KivoTagHandle top) {
    return std::strlen(nkGetKivoTagValue(top)) +
           (nkGetKivoTagAttrCount(top) > 0 ? std::strlen(nkGetKivoTagAttrValue(top, 0)) : 0);
}

} // namespace

// Entity expansion is bounded by expat's amplification limit: a document
// either is refused or expands to exactly what it says, never without end.
TEST(HostileEntities, ExpansionIsRefusedOrBounded) {
    for (const EntityCase& entityCase : EntityCases()) {
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(std::string(entityCase.label) + (inPieces ? ", in pieces" : ", whole"));
            const auto cuts = inPieces ? EvenCuts(entityCase.document.size(), kPieceSize)
                                       : std::vector<std::size_t>{};
            const OwnedTree tree = ParseInPieces(entityCase.document, cuts);
            if (entityCase.mustRefuse) {
                EXPECT_EQ(tree, nullptr);
            }
            if (tree != nullptr) {
                EXPECT_EQ(ExpandedLength(tree.get()), entityCase.expandedLength);
            }
        }
    }
}

namespace {

// An element type with `count` attributes defaulted by the internal DTD,
// each named d<i> with a ten-byte value, then `elements` such elements under
// the document element, each carrying `text` as its own text.
std::string DefaultedAttributes(int count, int elements, const std::string& text) {
    std::string document = "<!DOCTYPE r [<!ATTLIST e";
    for (int i = 0; i < count; ++i) {
        document += " d" + std::to_string(i) + " CDATA '0123456789'";
    }
    document += ">]><r>";
    const std::string element = text.empty() ? "<e/>" : "<e>" + text + "</e>";
    return document + Repeat(element, static_cast<std::size_t>(elements)) + "</r>";
}

} // namespace

// Defaulted attributes multiply what a short document builds. The library
// refuses once they pass both NKKIVO_DEFAULTED_BYTES_FLOOR and
// NKKIVO_DEFAULTED_BYTES_FACTOR times the input read so far, as expat does
// for entities, wherever the input is cut.
TEST(HostileDefaults, AmplificationIsRefusedAndOrdinaryDefaultsAreKept) {
    struct Case {
        const char* label;
        std::string document;
        int attributesPerElement;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"200 defaults on 20,000 empty elements", DefaultedAttributes(200, 20'000, ""), 200, true},
        {"200 defaults on 300 elements, under the floor", DefaultedAttributes(200, 300, ""), 200,
         false},
        {"200 defaults on 1,000 elements with text, under the factor",
         DefaultedAttributes(200, 1'000, std::string(200, 't')), 200, false},
    };
    for (const Case& testCase : cases) {
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(std::string(testCase.label) + (inPieces ? ", in pieces" : ", whole"));
            const auto cuts =
                inPieces ? EvenCuts(testCase.document.size(), 4096) : std::vector<std::size_t>{};
            const OwnedTree tree = ParseInPieces(testCase.document, cuts);
            ASSERT_EQ(tree == nullptr, testCase.refused);
            if (tree != nullptr) {
                const KivoTagHandle last =
                    nkGetKivoTagSubTag(tree.get(), nkGetKivoTagSubTagCount(tree.get()) - 1, 0);
                EXPECT_EQ(nkGetKivoTagAttrCount(last), testCase.attributesPerElement);
                EXPECT_STREQ(nkGetKivoTagAttr(last, "d199"), "0123456789");
            }
        }
    }
}

namespace {

// A local file the documents below name in every way XML allows; if the
// library ever read it, its marker would show up in a value or an attribute.
class ExternalFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("nkkivo-external-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".ent");
        std::ofstream file(path_, std::ios::binary);
        file << "<!ENTITY inner '" << kMarker << "'>\n<!ATTLIST a m CDATA '" << kMarker << "'>\n"
             << kMarker << "\n";
        ASSERT_TRUE(file.good());
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string Uri() const { return "file://" + path_.generic_string(); }

    static constexpr const char* kMarker = "NKKIVO-MARKER-7f3a";
    std::filesystem::path path_;
};

} // namespace

// Nothing from the file reaches the tree; a reference to an entity only the
// file declares, or to the file itself as an external entity, cannot be
// expanded, so it refuses the document rather than vanish from it.
TEST_F(ExternalFile, IsNeverRead) {
    struct Case {
        const char* label;
        std::string document;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"external general entity", "<!DOCTYPE a [<!ENTITY e SYSTEM '" + Uri() + "'>]><a>&e;</a>",
         true},
        {"external general entity by plain path",
         "<!DOCTYPE a [<!ENTITY e SYSTEM '" + path_.generic_string() + "'>]><a>&e;</a>", true},
        {"external DTD", "<!DOCTYPE a SYSTEM '" + Uri() + "'><a>&inner;</a>", true},
        {"external DTD with a public identifier",
         "<!DOCTYPE a PUBLIC '-//x//y//EN' '" + Uri() + "'><a/>", false},
        {"external parameter entity",
         "<!DOCTYPE a [<!ENTITY % p SYSTEM '" + Uri() + "'>%p;]><a>&inner;</a>", true},
        {"an external entity referenced twice",
         "<!DOCTYPE a [<!ENTITY e SYSTEM '" + Uri() + "'>]><a>&e;<b/>&e;</a>", true},
    };
    for (const Case& test : cases) {
        for (const bool inPieces : {false, true}) {
            SCOPED_TRACE(std::string(test.label) + (inPieces ? ", in pieces" : ", whole"));
            const std::string dump =
                DumpOf(test.document,
                       inPieces ? EvenCuts(test.document.size(), 7) : std::vector<std::size_t>{});
            EXPECT_EQ(dump.find(kMarker), std::string::npos) << dump;
            EXPECT_EQ(dump == kRefused, test.refused) << dump;
        }
    }
}
