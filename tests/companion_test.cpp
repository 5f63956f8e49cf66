// The companion library nkKivoCheck through its C interface: every refusal
// of the hosts' table where and why it happens, its null answers, file
// stamps, and time in proportion to the text on the shapes that once cost
// the square of it.
#include "nkKivo.h"
#include "nkKivoCheck.h"
#include "testkit/CompanionVerdict.h"
#include "testkit/OwnedHandles.h"
#include "testkit/Refusals.h"
#include "testkit/Repeat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

int Feed(KivoCheckHandle check, std::string_view text, bool isFinal) {
    return nkCheckKivoBuffer(check, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                             isFinal ? 1 : 0);
}

TEST(Companion, PlacesEveryRefusalOfTheHostsTable) {
    const bool multiByte = LibraryReadsMultiByteEncodings();
    for (const Refusal& refusal : Refusals()) {
        SCOPED_TRACE(refusal.label);
        if (refusal.needsMultiByte && !multiByte) {
            continue;
        }
        const OwnedCheck check(nkCreateKivoCheck());
        ASSERT_NE(check, nullptr);
        const bool accepted = Feed(check.get(), refusal.document, true) == 1;
        EXPECT_EQ(accepted, !refusal.then.empty());
        if (!refusal.then.empty()) {
            EXPECT_EQ(Feed(check.get(), refusal.then, true), 0);
        }
        EXPECT_EQ(nkGetKivoCheckKind(check.get()),
                  IsLimit(refusal) ? NKKIVO_CHECK_LIMIT : NKKIVO_CHECK_NOT_WELL_FORMED);
        EXPECT_EQ(nkGetKivoCheckLine(check.get()), refusal.line);
        EXPECT_EQ(nkGetKivoCheckColumn(check.get()), refusal.column);
        EXPECT_EQ(std::string(nkGetKivoCheckMessage(check.get())), refusal.message);
        EXPECT_EQ(CompanionDisagreement(refusal.document), "");
    }
}

TEST(Companion, NamesTheEntityOfAnEntityRefusalAndKeepsTheFirstRefusal) {
    const OwnedCheck check(nkCreateKivoCheck());
    const std::string text = "<!DOCTYPE a SYSTEM 'a.dtd'>\n<a>&nope;</b>";
    EXPECT_EQ(Feed(check.get(), text, false), 0);
    EXPECT_EQ(std::string(nkGetKivoCheckEntity(check.get())), "nope");
    EXPECT_EQ(nkGetKivoCheckByteOffset(check.get()), text.find('&'));
    EXPECT_EQ(Feed(check.get(), "<c/>", true), 0);
    EXPECT_EQ(std::string(nkGetKivoCheckMessage(check.get())), "undefined entity &nope;");
    EXPECT_EQ(nkGetKivoCheckColumn(check.get()), 4U);
}

TEST(Companion, AnswersNullArgumentsWithItsNullResults) {
    EXPECT_EQ(nkCheckKivoBuffer(nullptr, "<a/>", 4, 1), 0);
    EXPECT_EQ(nkGetKivoCheckKind(nullptr), NKKIVO_CHECK_ACCEPTED);
    EXPECT_EQ(nkGetKivoCheckLine(nullptr), 0U);
    EXPECT_EQ(nkGetKivoCheckColumn(nullptr), 0U);
    EXPECT_EQ(nkGetKivoCheckByteOffset(nullptr), 0U);
    EXPECT_EQ(nkGetKivoCheckMessage(nullptr), nullptr);
    EXPECT_EQ(nkGetKivoCheckEntity(nullptr), nullptr);
    nkDeleteKivoCheck(nullptr);
    unsigned long long stamp[3] = {7, 7, 7};
    EXPECT_EQ(nkGetKivoFileStamp(nullptr, stamp), 0);
    EXPECT_EQ(stamp[0], 7U);

    const OwnedCheck check(nkCreateKivoCheck());
    EXPECT_EQ(nkCheckKivoBuffer(check.get(), nullptr, 0, 1), 0);
    EXPECT_EQ(nkCheckKivoBuffer(check.get(), "<a/>", -1, 1), 0);
    EXPECT_EQ(nkGetKivoCheckKind(check.get()), NKKIVO_CHECK_ACCEPTED);
    EXPECT_EQ(std::string(nkGetKivoCheckMessage(check.get())), "");
    EXPECT_EQ(Feed(check.get(), "<a/>", true), 1);
}

TEST(Companion, StampsARegularFileAndNothingElse) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() /
        ("nkkivo-stamp-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(folder);
    const fs::path file = folder / "a.xml";
    std::ofstream(file, std::ios::binary) << "<a/>";
    unsigned long long before[3] = {};
    ASSERT_EQ(nkGetKivoFileStamp(file.string().c_str(), before), 1);
    EXPECT_EQ(before[0], 4U);
    std::ofstream(file, std::ios::binary) << "<b/>";
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    unsigned long long after[3] = {};
    ASSERT_EQ(nkGetKivoFileStamp(file.string().c_str(), after), 1);
    EXPECT_EQ(after[0], 4U);
    EXPECT_NE(after[1], before[1]);
    unsigned long long ignored[3] = {};
    EXPECT_EQ(nkGetKivoFileStamp(folder.string().c_str(), ignored), 0);
    EXPECT_EQ(nkGetKivoFileStamp((folder / "missing.xml").string().c_str(), ignored), 0);
    fs::remove_all(folder);
}

// expat refuses to grow a value past its own limits with the answer it
// gives for an exhausted heap; the heap was not exhausted, and the refusal
// says so (expat releases with stricter amplification limits refuse it as
// amplification sooner).
TEST(Companion, AValueTooLargeForExpatIsALimitNotAnExhaustedHeap) {
    std::string text = "<!DOCTYPE r [<!ENTITY a \"" + std::string(100000, 'x') + "\">]><r a=\"";
    for (int i = 0; i < 200000; ++i) {
        text += "&a;";
    }
    text += "\"/>";
    const OwnedCheck check(nkCreateKivoCheck());
    EXPECT_EQ(Feed(check.get(), text, true), 0);
    EXPECT_EQ(nkGetKivoCheckKind(check.get()), NKKIVO_CHECK_LIMIT)
        << nkGetKivoCheckMessage(check.get());
    EXPECT_EQ(CompanionDisagreement(text), "");
}

// Processor time of `parse` on the shape at `scale`, the best of three:
// other processes on a shared machine move wall time far more.
double SecondsFor(const std::function<void(std::size_t)>& parse, std::size_t scale) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const std::clock_t start = std::clock();
        parse(scale);
        best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    }
    return best;
}

// Many declarations and many start tags that each need their attributes
// rebuilt; many ATTLISTs whose defaults use a known entity; many entities
// and as many references to the last, fed in pieces to the library and the
// companion. Eight times the text must cost well under 64 times the time
// (the square would: half of that is the bound); the floor keeps a fast
// run's noise out.
TEST(Companion, TimeGrowsInProportionToTheText) {
    const std::string xhtml =
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"x\" [\n";
    struct Shape {
        const char* label;
        std::function<std::string(std::size_t)> text;
    };
    const std::vector<Shape> shapes = {
        {"declarations, then start tags rebuilt",
         [&](std::size_t n) {
             std::string text = xhtml;
             for (std::size_t i = 0; i < 10 * n; ++i) {
                 text += "<!ATTLIST e" + std::to_string(i) + " a CDATA 'x'>\n";
             }
             return text + "]>\n<html>" + Repeat("<p b=\"&nbsp;\"/>\n", n) + "</html>";
         }},
        {"defaults that use a known entity",
         [&](std::size_t n) {
             std::string text = xhtml;
             for (std::size_t i = 0; i < 10 * n; ++i) {
                 text += "<!ATTLIST e" + std::to_string(i) + " a CDATA '&nbsp;'>\n";
             }
             return text + "]>\n<html/>";
         }},
        {"many entities, a reference to the last in every start tag",
         [&](std::size_t n) {
             std::string text = "<!DOCTYPE r SYSTEM 'r.dtd' [\n";
             for (std::size_t i = 0; i < 10 * n; ++i) {
                 text += "<!ENTITY e" + std::to_string(i) + " 'v'>\n";
             }
             return text + "]>\n<r>" +
                    Repeat("<p a=\"&e" + std::to_string(10 * n - 1) + ";\"/>\n", 10 * n) +
                    "<p a='&nope;'/></r>";
         }},
    };
    constexpr std::size_t kBase = 250;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.label);
        const auto parse = [&shape](std::size_t scale) {
            const std::string text = shape.text(kBase * scale);
            std::vector<std::size_t> cuts;
            for (std::size_t at = 4096; at < text.size(); at += 4096) {
                cuts.push_back(at);
            }
            EXPECT_EQ(CompanionDisagreement(text, cuts), "");
        };
        const double once = std::max(SecondsFor(parse, 1), 0.01);
        const double eightTimes = SecondsFor(parse, 8);
        EXPECT_LT(eightTimes, 32 * once) << once << " s, then " << eightTimes << " s";
        std::printf("%s: %.3f s, eight times the text %.3f s\n", shape.label, once, eightTimes);
    }
}

} // namespace
