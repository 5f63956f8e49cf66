// nkKivo/convert.hpp: reading an attribute or a value as a number or a
// boolean, and the error a text that is none gives. Include <nkKivo.hpp>,
// whose opening comment gives the conventions; Tag::attrAs and
// Tag::valueAs are the way in.
//
// What a text must be, whole, with no white space around it (a parsed value
// is trimmed already, an attribute never is, and " 8080" is refused rather
// than guessed at):
//   bool            true, false, 1 or 0
//   integers        decimal digits, a leading '-' for a signed type only,
//                   no '+', no base prefix; beyond the type's range is an
//                   error, never a wrapped or clamped number
//   floating point  decimal, with an optional fraction and exponent, or
//                   inf, infinity, nan; a number too large or too small for
//                   the type is an error
// The reading does not depend on the locale. Characters are not numbers
// here: char, wchar_t and the charN_t types are refused at compile time.
#ifndef NKKIVO_CONVERT_HPP
#define NKKIVO_CONVERT_HPP

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

struct KivoTag;

namespace nkKivo {

class Tag;

// A text that was present but is not a T, or a T out of range: what() says
// "the attribute "port" of tag "server" is "80x", not a number of type int".
// Thrown by Tag::attrAs and Tag::valueAs; returned by Tag::readAttr and
// Tag::readValue.
class ConversionError : public std::runtime_error {
  public:
    ConversionError(std::string tagName, std::optional<std::string> attrName, std::string text,
                    const std::string& message, KivoTag* tag = nullptr);
    ConversionError(const ConversionError&) = default;
    ConversionError(ConversionError&&) = default;
    ConversionError& operator=(const ConversionError&) = default;
    ConversionError& operator=(ConversionError&&) = default;
    // Out of line, so that the library alone holds the class's type
    // information and virtual table.
    ~ConversionError() override;

    // The tag read, for Places::where (places.hpp) to say where it stands;
    // a null Tag when not known. Valid while that tag lives.
    Tag tag() const noexcept;
    // The name of the tag read.
    const std::string& tagName() const noexcept { return tagName_; }
    // The attribute read; empty when the tag's value was read.
    std::optional<std::string> attrName() const;
    // The text that could not be read, byte for byte.
    const std::string& text() const noexcept { return text_; }

  private:
    std::string tagName_;
    std::string attrName_;
    bool readAttr_; // false: the value was read, and attrName_ is empty
    std::string text_;
    KivoTag* tag_;
};

// Built without exceptions, or whenever a program would rather test than
// catch, what Tag::readAttr and Tag::readValue give: the number, nothing
// (the attribute is absent, or the value empty), or the error.
template <typename T> struct Reading {
    std::optional<T> value;
    std::optional<ConversionError> error;
    // True when there is a number.
    explicit operator bool() const noexcept { return value.has_value(); }
};

namespace detail {

template <typename T>
constexpr bool kIsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
                              std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>
#if defined(__cpp_char8_t)
                              || std::is_same_v<T, char8_t>
#endif
    ;

// The types a text can be read as.
template <typename T>
constexpr bool kIsReadable = std::is_same_v<T, bool> || std::is_floating_point_v<T> ||
                             (std::is_integral_v<T> && !kIsCharacter<T>);

// Stops the compilation of a typed read of a type no text is read as.
template <typename T> constexpr void RequireReadable() noexcept {
    static_assert(kIsReadable<T>, "attrAs and valueAs read bool, integers and floating point");
}

// The library's reading, compiled once for each readable type.
template <typename T>
Reading<T> ReadText(std::string_view tagName, std::optional<std::string_view> attrName,
                    std::string_view text, KivoTag* tag);

} // namespace detail

// Reads `text`, which belongs to the attribute `attrName` of tag `tagName`
// (or to its value when `attrName` is empty), as a T by the rules above: the
// number, or the error naming all three and carrying `tag` (which may be
// null). Never empty-handed: an empty text is an error here.
template <typename T>
Reading<T> readText(std::string_view tagName, std::optional<std::string_view> attrName,
                    std::string_view text, KivoTag* tag = nullptr) {
    detail::RequireReadable<T>();
    return detail::ReadText<T>(tagName, attrName, text, tag);
}

// What a conversion message says of the text read: "the attribute "port"
// of tag "server" is "80x"", or "the value of tag "port" is "80x"" when
// `attrName` is empty.
std::string describeText(std::string_view tagName, std::optional<std::string_view> attrName,
                         std::string_view text);

// `text` as a message shows it: in double quotes, with bytes below 0x20,
// 0x7F, '\' and '"' as \xHH, so that the message stays one line and no text
// passes for an escape or ends the quotes.
std::string quoted(std::string_view text);

namespace detail {

// Every type a text can be read as, each given to X: the list the library's
// reading is compiled for.
#define NKKIVO_READABLE_TYPES(X)                                                                   \
    X(bool)                                                                                        \
    X(signed char)                                                                                 \
    X(unsigned char)                                                                               \
    X(short)                                                                                       \
    X(unsigned short)                                                                              \
    X(int)                                                                                         \
    X(unsigned)                                                                                    \
    X(long)                                                                                        \
    X(unsigned long)                                                                               \
    X(long long)                                                                                   \
    X(unsigned long long)                                                                          \
    X(float)                                                                                       \
    X(double)                                                                                      \
    X(long double)

#define NKKIVO_DECLARE_READ_TEXT(T)                                                                \
    extern template Reading<T> ReadText<T>(std::string_view, std::optional<std::string_view>,      \
                                           std::string_view, KivoTag*);
NKKIVO_READABLE_TYPES(NKKIVO_DECLARE_READ_TEXT)
#undef NKKIVO_DECLARE_READ_TEXT

} // namespace detail

} // namespace nkKivo

#endif // NKKIVO_CONVERT_HPP
