#ifndef NKKIVO_FUZZ_HOSTMODEL_H
#define NKKIVO_FUZZ_HOSTMODEL_H

#include "nkKivo.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

// What a well-behaved host knows about its handles, so that a generated call
// sequence never touches a destroyed object:
//   - tops_: the top tags the host owns (created, cloned, or taken with a
//     detach flag, or left behind by a deleted parser);
//   - the trees in the parsers' root slots, owned by the parsers;
// A call that destroys tags (deleting a tag or a sub tag, clearing sub tags,
// a failed parse) first retires the slots holding any tag it may destroy.
// After each call only the trees it touched are checked; the whole forest is
// checked, and every slot proven live, at the end of a program. Checking
// every tree after every call made the target ten times slower.
class HostModel {
  public:
    static constexpr std::size_t kTagSlots = 8;
    static constexpr std::size_t kParserSlots = 2;

    HostModel() = default;
    ~HostModel();
    HostModel(const HostModel&) = delete;
    HostModel& operator=(const HostModel&) = delete;
    HostModel(HostModel&&) = delete;
    HostModel& operator=(HostModel&&) = delete;

    KivoTagHandle Tag(std::size_t slot) const { return tags_[slot % kTagSlots]; }
    void SetTag(std::size_t slot, KivoTagHandle tag) { tags_[slot % kTagSlots] = tag; }
    KivoParserHandle Parser(std::size_t slot) const { return parsers_[slot % kParserSlots]; }
    void SetParser(std::size_t slot, KivoParserHandle parser);
    // Deletes the parser in the slot, first taking over the tree it still
    // holds: the host that read it without detaching now answers for it.
    void DeleteParser(std::size_t slot);

    void AdoptTop(KivoTagHandle tag);
    void ForgetTop(KivoTagHandle tag);
    bool OwnsTop(KivoTagHandle tag) const;
    bool IsParserRoot(KivoTagHandle tag) const;

    // The trees holding the given tags, as one string, to prove that a
    // refused call changed nothing there.
    static std::string Snapshot(std::initializer_list<KivoTagHandle> tags);
    // `tag` and every tag below it; none for null.
    static std::vector<KivoTagHandle> Subtree(KivoTagHandle tag);
    // Clears every slot holding one of `tags`, which may already be freed:
    // they are only compared, never followed.
    void RetireTags(const std::vector<KivoTagHandle>& tags);
    // Retires a subtree that the next call may destroy.
    void RetireSubtree(KivoTagHandle tag) { RetireTags(Subtree(tag)); }
    // Checks the links of the trees holding the given tags, and the getters
    // of those tags themselves (null ones are skipped).
    static void CheckTreesOf(std::initializer_list<KivoTagHandle> tags);
    // Checks every reachable tree, and that every slot holds a live tag.
    void CheckForest() const;
    // How many tags all reachable trees hold together.
    std::size_t TagCount() const;

  private:
    std::vector<KivoTagHandle> AllTops() const;
    static std::vector<KivoTagHandle> TopsOf(std::initializer_list<KivoTagHandle> tags);
    static void CheckTree(KivoTagHandle top, std::unordered_set<KivoTagHandle>& seen);
    static void CheckTag(KivoTagHandle tag);

    std::array<KivoTagHandle, kTagSlots> tags_{};
    std::array<KivoParserHandle, kParserSlots> parsers_{};
    std::vector<KivoTagHandle> tops_;
};

#endif
