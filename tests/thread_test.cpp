#include "nkKivo.h"
#include "testkit/ParseInPieces.h"
#include "testkit/TreeDump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kThreadCount = 8;
constexpr int kRoundsPerThread = 200;

std::string DocumentFor(int thread, int round) {
    const std::string id = std::to_string(thread) + "-" + std::to_string(round);
    return "<?xml version='1.0'?><!DOCTYPE r [<!ATTLIST i d CDATA 'dflt'>]>"
           "<r id='" +
           id + "'> head <i/><p:n xmlns:p='urn:p'>&#x20AC; " + id +
           " <![CDATA[<c>]]></p:n><i k='v'>x<i/>y</i> tail </r>";
}

std::string ExpectedFor(int thread, int round) {
    const std::string id = std::to_string(thread) + "-" + std::to_string(round);
    return R"(r[id=")" + id + R"("]="headtail"{i[d="dflt"] p:n[xmlns:p="urn:p"]="\xE2\x82\xAC )" +
           id + R"( <c>" i[k="v" d="dflt"]="xy"{i[d="dflt"]}})";
}

// One thread's work on its own parsers and trees: parse in pieces, edit,
// move, clone and destroy. Returns "" or the first thing that went wrong.
std::string RunRound(int thread, int round) {
    const std::string document = DocumentFor(thread, round);
    const auto cuts = RandomCuts(document.size(), 1 + static_cast<std::size_t>(round % 9),
                                 static_cast<std::uint32_t>(thread * 10'000 + round));
    const OwnedTree tree = ParseInPieces(document, cuts);
    if (tree == nullptr) {
        return "refused";
    }
    if (DumpTree(tree.get()) != ExpectedFor(thread, round)) {
        return "parsed " + DumpTree(tree.get());
    }
    KivoTagHandle root = tree.get();
    nkSetKivoTagAttr(root, "edited", "yes");
    nkSetKivoTagValue(nkGetKivoTagSubTag(root, 0, 0), "v");
    OwnedTree detached(nkGetKivoTagSubTag(root, 2, 1));
    nkAddKivoTagSubTag(root, 0, detached.release());
    OwnedTree copy(nkCloneKivoTag(root));
    if (copy == nullptr || DumpTree(copy.get()) != DumpTree(root)) {
        return "clone differs";
    }
    nkClearKivoTagSubTag(copy.get());
    nkDelKivoTagAttr(root, "edited");
    if (nkGetKivoTagSubTagCount(root) != 3 || nkGetKivoTagAttrCount(copy.get()) != 2) {
        return "edits of one tree reached the other";
    }
    return CheckInvariants(root);
}

} // namespace

// The library keeps no shared state, so threads that each use their own
// parsers and trees need no locks. Run under ThreadSanitizer (ci/tsan.sh),
// any hidden sharing shows as a report; here it shows as wrong trees.
TEST(Threads, EightThreadsParseEditCloneAndDestroyTheirOwnTrees) {
    std::atomic<int> ready{0};
    std::vector<std::string> faults(kThreadCount);
    std::vector<std::thread> threads;
    threads.reserve(kThreadCount);
    for (int thread = 0; thread < kThreadCount; ++thread) {
        threads.emplace_back([thread, &ready, &faults] {
            // Start together so the threads overlap as much as possible.
            ++ready;
            while (ready.load() < kThreadCount) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRoundsPerThread; ++round) {
                std::string fault = RunRound(thread, round);
                if (!fault.empty()) {
                    faults[static_cast<std::size_t>(thread)] =
                        "round " + std::to_string(round) + ": " + fault;
                    return;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int thread = 0; thread < kThreadCount; ++thread) {
        EXPECT_EQ(faults[static_cast<std::size_t>(thread)], "") << "thread " << thread;
    }
}

// Tags that one parse built share its storage pages, which count their tags.
// Here one thread parses, hands the sub tags of each tree to two threads that
// move them into trees of their own and destroy them there, at once, so the
// pages' counts fall from two threads together; the last tag of a page frees
// it on whichever thread that happens.
TEST(Threads, TagsOfOneParseDieOnTwoThreadsAtOnce) {
    constexpr int kRounds = 200;
    constexpr int kItems = 64;
    std::string document = "<r>";
    for (int i = 0; i < kItems; ++i) {
        document += "<i n='" + std::to_string(i) + "'><a/><b>text</b></i>";
    }
    document += "</r>";
    for (int round = 0; round < kRounds; ++round) {
        OwnedTree tree = ParseInPieces(document);
        ASSERT_NE(tree, nullptr);
        std::vector<KivoTagHandle> halves[2];
        for (int i = 0; i < kItems; ++i) {
            halves[i % 2].push_back(nkGetKivoTagSubTag(tree.get(), 0, 1));
        }
        tree.reset();
        std::string faults[2];
        std::thread workers[2];
        for (int side = 0; side < 2; ++side) {
            workers[side] = std::thread([side, &halves, &faults] {
                const OwnedTree home(nkCreateKivoTag("home"));
                for (KivoTagHandle item : halves[side]) {
                    if (nkAddKivoTagSubTag(home.get(), -1, item) != item) {
                        faults[side] = "move refused";
                        nkDeleteKivoTag(item);
                    }
                }
                if (nkGetKivoTagSubTagCount(home.get()) != kItems / 2) {
                    faults[side] += " wrong count";
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(faults[0] + faults[1], "") << "round " << round;
    }
}
