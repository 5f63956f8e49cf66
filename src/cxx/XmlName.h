#ifndef NKKIVO_CXX_XMLNAME_H
#define NKKIVO_CXX_XMLNAME_H

#include <cstddef>
#include <string_view>

namespace nkKivo::detail {

// The next code point of UTF-8 `text` from `at`, which it advances; -1 for
// a malformed, overlong or surrogate sequence or one beyond U+10FFFF.
long NextCodePoint(std::string_view text, std::size_t& at) noexcept;

// The characters XML 1.0 lets a name start with, and go on with.
bool IsNameStartChar(long c) noexcept;
bool IsNameChar(long c) noexcept;

} // namespace nkKivo::detail

#endif
