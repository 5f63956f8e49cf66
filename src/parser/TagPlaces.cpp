/*
 * Turns a stream of tag addresses and text places into packed entries, then answers lookups by
 * address. Add makes room in the last block, has Fits decide whether the newest run can still
 * express the tag, starts another run if not, and lets Pack write the differences. Finish trims
 * the last block and sorts run indices by address. Find needs that index, so it reports nothing
 * until Finish has run. Blocks own the entries, while runs only point into them and hold their
 * pages.
 */
#include "parser/TagPlaces.h"

#include "tree/KivoTag.h"

#include <algorithm>
#include <stdexcept>

namespace nkKivo::internal {

namespace {

constexpr unsigned kKeyBits = 18;
constexpr unsigned kLineBits = 22;
constexpr unsigned kColumnBits = 24;
// The limits are exclusive: a difference must stay below its limit to fit its field.
constexpr std::uint64_t kKeyLimit = std::uint64_t{1} << kKeyBits;
constexpr std::uint64_t kLineLimit = std::uint64_t{1} << kLineBits;
constexpr std::uint64_t kColumnLimit = std::uint64_t{1} << kColumnBits;
constexpr std::uint64_t kByteLimit = std::uint64_t{1} << 32;
constexpr std::uintptr_t kKeyUnit = alignof(KivoTag);
constexpr std::size_t kEntryBytes = 12;
constexpr std::size_t kFirstBlockEntries = 512;
// A chunk's worth, so that the block is mapped as one huge page.
constexpr std::size_t kLargestBlockEntries =
    (TreePages::kChunkBytes + kEntryBytes - 1) / kEntryBytes;

static_assert(kKeyBits + kLineBits + kColumnBits == 64, "key, line and column fill two words");
static_assert(TreePages::kChunkBytes / kKeyUnit <= kKeyLimit, "a key spans a whole chunk");

std::uintptr_t AddressOf(const KivoTag* tag) noexcept {
    return reinterpret_cast<std::uintptr_t>(tag);
}

// The column as kept for a tag `lineDelta` lines below the run's first:
// past the run's on the same line, whole on a later one.
std::uint64_t KeptColumn(std::uint64_t runColumn, std::uint64_t lineDelta,
                         std::uint64_t column) noexcept {
    return lineDelta == 0 ? column - runColumn : column;
}

} // namespace

TagPlaces::~TagPlaces() {
    // StartRun takes one hold per run, even for several runs on one page, so one is dropped per
    // run here.
    for (const Run& run : runs_) {
        TreePages::DropHold(run.page);
    }
    for (const Block& block : blocks_) {
        TreePages::Release(block.entries);
    }
}

// Pack narrows its differences without checking them, so whatever would not survive the packing
// has to be turned down here.
bool TagPlaces::Fits(const Run& run, const KivoTag* tag, const Place& place) const noexcept {
    const std::uintptr_t address = AddressOf(tag);
    // The order matters: the subtraction is unsigned and would wrap for an address below the
    // run's.
    if (address < run.address || (address - run.address) / kKeyUnit >= kKeyLimit) {
        return false;
    }
    // Within the segment of the run's last tag the page is the same; only a
    // tag past it needs its page looked up.
    if (address / TreePages::kSegmentBytes != lastAdded_ / TreePages::kSegmentBytes &&
        TreePages::PageOfBare(tag) != run.page) {
        return false;
    }
    if (place.line < run.place.line || place.line - run.place.line >= kLineLimit ||
        place.byteOffset < run.place.byteOffset ||
        place.byteOffset - run.place.byteOffset >= kByteLimit) {
        return false;
    }
    const std::uint64_t lineDelta = place.line - run.place.line;
    // Columns may fall only when the line has advanced; on the run's own line a smaller column
    // would wrap in KeptColumn.
    if (lineDelta == 0 && place.column < run.place.column) {
        return false;
    }
    return KeptColumn(run.place.column, lineDelta, place.column) < kColumnLimit;
}

void TagPlaces::StartRun(const KivoTag* tag, const Place& place) {
    // Room is reserved first, because a throw from push_back after HoldPage would leave a hold
    // that no run records and the destructor never drops.
    runs_.reserve(runs_.size() + 1);
    TreePages::Page* const page = TreePages::PageOfBare(tag);
    TreePages::HoldPage(page);
    // The run begins at the next free entry of the last block, so a block with room must exist
    // before this call.
    runs_.push_back(Run{AddressOf(tag), page, place, blocks_.back().entries + usedInLastBlock_, 0});
}

void TagPlaces::AddBlock() {
    static_assert(sizeof(Entry) == kEntryBytes, "an entry packs a tag's place in 12 bytes");
    // Capacities double from 512 to 1024, 2048 and so on, up to the cap.
    const std::size_t capacity = blocks_.empty()
                                     ? kFirstBlockEntries
                                     : std::min(blocks_.back().capacity * 2, kLargestBlockEntries);
    // Reserving before the allocation means the new block cannot be lost to a throwing push_back.
    blocks_.reserve(blocks_.size() + 1);
    auto* const entries = static_cast<Entry*>(TreePages::AllocateAlone(capacity * sizeof(Entry)));
    blocks_.push_back(Block{entries, capacity});
    usedInLastBlock_ = 0;
    allocatedEntries_ += capacity;
}

void TagPlaces::Add(const KivoTag* tag, const Place& place) {
    if (finished_) {
        throw std::logic_error("places are added while the parse runs");
    }
    const bool blockFull = blocks_.empty() || usedInLastBlock_ == blocks_.back().capacity;
    if (blockFull) {
        AddBlock();
    }
    // A new block forces a new run, since a run's entries are consecutive. The test order also
    // keeps runs_.back() from being read on the first Add, when there is no run.
    if (blockFull || !Fits(runs_.back(), tag, place)) {
        StartRun(tag, place);
    }
    Run& run = runs_.back();
    run.entries[run.count] = Pack(run, AddressOf(tag), place);
    // Updated only after Fits has compared the new tag with the previous one.
    lastAdded_ = AddressOf(tag);
    ++run.count;
    ++usedInLastBlock_;
    ++count_;
}

void TagPlaces::Finish() {
    if (finished_) {
        return;
    }
    if (!blocks_.empty() && usedInLastBlock_ < blocks_.back().capacity) {
        Block& last = blocks_.back();
        // Allocated before anything changes, so a throw here leaves the old block and its runs
        // intact.
        auto* const exact =
            static_cast<Entry*>(TreePages::AllocateAlone(usedInLastBlock_ * sizeof(Entry)));
        std::copy_n(last.entries, usedInLastBlock_, exact);
        // Runs are stored in the order they were started, so those in the last block are at the
        // end. Each keeps its offset: one starting 300 entries into the old block starts 300 into
        // the exact one.
        for (auto run = runs_.rbegin(); run != runs_.rend() && run->entries >= last.entries &&
                                        run->entries < last.entries + last.capacity;
             ++run) {
            run->entries = exact + (run->entries - last.entries);
        }
        TreePages::Release(last.entries);
        allocatedEntries_ -= last.capacity - usedInLastBlock_;
        last = Block{exact, usedInLastBlock_};
    }
    runs_.shrink_to_fit();
    blocks_.shrink_to_fit();
    byAddress_.resize(runs_.size());
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        byAddress_[i] = static_cast<std::uint32_t>(i);
    }
    // Only the indices are sorted; the runs stay in the order they were started.
    std::sort(byAddress_.begin(), byAddress_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return runs_[a].address < runs_[b].address;
    });
    // Set last, so a call that threw can be repeated; a block already trimmed is full and is
    // skipped.
    finished_ = true;
}

bool TagPlaces::Find(const KivoTag* tag, Place& place) const {
    const std::uintptr_t address = AddressOf(tag);
    // Finds the first run beyond the address, then steps back one. With runs at 1000 and 5000,
    // address 1400 picks the run at 1000, and with 8-byte units its key is 50; address 900
    // precedes both and has no place.
    const auto after = std::upper_bound(
        byAddress_.begin(), byAddress_.end(), address,
        [this](std::uintptr_t wanted, std::uint32_t run) { return wanted < runs_[run].address; });
    if (after == byAddress_.begin()) {
        return false;
    }
    const Run& run = runs_[*(after - 1)];
    const std::uintptr_t distance = address - run.address;
    if (distance % kKeyUnit != 0 || distance / kKeyUnit >= kKeyLimit) {
        return false;
    }
    const std::uintptr_t key = distance / kKeyUnit;
    const Entry* const begin = run.entries;
    const Entry* const end = begin + run.count;
    // Halving relies on keys rising within the run, so tags on a page must be added in address
    // order.
    const Entry* const found =
        std::lower_bound(begin, end, key, [](const Entry& entry, std::uintptr_t wanted) {
            return KeyOf(entry) < wanted;
        });
    if (found == end || KeyOf(*found) != key) {
        return false;
    }
    place = Unpack(run, *found);
    return true;
}

// Counts capacity rather than use, so the figure can drop after Finish.
std::size_t TagPlaces::Bytes() const noexcept {
    return sizeof(*this) + allocatedEntries_ * sizeof(Entry) + blocks_.capacity() * sizeof(Block) +
           runs_.capacity() * sizeof(Run) + byAddress_.capacity() * sizeof(byAddress_[0]);
}

TagPlaces::Entry TagPlaces::Pack(const Run& run, std::uintptr_t address,
                                 const Place& place) noexcept {
    const std::uint64_t key = (address - run.address) / kKeyUnit;
    const std::uint64_t lineDelta = place.line - run.place.line;
    const std::uint64_t column = KeptColumn(run.place.column, lineDelta, place.column);
    // From the low end: 18 bits of key, 22 of line, 24 of column. Key 6, line difference 2 and
    // column 3 give 524294 in the first word and 768 in the second.
    const std::uint64_t packed = key | lineDelta << kKeyBits | column << (kKeyBits + kLineBits);
    Entry entry{};
    entry.words[0] = static_cast<std::uint32_t>(packed);
    entry.words[1] = static_cast<std::uint32_t>(packed >> 32);
    entry.words[2] = static_cast<std::uint32_t>(place.byteOffset - run.place.byteOffset);
    return entry;
}

std::uintptr_t TagPlaces::KeyOf(const Entry& entry) noexcept {
    // The key lies wholly in the first word, so a search need not rebuild the 64-bit value.
    return entry.words[0] & (kKeyLimit - 1);
}

TagPlaces::Place TagPlaces::Unpack(const Run& run, const Entry& entry) noexcept {
    const std::uint64_t packed = entry.words[0] | std::uint64_t{entry.words[1]} << 32;
    const std::uint64_t lineDelta = packed >> kKeyBits & (kLineLimit - 1);
    const std::uint64_t column = packed >> (kKeyBits + kLineBits);
    Place place;
    place.line = run.place.line + lineDelta;
    // Reverses KeptColumn: the run's column is added back only on the run's own line.
    place.column = lineDelta == 0 ? run.place.column + column : column;
    place.byteOffset = run.place.byteOffset + entry.words[2];
    return place;
}

} // namespace nkKivo::internal
