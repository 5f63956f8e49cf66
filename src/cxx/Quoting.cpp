/*
 * Puts text between quotes for messages, copying bytes as they are except those that need a \xHH
 * escape.
 */
#include "cxx/Quoting.h"

#include <nkKivo/convert.hpp>

namespace nkKivo {

std::string detail::QuotedWith(std::string_view text, char quote, bool escapeQuote) {
    std::string out(1, quote);
    for (const char byte : text) {
        // Unsigned, since a negative char would pass the test below 0x20 and index outside `hex`.
        // A newline, 0x0A, gives digits 0 and A.
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F || byte == '\\' || (escapeQuote && byte == quote)) {
            const char* const hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[code >> 4];
            out += hex[code & 0x0F];
        } else {
            out += byte;
        }
    }
    return out + quote;
}

std::string quoted(std::string_view text) {
    return detail::QuotedWith(text, '"', true);
}

} // namespace nkKivo
