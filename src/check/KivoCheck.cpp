#include "check/KivoCheck.h"

#include <new>

KivoCheck::KivoCheck() : parser_(KivoParser::Mode::CheckOnly) {}

bool KivoCheck::CheckBuffer(const char* buffer, int length, bool isFinal) {
    const bool accepted = parser_.ParseBuffer(buffer, length, isFinal);
    if (!accepted && message_.empty()) {
        ComposeMessage();
    }
    return accepted;
}

void KivoCheck::ComposeMessage() noexcept {
    const ParseRefusal& refusal = Refusal();
    if (refusal.entity.empty()) {
        return;
    }
    try {
        message_.append(refusal.reason).append(" &").append(refusal.entity).append(";");
    } catch (const std::bad_alloc&) {
        // Message() falls back on the reason alone.
        message_.clear();
    }
}
