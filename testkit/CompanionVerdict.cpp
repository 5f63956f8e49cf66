/*
 * Runs two streaming checkers in lockstep over the same pieces and stops at the first difference,
 * or at the first refusal they share. Both handles live for the whole call, since each piece
 * continues the state left by the one before. A shared refusal is also checked for its kind and
 * position.
 */
#include "testkit/CompanionVerdict.h"

#include "nkKivo.h"
#include "nkKivoCheck.h"
#include "testkit/OwnedHandles.h"

#include <limits>

std::string CompanionDisagreement(std::string_view text, const std::vector<std::size_t>& cuts) {
    // The piece lengths are passed as int, so this bound keeps the cast below from overflowing.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return "a text longer than one piece can be";
    }
    const OwnedParser parser(nkCreateKivoParser());
    const OwnedCheck check(nkCreateKivoCheck());
    if (parser == nullptr || check == nullptr) {
        return "out of memory";
    }
    std::size_t start = 0;
    // One round more than there are cuts: cuts {3, 5} on 8 bytes give 0-3, 3-5 and 5-8, the last
    // one final. The cuts must ascend and stay within the text, or end - start would wrap.
    for (std::size_t piece = 0; piece <= cuts.size(); ++piece) {
        const bool isFinal = piece == cuts.size();
        const std::size_t end = isFinal ? text.size() : cuts[piece];
        // A default string_view has a null data pointer, so an empty literal stands in for it.
        const char* const bytes = text.data() == nullptr ? "" : text.data() + start;
        const int length = static_cast<int>(end - start);
        const int library = nkParserKivoBuffer(parser.get(), bytes, length, isFinal ? 1 : 0);
        const int companion = nkCheckKivoBuffer(check.get(), bytes, length, isFinal ? 1 : 0);
        const std::string where = "piece " + std::to_string(piece) + ": ";
        if (library != companion) {
            return where + "the library answered " + std::to_string(library) + ", the companion " +
                   std::to_string(companion) + " (" + nkGetKivoCheckMessage(check.get()) + ")";
        }
        if (library == 0) {
            const int kind = nkGetKivoCheckKind(check.get());
            if (kind != NKKIVO_CHECK_NOT_WELL_FORMED && kind != NKKIVO_CHECK_LIMIT) {
                return where + "refused as kind " + std::to_string(kind);
            }
            // Zero in either number counts as no position.
            if (nkGetKivoCheckLine(check.get()) == 0 || nkGetKivoCheckColumn(check.get()) == 0) {
                return where + "refused without a place";
            }
            return {};
        }
        start = end;
    }
    return {};
}
