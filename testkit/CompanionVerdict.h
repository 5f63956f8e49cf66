#ifndef NKKIVO_TESTKIT_COMPANIONVERDICT_H
#define NKKIVO_TESTKIT_COMPANIONVERDICT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Feeds `text`, cut at `cuts` (as ParseInPieces takes them), to the library
// and to its companion nkKivoCheck side by side, the last piece final, and
// compares their answers piece by piece: the companion must accept what the
// library accepts and refuse where it refuses, with a kind that is not an
// exhausted heap and a place. Empty when they agree, else what differs.
std::string CompanionDisagreement(std::string_view text, const std::vector<std::size_t>& cuts = {});

#endif
