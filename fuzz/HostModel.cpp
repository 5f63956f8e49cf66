/*
 * Tracks which tag trees are alive and who must delete them while generated calls run against the
 * library. A parser's tree belongs to the parser until it is detached or the parser is deleted;
 * from then on it stands in tops_, and the destructor deletes what is left there. The tag slots
 * own nothing, so a caller has to retire those pointing into doomed tags before it makes the
 * destroying call. The checks climb from a given tag to its top, walk the tree down from there,
 * and stop the run through Require at the first contradiction.
 */
#include "HostModel.h"

#include "FuzzCheck.h"
#include "testkit/TreeDump.h"

#include <algorithm>
#include <climits>

HostModel::~HostModel() {
    // Parsers go first, because DeleteParser moves their trees into tops_, which the next loop
    // then deletes.
    for (std::size_t slot = 0; slot < kParserSlots; ++slot) {
        DeleteParser(slot);
    }
    for (KivoTagHandle top : tops_) {
        nkDeleteKivoTag(top);
    }
}

void HostModel::SetParser(std::size_t slot, KivoParserHandle parser) {
    DeleteParser(slot);
    parsers_[slot % kParserSlots] = parser;
}

void HostModel::DeleteParser(std::size_t slot) {
    KivoParserHandle& parser = parsers_[slot % kParserSlots];
    // The root has to be read while the parser still exists. An empty slot simply passes null to
    // both calls.
    AdoptTop(nkGetParserKivo(parser, 0));
    nkDeleteKivoParser(parser);
    parser = nullptr;
}

void HostModel::AdoptTop(KivoTagHandle tag) {
    // A second entry for the same tag would make the destructor delete it twice.
    if (tag != nullptr && !OwnsTop(tag)) {
        tops_.push_back(tag);
    }
}

void HostModel::ForgetTop(KivoTagHandle tag) {
    tops_.erase(std::remove(tops_.begin(), tops_.end(), tag), tops_.end());
}

bool HostModel::OwnsTop(KivoTagHandle tag) const {
    return std::find(tops_.begin(), tops_.end(), tag) != tops_.end();
}

bool HostModel::IsParserRoot(KivoTagHandle tag) const {
    return std::any_of(parsers_.begin(), parsers_.end(), [tag](KivoParserHandle parser) {
        // Without the null test, a parser that holds no tree would answer null and so match a null
        // tag.
        return tag != nullptr && nkGetParserKivo(parser, 0) == tag;
    });
}

std::vector<KivoTagHandle> HostModel::AllTops() const {
    std::vector<KivoTagHandle> all = tops_;
    for (KivoParserHandle parser : parsers_) {
        if (KivoTagHandle root = nkGetParserKivo(parser, 0)) {
            all.push_back(root);
        }
    }
    return all;
}

std::vector<KivoTagHandle> HostModel::TopsOf(std::initializer_list<KivoTagHandle> tags) {
    std::vector<KivoTagHandle> tops;
    for (KivoTagHandle tag : tags) {
        KivoTagHandle top = tag;
        while (nkGetKivoTagParentTag(top) != nullptr) {
            top = nkGetKivoTagParentTag(top);
        }
        // Null tags drop out here, and tags from one tree give a single top, so that tree is
        // dumped or checked once.
        if (top != nullptr && std::find(tops.begin(), tops.end(), top) == tops.end()) {
            tops.push_back(top);
        }
    }
    return tops;
}

std::string HostModel::Snapshot(std::initializer_list<KivoTagHandle> tags) {
    std::string out;
    for (KivoTagHandle top : TopsOf(tags)) {
        out += DumpTree(top);
        out += '\n';
    }
    return out;
}

std::vector<KivoTagHandle> HostModel::Subtree(KivoTagHandle tag) {
    std::vector<KivoTagHandle> tags;
    if (tag != nullptr) {
        tags.push_back(tag);
    }
    // The result doubles as the work queue, filled level by level: if a holds b and c, and b holds
    // d, it ends as a, b, c, d. An index is used because push_back may move the elements.
    for (std::size_t next = 0; next < tags.size(); ++next) {
        const int count = nkGetKivoTagSubTagCount(tags[next]);
        for (int i = 0; i < count; ++i) {
            tags.push_back(nkGetKivoTagSubTag(tags[next], i, 0));
        }
    }
    return tags;
}

void HostModel::RetireTags(const std::vector<KivoTagHandle>& tags) {
    for (KivoTagHandle& slot : tags_) {
        if (std::find(tags.begin(), tags.end(), slot) != tags.end()) {
            slot = nullptr;
        }
    }
}

void HostModel::CheckTreesOf(std::initializer_list<KivoTagHandle> tags) {
    for (KivoTagHandle top : TopsOf(tags)) {
        const std::string problem = CheckInvariants(top);
        Require(problem.empty(), "tree breaks an invariant", problem);
    }
    for (KivoTagHandle tag : tags) {
        if (tag != nullptr) {
            CheckTag(tag);
        }
    }
}

void HostModel::CheckForest() const {
    std::unordered_set<KivoTagHandle> live;
    for (KivoTagHandle top : AllTops()) {
        CheckTree(top, live);
    }
    for (KivoTagHandle tag : tags_) {
        // The slot's handle is only looked up by address, so a stale one is reported without being
        // followed.
        Require(tag == nullptr || live.count(tag) == 1, "a slot holds a tag no tree holds");
    }
}

std::size_t HostModel::TagCount() const {
    std::size_t count = 0;
    for (KivoTagHandle top : AllTops()) {
        count += Subtree(top).size();
    }
    return count;
}

void HostModel::CheckTree(KivoTagHandle top, std::unordered_set<KivoTagHandle>& seen) {
    const std::string problem = CheckInvariants(top);
    Require(problem.empty(), "tree breaks an invariant", problem);
    for (KivoTagHandle tag : Subtree(top)) {
        // The set is shared by all trees of one CheckForest call, so a tag reached twice is caught
        // across trees as well as within one.
        Require(seen.insert(tag).second, "one tag stands in two trees");
        CheckTag(tag);
    }
}

// The getters must agree with each other: every position inside the count
// answers, none outside it does, and a lookup by name finds the very value
// stored at that name's position.
void HostModel::CheckTag(KivoTagHandle tag) {
    Require(nkGetKivoTagName(tag) != nullptr, "a live tag has no name");
    Require(nkGetKivoTagValue(tag) != nullptr, "a live tag has no value");
    const int count = nkGetKivoTagAttrCount(tag);
    Require(count >= 0, "negative attribute count");
    for (int i = 0; i < count; ++i) {
        const char* name = nkGetKivoTagAttrName(tag, i);
        const char* value = nkGetKivoTagAttrValue(tag, i);
        Require(name != nullptr && value != nullptr, "attribute missing inside the count");
        // Addresses are compared, not text: an equal string stored elsewhere fails too.
        Require(nkGetKivoTagAttr(tag, name) == value, "lookup by name finds another value", name);
    }
    for (const int outside : {-1, count, INT_MIN}) {
        Require(nkGetKivoTagAttrName(tag, outside) == nullptr &&
                    nkGetKivoTagAttrValue(tag, outside) == nullptr,
                "attribute readable outside the count");
    }
    Require(nkGetKivoTagSubTagCount(tag) >= 0, "negative sub tag count");
    Require(nkGetKivoTagSubTag(tag, -1, 0) == nullptr, "sub tag readable at -1");
}
