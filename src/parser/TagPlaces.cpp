#include "parser/TagPlaces.h"

#include "tree/KivoTag.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr unsigned kKeyBits = 18;
constexpr unsigned kLineBits = 22;
constexpr unsigned kColumnBits = 24;
constexpr std::uint64_t kKeyLimit = std::uint64_t{1} << kKeyBits;
constexpr std::uint64_t kLineLimit = std::uint64_t{1} << kLineBits;
constexpr std::uint64_t kColumnLimit = std::uint64_t{1} << kColumnBits;
constexpr std::uint64_t kByteLimit = std::uint64_t{1} << 32;
constexpr std::uintptr_t kKeyUnit = alignof(KivoTag);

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
    for (const Run& run : runs_) {
        TreePages::DropHold(run.page);
    }
}

bool TagPlaces::Fits(const Run& run, const KivoTag* tag, const Place& place) const noexcept {
    const std::uintptr_t address = AddressOf(tag);
    if (address < run.address || (address - run.address) % kKeyUnit != 0 ||
        (address - run.address) / kKeyUnit >= kKeyLimit || TreePages::PageOfBare(tag) != run.page) {
        return false;
    }
    if (place.line < run.place.line || place.line - run.place.line >= kLineLimit ||
        place.byteOffset < run.place.byteOffset ||
        place.byteOffset - run.place.byteOffset >= kByteLimit) {
        return false;
    }
    const std::uint64_t lineDelta = place.line - run.place.line;
    if (lineDelta == 0 && place.column < run.place.column) {
        return false;
    }
    return KeptColumn(run.place.column, lineDelta, place.column) < kColumnLimit;
}

void TagPlaces::StartRun(const KivoTag* tag, const Place& place) {
    runs_.reserve(runs_.size() + 1);
    TreePages::Page* const page = TreePages::PageOfBare(tag);
    TreePages::HoldPage(page);
    runs_.push_back(Run{AddressOf(tag), page, place, count_, 0});
}

void TagPlaces::Add(const KivoTag* tag, const Place& place) {
    if (finished_) {
        throw std::logic_error("places are added while the parse runs");
    }
    if (count_ == blocks_.size() * kEntriesPerBlock) {
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(std::make_unique<Entry[]>(kEntriesPerBlock));
        allocatedEntries_ += kEntriesPerBlock;
    }
    if (runs_.empty() || !Fits(runs_.back(), tag, place)) {
        StartRun(tag, place);
    }
    Run& run = runs_.back();
    EntryAt(count_) = Pack(run, AddressOf(tag), place);
    ++count_;
    ++run.entries;
}

void TagPlaces::Finish() {
    if (finished_) {
        return;
    }
    const std::size_t used = count_ % kEntriesPerBlock;
    if (used != 0) {
        auto last = std::make_unique<Entry[]>(used);
        std::copy_n(blocks_.back().get(), used, last.get());
        blocks_.back() = std::move(last);
        allocatedEntries_ -= kEntriesPerBlock - used;
    }
    runs_.shrink_to_fit();
    blocks_.shrink_to_fit();
    byAddress_.resize(runs_.size());
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        byAddress_[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(byAddress_.begin(), byAddress_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return runs_[a].address < runs_[b].address;
    });
    finished_ = true;
}

bool TagPlaces::Find(const KivoTag* tag, Place& place) const {
    const std::uintptr_t address = AddressOf(tag);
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
    std::size_t low = run.firstEntry;
    std::size_t high = run.firstEntry + run.entries;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (KeyOf(EntryAt(middle)) < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == run.firstEntry + run.entries || KeyOf(EntryAt(low)) != key) {
        return false;
    }
    place = Unpack(run, EntryAt(low));
    return true;
}

std::size_t TagPlaces::Bytes() const noexcept {
    return sizeof(*this) + allocatedEntries_ * sizeof(Entry) +
           blocks_.capacity() * sizeof(blocks_[0]) + runs_.capacity() * sizeof(Run) +
           byAddress_.capacity() * sizeof(byAddress_[0]);
}

TagPlaces::Entry& TagPlaces::EntryAt(std::size_t index) const noexcept {
    return blocks_[index / kEntriesPerBlock][index % kEntriesPerBlock];
}

TagPlaces::Entry TagPlaces::Pack(const Run& run, std::uintptr_t address,
                                 const Place& place) noexcept {
    const std::uint64_t key = (address - run.address) / kKeyUnit;
    const std::uint64_t lineDelta = place.line - run.place.line;
    const std::uint64_t column = KeptColumn(run.place.column, lineDelta, place.column);
    const std::uint64_t packed = key | lineDelta << kKeyBits | column << (kKeyBits + kLineBits);
    Entry entry{};
    entry.words[0] = static_cast<std::uint32_t>(packed);
    entry.words[1] = static_cast<std::uint32_t>(packed >> 32);
    entry.words[2] = static_cast<std::uint32_t>(place.byteOffset - run.place.byteOffset);
    return entry;
}

std::uintptr_t TagPlaces::KeyOf(const Entry& entry) noexcept {
    return entry.words[0] & (kKeyLimit - 1);
}

TagPlaces::Place TagPlaces::Unpack(const Run& run, const Entry& entry) noexcept {
    const std::uint64_t packed = entry.words[0] | std::uint64_t{entry.words[1]} << 32;
    const std::uint64_t lineDelta = packed >> kKeyBits & (kLineLimit - 1);
    const std::uint64_t column = packed >> (kKeyBits + kLineBits);
    Place place;
    place.line = run.place.line + lineDelta;
    place.column = lineDelta == 0 ? run.place.column + column : column;
    place.byteOffset = run.place.byteOffset + entry.words[2];
    return place;
}
