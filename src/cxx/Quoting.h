#ifndef NKKIVO_CXX_QUOTING_H
#define NKKIVO_CXX_QUOTING_H

#include <string>
#include <string_view>

namespace nkKivo::detail {

// `text` between two `quote`s for a message, with bytes below 0x20, 0x7F,
// '\\' and `quote` itself when `escapeQuote` as \xHH, so that the message
// stays one line and no text passes for an escape or ends the quotes.
std::string QuotedWith(std::string_view text, char quote, bool escapeQuote);

} // namespace nkKivo::detail

#endif
