/*
 * Turns the text of a tag or attribute into a bool or a number, or into an error that says what
 * was read and why it failed. ReadText calls Convert, which gives one of three outcomes, and
 * builds the error with its message only when the conversion is not Done. The templates stay in
 * here and are instantiated at the end for each readable type.
 */
#include <nkKivo/convert.hpp>

#include <charconv>
#include <system_error>

namespace nkKivo {

namespace {

enum class Conversion { Done, NotThatType, OutOfRange };

// `text` as a T into `out`, which is left alone unless it is Done.
template <typename T> Conversion Convert(std::string_view text, T& out) noexcept {
    // Kept apart from the numbers because std::from_chars does not accept bool. The match is
    // exact, so "True" and "01" are refused.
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
        // Read into a local first: for "12x" from_chars stores 12 before the leftover "x" is
        // noticed, and `out` must not see it.
        T number{};
        const std::from_chars_result read = std::from_chars(text.data(), last, number);
        // The whole text must be the number, so " 5", "+5" and "0x10" are refused, and so is "-1"
        // for an unsigned type. This test stands before the range test: as an unsigned char,
        // "300x" is not a number, while "300" is out of range.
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

// The type's name as error messages show it. Any type without a branch of its own falls through to
// "long double", so a newly readable type needs one here.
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

} // namespace

// `readAttr_` records whether an attribute was read at all, so an attribute with an empty name
// still differs from a tag's value.
ConversionError::ConversionError(std::string tagName, std::optional<std::string> attrName,
                                 std::string text, const std::string& message, KivoTag* tag)
    : std::runtime_error(message), tagName_(std::move(tagName)), readAttr_(attrName.has_value()),
      text_(std::move(text)), tag_(tag) {
    if (attrName) {
        attrName_ = std::move(*attrName);
    }
}

ConversionError::~ConversionError() = default;

std::optional<std::string> ConversionError::attrName() const {
    return readAttr_ ? std::optional<std::string>(attrName_) : std::nullopt;
}

// Gives the first half of the message, which ReadText completes with the reason and the type.
std::string describeText(std::string_view tagName, std::optional<std::string_view> attrName,
                         std::string_view text) {
    const std::string what = attrName ? "the attribute " + quoted(*attrName) + " of tag "
                                      : std::string("the value of tag ");
    return what + quoted(tagName) + " is " + quoted(text);
}

template <typename T>
Reading<T> detail::ReadText(std::string_view tagName, std::optional<std::string_view> attrName,
                            std::string_view text, KivoTag* tag) {
    Reading<T> reading;
    T number{};
    const Conversion conversion = Convert(text, number);
    // Success returns before any of the error's strings are built.
    if (conversion == Conversion::Done) {
        reading.value = number;
        return reading;
    }
    const std::string why = conversion == Conversion::OutOfRange ? ", out of the range of type "
                                                                 : ", not a number of type ";
    reading.error.emplace(std::string(tagName),
                          attrName ? std::optional<std::string>(*attrName) : std::nullopt,
                          std::string(text),
                          describeText(tagName, attrName, text) +
                              (std::is_same_v<T, bool> ? ", not a " : why) + TypeName<T>(),
                          tag);
    return reading;
}

// Callers elsewhere see no template body, so each type they may read must be instantiated here;
// the list of types drives it.
#define NKKIVO_DEFINE_READ_TEXT(T)                                                                 \
    template Reading<T> detail::ReadText<T>(std::string_view, std::optional<std::string_view>,     \
                                            std::string_view, KivoTag*);
NKKIVO_READABLE_TYPES(NKKIVO_DEFINE_READ_TEXT)
#undef NKKIVO_DEFINE_READ_TEXT

} // namespace nkKivo
