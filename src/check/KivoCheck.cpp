/*
 * Drives one parser over the text and adds what the parser alone does not keep: a composed message
 * and the record of tag places. The purpose fixes at construction whether a tree is built, and
 * places can be taken only after the tree.
 */
#include "check/KivoCheck.h"

#include <new>
#include <utility>

namespace nkKivo::internal {

KivoCheck::KivoCheck(Purpose purpose, KivoParser::RecordRule rule)
    : places_(purpose == Purpose::BuildWithPlaces ? std::make_unique<TagPlaces>() : nullptr),
      parser_(purpose == Purpose::Check ? KivoParser::Mode::CheckOnly
                                        : KivoParser::Mode::BuildTree) {
    parser_.NotePlaces(places_.get());
    if (purpose == Purpose::SplitRecords) {
        parser_.SplitRecords(std::move(rule));
    }
}

bool KivoCheck::CheckBuffer(const char* buffer, int length, bool isFinal) {
    const bool accepted = parser_.ParseBuffer(buffer, length, isFinal);
    // An entity message is composed once and then stays, even if more text is fed and refused.
    if (!accepted && message_.empty()) {
        ComposeMessage();
    }
    return accepted;
}

KivoTag* KivoCheck::TakeTree() {
    KivoTag* const tree = parser_.TakeRoot(true);
    // Stays true when a later call finds no tree left to take.
    treeTaken_ = treeTaken_ || tree != nullptr;
    return tree;
}

TagPlaces* KivoCheck::TakePlaces() {
    if (!treeTaken_ || !places_) {
        return nullptr;
    }
    // The parser must let go first, since the places are about to belong to the caller. If Finish
    // throws, `places_` still owns them.
    parser_.NotePlaces(nullptr);
    places_->Finish();
    return places_.release();
}

void KivoCheck::ComposeMessage() noexcept {
    const ParseRefusal& refusal = Refusal();
    if (refusal.entity.empty()) {
        return;
    }
    try {
        // The reason "unknown entity" with the entity "foo" would give "unknown entity &foo;".
        message_.append(refusal.reason).append(" &").append(refusal.entity).append(";");
    } catch (const std::bad_alloc&) {
        // Message() falls back on the reason alone.
        message_.clear();
    }
}

} // namespace nkKivo::internal
