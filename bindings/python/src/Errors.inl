// Caught(), kept out of Errors.h so that the header reads as the interface.
#include <nkKivo.hpp>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace nkkivo_python {

// Unreadable is never thrown: a build with exceptions throws
// std::system_error for a file it cannot read.
inline const char* RefusalName(nkKivo::ParseError::Kind kind) noexcept {
    switch (kind) {
    case nkKivo::ParseError::Kind::Limit:
        return kLimit;
    case nkKivo::ParseError::Kind::Unconfirmed:
        return kUnconfirmed;
    case nkKivo::ParseError::Kind::NotWellFormed:
    case nkKivo::ParseError::Kind::Unreadable:
        break;
    }
    return kNotWellFormed;
}

template <typename Work> Outcome Caught(Work work) noexcept {
    Outcome outcome;
    try {
        work();
    } catch (const nkKivo::ParseError& refusal) {
        outcome.kind = Outcome::Kind::Refused;
        outcome.line = refusal.line();
        outcome.column = refusal.column();
        outcome.refusal = RefusalName(refusal.kind());
        try {
            outcome.message = refusal.reason();
            outcome.path = refusal.path();
        } catch (const std::bad_alloc&) {
            outcome.kind = Outcome::Kind::NoMemory;
        }
    } catch (const nkKivo::WriteError& unwritable) {
        outcome.kind = Outcome::Kind::Unwritable;
        outcome.message = unwritable.what();
    } catch (const std::system_error& failure) {
        outcome.kind = Outcome::Kind::System;
        outcome.error = failure.code().value();
    } catch (const std::invalid_argument& bad) {
        outcome.kind = Outcome::Kind::BadArgument;
        outcome.message = bad.what();
    } catch (const std::logic_error& misuse) {
        outcome.kind = Outcome::Kind::BadState;
        outcome.message = misuse.what();
    } catch (const std::bad_alloc&) {
        outcome.kind = Outcome::Kind::NoMemory;
    } catch (...) {
        outcome.kind = Outcome::Kind::NoMemory;
    }
    return outcome;
}

} // namespace nkkivo_python
