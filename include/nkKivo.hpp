// nkKivo.hpp: a header-only C++17 layer over the C interface of nkKivo.h.
//
// Work in progress: the owning tree handle, the tag view, the ranges, the
// parse entry points and the writer are being filled in.
#ifndef NKKIVO_HPP
#define NKKIVO_HPP

#include <nkKivo.h>

namespace nkKivo {} // namespace nkKivo

#endif // NKKIVO_HPP
