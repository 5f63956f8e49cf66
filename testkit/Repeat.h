#ifndef NKKIVO_TESTKIT_REPEAT_H
#define NKKIVO_TESTKIT_REPEAT_H

#include <cstddef>
#include <string>
#include <string_view>

// `count` copies of `unit`, one after the other: the large documents the
// tests build from a repeated record.
std::string Repeat(std::string_view unit, std::size_t count);

#endif
