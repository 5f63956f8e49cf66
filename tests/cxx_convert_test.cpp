/*
 * Checks how attribute texts and tag values turn into numbers and booleans, and what is reported
 * when they don't. Most tests are tables of texts passed to one templated helper, which puts each
 * text on a fresh tag and reads it back through the throwing calls and through those that return a
 * Reading. The remaining tests cover what a table cannot: NaN, absence against emptiness, the
 * exact wording and fields of an error, reading a text without a tree, and looking up a sub-tag's
 * value. No state is shared between tests, so they can run in any order.
 */
#include "nkKivo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Typed reads: which texts each type takes, which it refuses and why, and
// that absence, and only absence, gives the default.

namespace {

using nkKivo::ConversionError;
using nkKivo::Tag;
using nkKivo::Tree;

// What reading a text as some type should give: the number, or an error
// whose message holds `refusal`.
template <typename T> struct ReadCase {
    const char* label;
    const char* text;
    // Set means the text must be accepted. The test is whether a number is there, not whether it
    // is nonzero, so an expected 0 or false still counts as accepted.
    std::optional<T> number;
    // Read only when `number` is empty, and must then be non-null, since it is handed to
    // std::string::find. Accepted cases leave it nullptr.
    const char* refusal;
};

// Both fragments stop just before the type's name, so they fit any T. Cases that also pin the name
// spell it out themselves. For std::int64_t that would not be portable, as it is long on some
// platforms and long long on others.
constexpr const char* kNotANumber = ", not a number of type ";
constexpr const char* kOutOfRange = ", out of the range of type ";

// Reads each case's text as the attribute "a" and as the value of a tag, by
// the throwing and the non-throwing form alike.
template <typename T> void ExpectReads(const std::vector<ReadCase<T>>& cases) {
    for (const ReadCase<T>& c : cases) {
        SCOPED_TRACE(c.label);
        Tree tag("t");
        tag->setAttr("a", c.text);
        tag->setValue(c.text);
        const nkKivo::Reading<T> asAttr = tag->readAttr<T>("a");
        const nkKivo::Reading<T> asValue = tag->readValue<T>();
        if (c.number) {
            EXPECT_EQ(tag->attrAs<T>("a"), c.number);
            EXPECT_EQ(tag->valueAs<T>(), c.number);
            EXPECT_EQ(asAttr.value, c.number);
            EXPECT_FALSE(asAttr.error);
            EXPECT_EQ(asValue.value, c.number);
            continue;
        }
        // The default T{} is passed on purpose: a text that is present but unreadable must throw
        // even when the caller offers a fallback.
        EXPECT_THROW(tag->attrAs<T>("a", T{}), ConversionError);
        // Guards the dereference of the error below. On failure it returns from this helper, so
        // the remaining cases of the table are not run.
        ASSERT_TRUE(asAttr.error);
        EXPECT_FALSE(asAttr.value);
        EXPECT_NE(std::string(asAttr.error->what()).find(c.refusal), std::string::npos)
            << asAttr.error->what();
        if (*c.text == '\0') {
            continue; // an empty value is no value: OnlyAbsenceGivesTheDefault
        }
        EXPECT_THROW(tag->valueAs<T>(T{}), ConversionError);
        ASSERT_TRUE(asValue.error);
        EXPECT_NE(std::string(asValue.error->what()).find(c.refusal), std::string::npos)
            << asValue.error->what();
    }
}

} // namespace

TEST(CxxConvert, IntegersTakeDecimalDigitsWithinTheirRange) {
    // Form is judged before range: "99999999999x" has too many digits for an int, yet it is
    // refused as no number because of the trailing x. "2147483648" is well formed and one too
    // large, so it gets the range message.
    ExpectReads<int>({
        {"zero", "0", 0, nullptr},
        {"a port", "8080", 8080, nullptr},
        {"negative", "-17", -17, nullptr},
        {"leading zeros", "007", 7, nullptr},
        {"largest", "2147483647", 2147483647, nullptr},
        {"smallest", "-2147483648", std::numeric_limits<int>::min(), nullptr},
        {"one past the largest", "2147483648", std::nullopt, "out of the range of type int"},
        {"one past the smallest", "-2147483649", std::nullopt, kOutOfRange},
        {"empty", "", std::nullopt, "is \"\", not a number of type int"},
        {"a space before", " 80", std::nullopt, kNotANumber},
        {"a space after", "80 ", std::nullopt, kNotANumber},
        {"a plus sign", "+80", std::nullopt, kNotANumber},
        {"a base prefix", "0x10", std::nullopt, kNotANumber},
        {"a fraction", "8.5", std::nullopt, kNotANumber},
        {"letters after", "80x", std::nullopt, kNotANumber},
        {"digits after a huge number", "99999999999x", std::nullopt, kNotANumber},
        {"a word", "eighty", std::nullopt, kNotANumber},
        {"a minus alone", "-", std::nullopt, kNotANumber},
    });
}

TEST(CxxConvert, EveryIntegerWidthChecksItsOwnRange) {
    // The character-sized types are read as numbers too: "127" gives 127, not the character '1'.
    ExpectReads<signed char>({{"largest", "127", 127, nullptr},
                              {"too large", "128", std::nullopt, "type signed char"},
                              {"smallest", "-128", -128, nullptr},
                              {"too small", "-129", std::nullopt, kOutOfRange}});
    // For an unsigned type a minus sign is an error of form, so "-1" is reported as not a number
    // rather than as out of range.
    ExpectReads<std::uint8_t>({{"largest", "255", 255, nullptr},
                               {"too large", "256", std::nullopt, kOutOfRange},
                               {"negative", "-1", std::nullopt, kNotANumber}});
    ExpectReads<short>(
        {{"largest", "32767", 32767, nullptr}, {"too large", "32768", std::nullopt, "type short"}});
    ExpectReads<unsigned short>(
        {{"largest", "65535", 65535, nullptr}, {"too large", "65536", std::nullopt, kOutOfRange}});
    // "-0" is refused although its value would fit, because the sign alone rules it out.
    ExpectReads<unsigned>({{"largest", "4294967295", 4294967295U, nullptr},
                           {"too large", "4294967296", std::nullopt, "type unsigned int"},
                           {"negative zero", "-0", std::nullopt, kNotANumber}});
    // The smallest value comes from numeric_limits because C++ has no negative literals:
    // 9223372036854775808 would have to fit a signed type before the minus applied.
    ExpectReads<std::int64_t>(
        {{"largest", "9223372036854775807", std::numeric_limits<std::int64_t>::max(), nullptr},
         {"smallest", "-9223372036854775808", std::numeric_limits<std::int64_t>::min(), nullptr},
         {"too large", "9223372036854775808", std::nullopt, kOutOfRange}});
    ExpectReads<std::uint64_t>(
        {{"largest", "18446744073709551615", std::numeric_limits<std::uint64_t>::max(), nullptr},
         {"too large", "18446744073709551616", std::nullopt, kOutOfRange}});
}

TEST(CxxConvert, FloatingPointTakesDecimalNumbersAndTheirExponents) {
    // The finite values expected here are exactly representable in binary, so comparing with == is
    // sound. "inf" is accepted as a number, while "1e999", beyond the largest double of about
    // 1.8e308, is refused instead of becoming infinity.
    ExpectReads<double>({
        {"a fraction", "2.5", 2.5, nullptr},
        {"negative", "-0.125", -0.125, nullptr},
        {"an integer", "3", 3.0, nullptr},
        {"an exponent", "1e3", 1000.0, nullptr},
        {"a negative exponent", "25E-1", 2.5, nullptr},
        {"no digit before the point", ".5", 0.5, nullptr},
        {"infinity", "inf", std::numeric_limits<double>::infinity(), nullptr},
        {"too large", "1e999", std::nullopt, "out of the range of type double"},
        {"a decimal comma", "2,5", std::nullopt, "not a number of type double"},
        {"a space after", "2.5 ", std::nullopt, kNotANumber},
        {"a plus sign", "+2.5", std::nullopt, kNotANumber},
        {"a hexadecimal float", "0x1p3", std::nullopt, kNotANumber},
        {"empty", "", std::nullopt, kNotANumber},
    });
    // The range is that of the type asked for: 1e39 would fit a double but exceeds the largest
    // float, about 3.4e38.
    ExpectReads<float>({{"fits", "0.5", 0.5F, nullptr},
                        {"too large for float", "1e39", std::nullopt, "type float"}});
}

// Kept out of the table above because NaN compares unequal to itself, so EXPECT_EQ could not pass.
// The default of 0.0 would fail the check if it were returned in place of the text.
TEST(CxxConvert, NanReadsAsNan) {
    Tree tag("t");
    tag->setAttr("a", "nan");
    EXPECT_TRUE(std::isnan(tag->attrAs<double>("a", 0.0)));
}

TEST(CxxConvert, BooleansAreTrueFalseOneOrZero) {
    // Matching is exact: case counts, spaces are not trimmed, and "2" is not taken as true for
    // being nonzero.
    ExpectReads<bool>({
        {"true", "true", true, nullptr},
        {"false", "false", false, nullptr},
        {"one", "1", true, nullptr},
        {"zero", "0", false, nullptr},
        {"capitals", "True", std::nullopt, "is \"True\", not a bool (true, false, 1 or 0)"},
        {"yes", "yes", std::nullopt, "not a bool"},
        {"two", "2", std::nullopt, "not a bool"},
        {"a space before", " true", std::nullopt, "not a bool"},
        {"empty", "", std::nullopt, "not a bool"},
    });
}

TEST(CxxConvert, OnlyAbsenceGivesTheDefault) {
    const Tree doc =
        nkKivo::parse("<server port='80' empty=''><name>alpha</name><blank></blank></server>");
    EXPECT_EQ(doc->attrAs<int>("port", 8080), 80);
    EXPECT_EQ(doc->attrAs<int>("missing", 8080), 8080);
    EXPECT_EQ(doc->attrAs<int>("missing"), std::nullopt);
    EXPECT_THROW(doc->attrAs<int>("empty", 8080), ConversionError); // present, so not absent
    EXPECT_EQ(doc->find("blank").valueAs<double>(1.5), 1.5);        // an empty value is none
    EXPECT_EQ(doc->find("blank").valueAs<double>(), std::nullopt);
    EXPECT_THROW(doc->find("name").valueAs<double>(1.5), ConversionError);
    // A Tag that refers to nothing behaves like one lacking the attribute or value: the default
    // comes back and nothing is thrown.
    EXPECT_EQ(Tag().attrAs<long>("port", 7L), 7L);
    EXPECT_EQ(Tag().valueAs<bool>(true), true);
    // Absence is the third outcome of a Reading, with neither value nor error. Testing only
    // `error` would therefore not prove that there is a value.
    const nkKivo::Reading<int> absent = doc->readAttr<int>("missing");
    EXPECT_FALSE(absent);
    EXPECT_FALSE(absent.value);
    EXPECT_FALSE(absent.error);
}

TEST(CxxConvert, TheErrorNamesTheTagTheAttributeAndTheText) {
    const Tree doc = nkKivo::parse("<server port='80x'>many</server>");
    try {
        doc->attrAs<int>("port");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) { // a standard exception, as promised
        // Caught by its standard base to prove that such a handler works, then cast back to reach
        // the fields that only ConversionError has.
        const auto* const conversion = dynamic_cast<const ConversionError*>(&error);
        ASSERT_NE(conversion, nullptr);
        EXPECT_STREQ(
            error.what(),
            "the attribute \"port\" of tag \"server\" is \"80x\", not a number of type int");
        EXPECT_EQ(conversion->tagName(), "server");
        EXPECT_EQ(conversion->attrName(), std::optional<std::string>("port"));
        EXPECT_EQ(conversion->text(), "80x");
    }
    try {
        doc->valueAs<unsigned>();
        ADD_FAILURE() << "no error";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(),
                     "the value of tag \"server\" is \"many\", not a number of type unsigned int");
        // An empty attribute name is how a caller tells a bad tag value from a bad attribute.
        EXPECT_EQ(error.attrName(), std::nullopt);
        EXPECT_EQ(error.text(), "many");
    }
}

TEST(CxxConvert, ControlBytesInTheTextAreSpelledOutInTheMessage) {
    Tree tag("t");
    tag->setAttr("a", "1\n\"2\"");
    const nkKivo::Reading<int> reading = tag->readAttr<int>("a");
    ASSERT_TRUE(reading.error);
    // The quotes inside the text are escaped as well as the newline, so the quoted part of the
    // message has a clear end. In the expected string, \x222 is the escape \x22 followed by the
    // digit 2.
    EXPECT_NE(std::string(reading.error->what()).find(R"("1\x0A\x222\x22")"), std::string::npos)
        << reading.error->what();
    // Only the message is escaped; text() gives back the original bytes.
    EXPECT_EQ(reading.error->text(), "1\n\"2\"");
}

TEST(CxxConvert, ReadTextReadsAnyTextByTheSameRules) {
    // No tag is needed here: the first two arguments supply the names that the error reports.
    const nkKivo::Reading<int> port = nkKivo::readText<int>("server", "port", "8080");
    EXPECT_EQ(port.value, 8080);
    EXPECT_FALSE(port.error);

    const nkKivo::Reading<unsigned> negative = nkKivo::readText<unsigned>("log", "keep", "-1");
    ASSERT_TRUE(negative.error);
    EXPECT_FALSE(negative.value);
    EXPECT_STREQ(negative.error->what(),
                 "the attribute \"keep\" of tag \"log\" is \"-1\", not a number of type "
                 "unsigned int");
    EXPECT_EQ(negative.error->attrName(), std::optional<std::string>("keep"));

    // An empty text passed directly is an error, whereas a tag's empty value counts as absent and
    // yields the default. Passing nullopt as the attribute makes the message speak of the tag's
    // value.
    const nkKivo::Reading<bool> value = nkKivo::readText<bool>("debug", std::nullopt, "");
    ASSERT_TRUE(value.error) << "an empty text is no boolean";
    EXPECT_EQ(value.error->attrName(), std::nullopt);
    EXPECT_EQ(nkKivo::describeText("debug", std::nullopt, "yes"),
              "the value of tag \"debug\" is \"yes\"");
}

TEST(CxxConvert, SubValueReadsTheFirstSubTagOfThatName) {
    const Tree doc = nkKivo::parse("<c><name>alpha</name><name>beta</name><empty/></c>");
    struct Case {
        const char* label;
        const char* name;
        const char* value;
    };
    // An empty sub-tag and a missing one both give "", so the result alone cannot tell them apart.
    const Case cases[] = {
        {"the first of two", "name", "alpha"},
        {"one without a value", "empty", ""},
        {"none of that name", "missing", ""},
        {"names compare byte for byte", "Name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(doc->subValue(c.name), c.value);
    }
    EXPECT_EQ(Tag().subValue("name"), "");
}
