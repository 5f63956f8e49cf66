#ifndef NKKIVO_PARSER_TAGPLACES_H
#define NKKIVO_PARSER_TAGPLACES_H

#include "parser/ParseRefusal.h"
#include "tree/TreePages.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nkKivo::internal {

class KivoTag;

// Where each tag of a parsed tree stands in its text, kept beside the tree
// rather than in it, so that a tree parsed without it pays nothing.
//
// A parse carves its tags from pages in document order, so the tags of one
// page lie at rising addresses: the places are kept in runs, one or more per
// page, each with its first tag's address and place, and per tag 12 bytes
// that say how far its address and place are from the run's. A lookup finds
// the run by address, then the tag within it, both by halving. A run is cut
// wherever what a tag's 12 bytes can say runs out (a new page, 4 million
// lines, 16 million columns on one line, 4 GiB).
//
// An address alone could name a tag made later where a parsed one was
// destroyed. Each run therefore holds its page, as a block on it would:
// while the places live, nothing else can be carved there, and a tag
// created, cloned or moved in from elsewhere has no place.
class TagPlaces {
  public:
    using Place = ParseRefusal::Place;

    TagPlaces() = default;
    ~TagPlaces();
    TagPlaces(const TagPlaces&) = delete;
    TagPlaces& operator=(const TagPlaces&) = delete;
    TagPlaces(TagPlaces&&) = delete;
    TagPlaces& operator=(TagPlaces&&) = delete;

    // Notes the place of `tag`, a tag the parse has just carved from its
    // pages, after every tag noted before. Throws std::bad_alloc.
    void Add(const KivoTag* tag, const Place& place);
    // Readies the places for lookups once the parse has ended, and gives
    // back what growing left unused; Add is refused after it. Throws
    // std::bad_alloc.
    void Finish();
    // The place of `tag`; false when it was not noted here.
    bool Find(const KivoTag* tag, Place& place) const;

    std::size_t Count() const noexcept { return count_; }
    // The bytes the places take.
    std::size_t Bytes() const noexcept;

  private:
    // Entries in one block, at consecutive places; a run never spans two.
    struct Entry;
    struct Run {
        std::uintptr_t address;
        TreePages::Page* page;
        Place place;
        Entry* entries;
        std::size_t count;
    };
    // The key (the address past the run's, in units of 8), the line past
    // the run's, the column (past the run's on its own line) and the byte
    // offset past the run's, packed in 96 bits.
    struct Entry {
        std::uint32_t words[3];
    };
    struct Block {
        Entry* entries;
        std::size_t capacity;
    };

    bool Fits(const Run& run, const KivoTag* tag, const Place& place) const noexcept;
    void StartRun(const KivoTag* tag, const Place& place);
    void AddBlock();
    static Entry Pack(const Run& run, std::uintptr_t address, const Place& place) noexcept;
    static std::uintptr_t KeyOf(const Entry& entry) noexcept;
    static Place Unpack(const Run& run, const Entry& entry) noexcept;

    std::vector<Run> runs_;
    // Runs by address, for lookups; made by Finish.
    std::vector<std::uint32_t> byAddress_;
    // Blocks from TreePages::AllocateAlone, growing to a chunk each, so that
    // a large tree's places are mapped a huge page at a time.
    std::vector<Block> blocks_;
    std::size_t usedInLastBlock_ = 0;
    // The tag noted last, in the last run: the next tag shares its page
    // when it shares its segment.
    std::uintptr_t lastAdded_ = 0;
    std::size_t count_ = 0;
    std::size_t allocatedEntries_ = 0;
    bool finished_ = false;
};

} // namespace nkKivo::internal

#endif
