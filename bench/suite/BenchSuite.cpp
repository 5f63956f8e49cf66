/*
 * Times each contender's parse and destroy on one generated document, along with a copy of this
 * library's tree, and writes the figures as tab-separated rows. Run interleaves the contenders
 * round by round, MeasureParse and MeasureClone add their figures to a Series per measure, and
 * WriteRow turns a finished Series into one line. Trees are opaque pointers, handled through the
 * countTags and destroy functions of the contender that made them. A wrong tag count stops the run
 * before any row is written, while a refused document is reported as a row.
 */
#include "BenchSuite.h"

#include "HeapMeter.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Position of this library's one-piece parse in the list of contenders.
constexpr std::size_t kKivoIndex = 3;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds faults served with and without disk access for the whole process; the callers use only
// differences.
long PageFaultsSoFar() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

} // namespace

BenchSuite::BenchSuite(std::vector<Contender> peers, std::size_t rounds)
    : peers_(std::move(peers)), rounds_(rounds) {}

void BenchSuite::WriteHeader(std::ostream& out) {
    out << "shape\tmib\tbytes\ttags\tmeasure\tmedian_s\tmin_s\tmax_s\tmb_per_s\tratio_to_expat"
           "\theap_bytes_per_tag\tnew_calls_per_tag\tpage_faults\n";
}

// A contender without countTags has nothing to check and passes.
bool BenchSuite::CheckTagCount(const Contender& contender, void* tree, std::size_t expected) {
    if (contender.countTags == nullptr) {
        return true;
    }
    const std::size_t found = contender.countTags(tree);
    if (found != expected) {
        std::cerr << contender.label << ": " << found << " tags, expected " << expected << "\n";
        return false;
    }
    return true;
}

bool BenchSuite::MeasureParse(const Contender& contender, const GeneratedDocument& doc,
                              Series& parse, Series& destroy) {
    // Warm: the heap is as this very library left it after parsing the same
    // document, not as whatever ran before left it.
    if (void* const warmUp = contender.parse(doc.text)) {
        contender.destroy(warmUp);
    }
    HeapMeter::Settle();
    const std::size_t heapBefore = HeapMeter::LiveBytes();
    // LiveBytes reads a file through a stream, which can itself call operator new, so the call
    // counter is read after it here and before it once the parse is done.
    const std::size_t newCallsBefore = HeapMeter::NewCalls();
    const long faultsBefore = PageFaultsSoFar();
    const Clock::time_point parseStart = Clock::now();
    void* const tree = contender.parse(doc.text);
    const double parseSeconds = SecondsSince(parseStart);
    const long faults = PageFaultsSoFar() - faultsBefore;
    // A refusal is a result, not a failure: both series are marked, nothing needs destroying, and
    // the run goes on.
    if (tree == nullptr) {
        parse.refused = true;
        destroy.refused = true;
        return true;
    }
    const std::size_t newCalls = HeapMeter::NewCalls() - newCallsBefore;
    const std::size_t heapAfter = HeapMeter::LiveBytes();
    // Counting falls between the two timings, and a mismatch is returned only after the tree is
    // destroyed.
    const bool countOk = CheckTagCount(contender, tree, doc.tagCount);
    const Clock::time_point destroyStart = Clock::now();
    contender.destroy(tree);
    HeapMeter::Settle();
    const double destroySeconds = SecondsSince(destroyStart);
    parse.seconds.push_back(parseSeconds);
    parse.pageFaults.push_back(static_cast<double>(faults));
    destroy.seconds.push_back(destroySeconds);
    if (contender.countTags != nullptr) {
        const double tags = static_cast<double>(doc.tagCount);
        // The min keeps the unsigned difference from wrapping: a heap going from 1000 to 900 bytes
        // gives 900 - 900 = 0. These per-tag figures are overwritten each round, so the last one
        // is reported.
        parse.heapPerTag = static_cast<double>(heapAfter - std::min(heapAfter, heapBefore)) / tags;
        parse.newCallsPerTag = static_cast<double>(newCalls) / tags;
    }
    return countOk;
}

// Times CloneKivoTree on a tree parsed beforehand. The source stays alive until both heap readings
// are taken, so their difference is what the copy added.
bool BenchSuite::MeasureClone(const GeneratedDocument& doc, Series& clone) {
    const Contender kivo = MakeKivoContender();
    void* const tree = kivo.parse(doc.text);
    if (tree == nullptr) {
        clone.refused = true;
        return true;
    }
    HeapMeter::Settle();
    const std::size_t heapBefore = HeapMeter::LiveBytes();
    const std::size_t newCallsBefore = HeapMeter::NewCalls();
    const long faultsBefore = PageFaultsSoFar();
    const Clock::time_point start = Clock::now();
    void* const copy = CloneKivoTree(tree);
    clone.seconds.push_back(SecondsSince(start));
    clone.pageFaults.push_back(static_cast<double>(PageFaultsSoFar() - faultsBefore));
    const double tags = static_cast<double>(doc.tagCount);
    const std::size_t heapAfter = HeapMeter::LiveBytes();
    clone.heapPerTag = static_cast<double>(heapAfter - std::min(heapAfter, heapBefore)) / tags;
    clone.newCallsPerTag = static_cast<double>(HeapMeter::NewCalls() - newCallsBefore) / tags;
    const bool countOk = CheckTagCount(kivo, copy, doc.tagCount);
    kivo.destroy(copy);
    kivo.destroy(tree);
    HeapMeter::Settle();
    return countOk;
}

bool BenchSuite::Run(DocumentShape shape, std::size_t mebibytes, std::ostream& out) {
    const GeneratedDocument doc = DocumentGenerator::Generate(shape, mebibytes << 20);
    // The order matters: position 0 is the baseline for ratio_to_expat, and position 3 must match
    // kKivoIndex for the clone row to follow this library's parse. Peers go after these five.
    std::vector<Contender> contenders = {MakeBareExpatContender(), MakeBareExpatPiecesContender(),
                                         MakeExpatEmptyHandlersContender(), MakeKivoContender(),
                                         MakeKivoPiecesContender()};
    contenders.insert(contenders.end(), peers_.begin(), peers_.end());
    std::vector<Series> parses(contenders.size());
    std::vector<Series> destroys(contenders.size());
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        parses[i].label = std::string(contenders[i].label) + " parse";
        destroys[i].label = std::string(contenders[i].label) + " destroy";
    }
    Series clone{"nkKivo clone", {}, {}, -1.0, -1.0, false};
    bool ok = true;
    // Runs one round more than rounds_: with 5, rounds 0 to 5 run and round 0 is dropped.
    for (std::size_t round = 0; round <= rounds_ && ok; ++round) {
        for (std::size_t i = 0; i < contenders.size() && ok; ++i) {
            if (!parses[i].refused) {
                ok = MeasureParse(contenders[i], doc, parses[i], destroys[i]);
            }
        }
        ok = ok && MeasureClone(doc, clone);
        if (round == 0) {
            // The first round warms caches and the heap; it is not counted.
            for (Series& series : parses) {
                series.ForgetRuns();
            }
            for (Series& series : destroys) {
                series.ForgetRuns();
            }
            clone.ForgetRuns();
        }
    }
    if (!ok) {
        return false;
    }
    const double floorSeconds = Median(parses[0].seconds);
    WriteRow(out, shape, mebibytes, doc, parses[0], floorSeconds);
    for (std::size_t i = 1; i < contenders.size(); ++i) {
        WriteRow(out, shape, mebibytes, doc, parses[i], floorSeconds);
        if (contenders[i].countTags != nullptr) {
            WriteRow(out, shape, mebibytes, doc, destroys[i], floorSeconds);
        }
        if (i == kKivoIndex) {
            WriteRow(out, shape, mebibytes, doc, clone, floorSeconds);
        }
    }
    out.flush();
    return true;
}

// Takes a copy, so sorting leaves the caller's order alone. An odd count gives the middle value
// and an even one the mean of the two middle values: 1, 2, 3, 4 gives 2.5. An empty list gives 0.
double BenchSuite::Median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void BenchSuite::WriteRow(std::ostream& out, DocumentShape shape, std::size_t mebibytes,
                          const GeneratedDocument& doc, const Series& series, double floorSeconds) {
    out << DocumentGenerator::ShapeName(shape) << '\t' << mebibytes << '\t' << doc.text.size()
        << '\t' << doc.tagCount << '\t' << series.label << '\t';
    if (series.refused || series.seconds.empty()) {
        // Seven tabs leave the remaining columns empty, so the row still has the header's 13
        // fields.
        out << "refused\t\t\t\t\t\t\t\n";
        return;
    }
    const double median = Median(series.seconds);
    const auto [low, high] = std::minmax_element(series.seconds.begin(), series.seconds.end());
    // Throughput is in decimal megabytes: 8388608 bytes in 0.02 s is about 419 MB/s.
    out << median << '\t' << *low << '\t' << *high << '\t'
        << static_cast<double>(doc.text.size()) / median / 1e6 << '\t' << median / floorSeconds
        << '\t';
    // A negative heapPerTag, such as the clone series starts with, means no heap figures were
    // taken; both columns are then empty but the tab between them is kept.
    if (series.heapPerTag >= 0.0) {
        out << series.heapPerTag << '\t' << series.newCallsPerTag;
    } else {
        out << '\t';
    }
    out << '\t';
    if (!series.pageFaults.empty()) {
        out << Median(series.pageFaults);
    }
    out << '\n';
}
