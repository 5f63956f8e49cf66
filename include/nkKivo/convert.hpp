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

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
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
                    const std::string& message, KivoTag* tag = nullptr)
        : std::runtime_error(message), tagName_(std::move(tagName)), attrName_(std::move(attrName)),
          text_(std::move(text)), tag_(tag) {}

    // The tag read, for Places::where (places.hpp) to say where it stands;
    // a null Tag when not known. Valid while that tag lives.
    Tag tag() const noexcept;
    // The name of the tag read.
    const std::string& tagName() const noexcept { return tagName_; }
    // The attribute read; empty when the tag's value was read.
    const std::optional<std::string>& attrName() const noexcept { return attrName_; }
    // The text that could not be read, byte for byte.
    const std::string& text() const noexcept { return text_; }

  private:
    std::string tagName_;
    std::optional<std::string> attrName_;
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

enum class Conversion { Done, NotThatType, OutOfRange };

// `text` as a T into `out`, which is left alone unless it is Done.
template <typename T> Conversion Convert(std::string_view text, T& out) noexcept {
    static_assert(kIsReadable<T>, "attrAs and valueAs read bool, integers and floating point");
    if constexpr (std::is_same_v<T, bool>) {
        if (text == "true" || text == "1") {
            out = true;
        } else if (text == "false" || text == "0") {
            out = false;
        } else {
            return Conversion::NotThatType;
        }
        return Conversion::Done;
    } else {
        if (text.empty()) {
            return Conversion::NotThatType;
        }
        const char* const last = text.data() + text.size();
        T number{};
        const std::from_chars_result read = std::from_chars(text.data(), last, number);
        if (read.ec == std::errc::invalid_argument || read.ptr != last) {
            return Conversion::NotThatType;
        }
        if (read.ec == std::errc::result_out_of_range) {
            return Conversion::OutOfRange;
        }
        out = number;
        return Conversion::Done;
    }
}

template <typename T> constexpr const char* TypeName() noexcept {
    if constexpr (std::is_same_v<T, bool>) {
        return "bool (true, false, 1 or 0)";
    } else if constexpr (std::is_same_v<T, signed char>) {
        return "signed char";
    } else if constexpr (std::is_same_v<T, unsigned char>) {
        return "unsigned char";
    } else if constexpr (std::is_same_v<T, short>) {
        return "short";
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        return "unsigned short";
    } else if constexpr (std::is_same_v<T, int>) {
        return "int";
    } else if constexpr (std::is_same_v<T, unsigned>) {
        return "unsigned int";
    } else if constexpr (std::is_same_v<T, long>) {
        return "long";
    } else if constexpr (std::is_same_v<T, unsigned long>) {
        return "unsigned long";
    } else if constexpr (std::is_same_v<T, long long>) {
        return "long long";
    } else if constexpr (std::is_same_v<T, unsigned long long>) {
        return "unsigned long long";
    } else if constexpr (std::is_same_v<T, float>) {
        return "float";
    } else if constexpr (std::is_same_v<T, double>) {
        return "double";
    } else {
        return "long double";
    }
}

// `text` between two `quote`s for a message, with bytes below 0x20, 0x7F,
// '\\' and `quote` itself when `escapeQuote` as \xHH, so that the message
// stays one line and no text passes for an escape or ends the quotes.
inline std::string QuotedWith(std::string_view text, char quote, bool escapeQuote) {
    std::string out(1, quote);
    for (const char byte : text) {
        const auto code = static_cast<unsigned char>(byte);
        if (code < 0x20 || code == 0x7F || byte == '\\' || (escapeQuote && byte == quote)) {
            const char* const hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[code >> 4];
            out += hex[code & 0x0F];
        } else {
            out += byte;
        }
    }
    return out + quote;
}

// `text` as it stands in a message: in double quotes, escaped as above.
inline std::string Quoted(std::string_view text) {
    return QuotedWith(text, '"', true);
}

// What a conversion message says of the text read: "the attribute "port"
// of tag "server" is "80x"", or "the value of tag "port" is "80x"" when
// `attrName` is empty.
inline std::string DescribeRead(std::string_view tagName, std::optional<std::string_view> attrName,
                                std::string_view text) {
    const std::string what = attrName ? "the attribute " + Quoted(*attrName) + " of tag "
                                      : std::string("the value of tag ");
    return what + Quoted(tagName) + " is " + Quoted(text);
}

// Reads `text`, which belongs to the attribute `attrName` of tag `tagName`
// (or to its value when `attrName` is empty), as a T; an error names `tag`.
template <typename T>
Reading<T> Read(std::string_view tagName, std::optional<std::string_view> attrName,
                std::string_view text, KivoTag* tag = nullptr) {
    Reading<T> reading;
    T number{};
    const Conversion conversion = Convert(text, number);
    if (conversion == Conversion::Done) {
        reading.value = number;
        return reading;
    }
    const std::string why = conversion == Conversion::OutOfRange ? ", out of the range of type "
                                                                 : ", not a number of type ";
    reading.error.emplace(std::string(tagName),
                          attrName ? std::optional<std::string>(*attrName) : std::nullopt,
                          std::string(text),
                          DescribeRead(tagName, attrName, text) +
                              (std::is_same_v<T, bool> ? ", not a " : why) + TypeName<T>(),
                          tag);
    return reading;
}

} // namespace detail

} // namespace nkKivo

#endif // NKKIVO_CONVERT_HPP
