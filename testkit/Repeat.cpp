/*
 * Appends the copies after reserving their full length, so nothing reallocates.
 */
#include "testkit/Repeat.h"

std::string Repeat(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        out += unit;
    }
    return out;
}
