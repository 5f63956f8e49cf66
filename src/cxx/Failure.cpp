/*
 * Ends a failed call, either by an exception chosen by the kind of failure or by stopping the
 * process; neither function returns.
 */
#include <nkKivo/tree.hpp>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace nkKivo::detail {

void Throw(Failure kind, const char* message) {
    switch (kind) {
    case Failure::NoMemory:
        // The message is dropped here, as std::bad_alloc carries none.
        throw std::bad_alloc();
    case Failure::BadArgument:
        throw std::invalid_argument(message);
    case Failure::BadState:
        break;
    }
    throw std::logic_error(message);
}

void Abort(const char* message) noexcept {
    std::fprintf(stderr, "nkKivo: %s\n", message);
    // No destructors run on this way out.
    std::abort();
}

} // namespace nkKivo::detail
