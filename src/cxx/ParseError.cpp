/*
 * Builds the error a refused parse reports and turns a failed ParseResult into an exception. The
 * constructors compose the whole text through Message. TreeOf is the gate to a finished tree: it
 * calls Throw when the result holds an error, and PlacedTreeOf goes through it before it touches
 * the places.
 */
#include <nkKivo/result.hpp>

#include "cxx/Thrown.h"

#include <cstring>
#include <system_error>

namespace nkKivo {

ParseError::ParseError(unsigned long long line, unsigned long long column,
                       const std::string& reason)
    : ParseError(line, column, reason, Kind::NotWellFormed, std::string()) {}

ParseError::ParseError(unsigned long long line, unsigned long long column,
                       const std::string& reason, Kind kind, const std::string& path)
    : std::runtime_error(Message(line, column, reason, kind, path)), line_(line), column_(column),
      reason_(reason), kind_(kind), path_(path) {}

ParseError::~ParseError() = default;

std::string ParseError::Message(unsigned long long line, unsigned long long column,
                                const std::string& reason, Kind kind, const std::string& path) {
    std::string message;
    if (!path.empty() && kind != Kind::Unreadable) {
        message = path + ": ";
    }
    if (line != 0) {
        message += "line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
    }
    return message + reason;
}

namespace detail {

// `failed.error` must hold an error, as it is dereferenced unchecked.
void Throw(ParseResult&& failed) {
    ParseError& error = *failed.error;
    if (error.kind() != ParseError::Kind::Unreadable) {
        throw std::move(error);
    }
    // system_error adds ": " and the reason of the errno itself.
    std::string message = error.reason();
    // A reason "cannot open a.xml: No such file or directory" is cut to "cannot open a.xml", or
    // the errno text would appear twice.
    const std::string why = std::string(": ") + std::strerror(failed.errorNumber);
    if (message.size() >= why.size() &&
        message.compare(message.size() - why.size(), why.size(), why) == 0) {
        message.resize(message.size() - why.size());
    }
    throw std::system_error(failed.errorNumber, std::generic_category(), message);
}

Tree TreeOf(ParseResult& result) {
    if (result.error) {
        Throw(std::move(result));
    }
    return std::move(result.tree);
}

PlacedTree PlacedTreeOf(ParseResult&& result) {
    Tree tree = TreeOf(result);
    return PlacedTree{std::move(tree), std::move(result.places)};
}

} // namespace detail

} // namespace nkKivo
