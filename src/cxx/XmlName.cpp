/*
 * Decides whether text is an XML name by decoding it one code point at a time and testing each
 * against the character ranges. Malformed UTF-8 decodes to -1, which lies in no range, so it needs
 * no test of its own.
 */
#include "cxx/XmlName.h"

#include <nkKivo/convert.hpp>
#include <nkKivo/writer.hpp>

namespace nkKivo {

long detail::NextCodePoint(std::string_view text, std::size_t& at) noexcept {
    // Needs `at` below text.size(), and moves it even when the answer is -1.
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) {
        return lead;
    }
    // Leads 0x80 to 0xC1 get -1: they are continuation bytes or could start only overlong forms.
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || text.size() - at < static_cast<std::size_t>(extra)) {
        return -1;
    }
    // The mask keeps the lead's payload bits. For E2 82 AC, extra is 2 and the mask 0x0F, so point
    // goes 0x2, 0x82, 0x20AC.
    long point = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto byte = static_cast<unsigned char>(text[at++]);
        if ((byte & 0xC0) != 0x80) {
            return -1;
        }
        point = (point << 6) | (byte & 0x3F);
    }
    const long smallest[] = {0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below the 0x800 that three bytes must reach, and is refused as
    // overlong.
    if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
        return -1;
    }
    return point;
}

bool detail::IsNameStartChar(long c) noexcept {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
           (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0xEFFFF);
}

bool detail::IsNameChar(long c) noexcept {
    return IsNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isXmlName(std::string_view name) noexcept {
    std::size_t at = 0;
    bool first = true;
    while (at < name.size()) {
        const long point = detail::NextCodePoint(name, at);
        if (!(first ? detail::IsNameStartChar(point) : detail::IsNameChar(point))) {
            return false;
        }
        first = false;
    }
    // `first` is still true only when the name was empty, which is no name.
    return !first;
}

std::optional<std::string> checkName(std::string_view name, std::string_view kind) {
    if (isXmlName(name)) {
        return std::nullopt;
    }
    return "the " + std::string(kind) + " name " + quoted(name) + " is not an XML name";
}

} // namespace nkKivo
