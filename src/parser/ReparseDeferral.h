#ifndef NKKIVO_PARSER_REPARSEDEFERRAL_H
#define NKKIVO_PARSER_REPARSEDEFERRAL_H

#include <expat.h>

namespace nkKivo::internal {

namespace reparse_deferral {

// Stands in for expat's XML_SetReparseDeferralEnabled where expat.h does not
// declare it: such an expat never defers a token, so there is nothing to
// switch. Where expat.h declares it (from 2.6, and in some distributions'
// older releases with the change brought back), overload resolution prefers
// that function, found through its XML_Parser argument, to this template;
// a test of the version number would miss those older releases.
struct NoDeferral {};
template <typename ExpatParser>
NoDeferral XML_SetReparseDeferralEnabled(ExpatParser /*parser*/, XML_Bool /*enabled*/) noexcept {
    return {};
}

// Makes `expat` read every token it can at once, for a parser fed pieces
// that each end with a whole token.
inline void TurnOff(XML_Parser expat) noexcept {
    XML_SetReparseDeferralEnabled(expat, XML_FALSE);
}

} // namespace reparse_deferral

} // namespace nkKivo::internal

#endif
