// Caught(), kept out of Errors.h so that the header reads as the interface.
#include <nkKivo.hpp>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

namespace nkkivo_python {

template <typename Work> Outcome Caught(Work work) noexcept {
    Outcome outcome;
    try {
        work();
    } catch (const nkKivo::ParseError& refusal) {
        outcome.kind = Outcome::Kind::Refused;
        outcome.line = refusal.line();
        outcome.column = refusal.column();
        try {
            outcome.message = refusal.reason();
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
