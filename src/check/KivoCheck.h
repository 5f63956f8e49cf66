#ifndef NKKIVO_CHECK_KIVOCHECK_H
#define NKKIVO_CHECK_KIVOCHECK_H

#include "parser/KivoParser.h"
#include "parser/ParseRefusal.h"

#include <string>

// Reads a document as the library's parser does, with the very same parser
// made only to check, and keeps the message of its refusal.
//
// Declared as a struct so that the companion header's opaque handle names
// this very type.
struct KivoCheck {
  public:
    // Throws std::bad_alloc when memory is short.
    KivoCheck();

    bool CheckBuffer(const char* buffer, int length, bool isFinal);
    const ParseRefusal& Refusal() const { return parser_.Refusal(); }
    // The refusal's reason, with the entity it names; empty before one.
    const char* Message() const { return message_.empty() ? Refusal().reason : message_.c_str(); }

  private:
    void ComposeMessage() noexcept;

    KivoParser parser_;
    std::string message_;
};

#endif
