// nkKivo/error.hpp: what a refused document gives, thrown or returned.
// Include <nkKivo.hpp>, whose opening comment gives the conventions.
#ifndef NKKIVO_ERROR_HPP
#define NKKIVO_ERROR_HPP

#include <stdexcept>
#include <string>

namespace nkKivo {

// A document the library refused: the line and column (both from 1) where
// expat stops reading it, why, what kind of refusal it is, and for a file
// its path. what() gives "line L, column C: reason" for a text and
// "PATH: line L, column C: reason" for a file; without a place (line 0) the
// "line L, column C: " part is left out.
class ParseError : public std::runtime_error {
  public:
    enum class Kind {
        // expat refused the text, or it refers to an entity the library
        // cannot expand: reason() is expat's message, naming the entity
        // for an entity refusal.
        NotWellFormed,
        // The text is well-formed, but passed one of the library's limits
        // (entity amplification, attributes its DTD adds by default).
        Limit,
        // A file changed while it was read: a tree read from it might mix
        // two versions, and a refusal could not be placed. Or a text fed in
        // pieces was refused, and its temporary copy could not be read back
        // to place the refusal. No place (line and column 0); the path set
        // for a file.
        Unconfirmed,
        // Built without exceptions: a file that cannot be read (line and
        // column 0; reason() names the file and says why).
        Unreadable,
    };

    // A refusal of text not well-formed, with no path.
    ParseError(unsigned long long line, unsigned long long column, const std::string& reason);

    ParseError(unsigned long long line, unsigned long long column, const std::string& reason,
               Kind kind, const std::string& path);
    ParseError(const ParseError&) = default;
    ParseError(ParseError&&) = default;
    ParseError& operator=(const ParseError&) = default;
    ParseError& operator=(ParseError&&) = default;
    // Out of line, so that the library alone holds the class's type
    // information and virtual table.
    ~ParseError() override;

    unsigned long long line() const noexcept { return line_; }
    unsigned long long column() const noexcept { return column_; }
    // expat's message, or the library's limit that refused a well-formed text.
    const std::string& reason() const noexcept { return reason_; }
    Kind kind() const noexcept { return kind_; }
    // True when the text was refused although well-formed (Kind::Limit).
    bool wellFormed() const noexcept { return kind_ == Kind::Limit; }
    // The file parseFile was given; empty for a text.
    const std::string& path() const noexcept { return path_; }

    // What what() says of a refusal with these parts.
    static std::string Message(unsigned long long line, unsigned long long column,
                               const std::string& reason, Kind kind, const std::string& path);

  private:
    unsigned long long line_;
    unsigned long long column_;
    std::string reason_;
    Kind kind_;
    std::string path_;
};

// What a parse returns where it cannot throw (result.hpp).
struct ParseResult;

} // namespace nkKivo

#endif // NKKIVO_ERROR_HPP
