#ifndef NKKIVO_CHECK_KIVOCHECK_H
#define NKKIVO_CHECK_KIVOCHECK_H

#include "parser/KivoParser.h"
#include "parser/ParseRefusal.h"
#include "parser/TagPlaces.h"

#include <memory>
#include <string>

namespace nkKivo::internal {

// Reads a document as the library's parser does, with the very same parser,
// and keeps the message of its refusal. Made to check, it builds no tree;
// made to place, it builds the library's own tree and notes beside it where
// each tag's start tag stands, in the same pass; made to split records, it
// builds the tree and hands the elements a rule picks out one by one, each
// a tree of its own.
class KivoCheck {
  public:
    enum class Purpose { Check, BuildWithPlaces, SplitRecords };

    // `rule` serves SplitRecords. Throws std::bad_alloc when memory is short.
    explicit KivoCheck(Purpose purpose = Purpose::Check, KivoParser::RecordRule rule = {});

    bool CheckBuffer(const char* buffer, int length, bool isFinal);
    const ParseRefusal& Refusal() const { return parser_.Refusal(); }
    // The refusal's reason, with the entity it names; empty before one.
    const char* Message() const { return message_.empty() ? Refusal().reason : message_.c_str(); }

    // The finished tree, handed over once; null before the document ended,
    // after a refusal, and when built only to check.
    KivoTag* TakeTree();
    // The places of the finished tree's tags, handed over once; null until
    // the tree is taken, and when built only to check. Throws
    // std::bad_alloc.
    TagPlaces* TakePlaces();
    // The next record that has ended, handed over; null when none waits.
    KivoTag* TakeRecord() noexcept { return parser_.TakeRecord(); }

  private:
    void ComposeMessage() noexcept;

    // Declared first: the parser notes into it until it goes.
    std::unique_ptr<TagPlaces> places_;
    KivoParser parser_;
    std::string message_;
    bool treeTaken_ = false;
};

} // namespace nkKivo::internal

#endif
