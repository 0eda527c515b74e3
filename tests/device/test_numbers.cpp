// SPDX-License-Identifier: GPL-3.0-or-later
// Reading typed numbers, rounding them and writing values back, in two regional formats.
#include "device/numbers.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

using namespace vt36::numbers;

namespace {

// A test name from a row's text: letters and digits kept, '.' as p, ',' as c, '-' as m, a blank
// as _, anything else by its code; an empty text is "empty".
std::string rowName(const std::string& text) {
    if (text.empty())
        return "empty";
    std::string out;
    // The unsigned type matters: std::isalnum is undefined for negative values, which UTF-8 bytes
    // from 0x80 up would be where char is signed. A character of several bytes gives one code per
    // byte, so U+2212 becomes x226x136x146.
    for (unsigned char ch : text) {
        if (std::isalnum(ch))
            out += char(ch);
        else if (ch == '.')
            out += 'p';
        else if (ch == ',')
            out += 'c';
        else if (ch == '-')
            out += 'm';
        else if (ch == '+')
            out += "plus";
        else if (ch == ' ')
            out += '_';
        else
            out += "x" + std::to_string(int(ch));
    }
    return out;
}

// The shortest text that reads back as the same double.
std::string shortest(double value) {
    char buf[64];
    // With no precision given, to_chars picks the fewest digits that round-trip. A double needs at
    // most 24 characters that way, so buf cannot run out. No terminator is written, hence the
    // length is taken from res.ptr below.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// One rounding row: value times ten to the power shift, rounded to a whole number. For example
// 2.25 with shift 1 is 22.5, halfway between 22 and 23, and goes to the even 22.
struct RoundCase {
    double value;
    int shift;
    long long expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundCase; without it a failing row is printed as raw bytes.
void PrintTo(const RoundCase& c, std::ostream* os) {
    *os << c.value << " e" << c.shift;
}

class RoundHalfEven : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundHalfEven, GivesNearestWithHalvesToEven) {
    const auto& c = GetParam();
    // The result is an optional compared with a plain integer: an empty one is simply unequal, so
    // a refusal fails the row without being dereferenced.
    EXPECT_EQ(roundHalfEven(c.value, c.shift), c.expected) << c.value << " shift " << c.shift;
}

// The halves are judged on decimal digits: 0.35 is stored slightly below and 0.45 slightly above,
// yet with shift 1 they count as 3.5 and 4.5 and both give 4. The row 3276.75 gives 32768, one
// more than a signed 16-bit value holds, so rounding applies no such limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundHalfEven,
    ::testing::Values(RoundCase{2.25, 1, 22}, RoundCase{2.75, 1, 28}, RoundCase{30, 0, 30},
                      RoundCase{22.5, 0, 22}, RoundCase{27.5, 0, 28}, RoundCase{0.5, 0, 0},
                      RoundCase{1.5, 0, 2}, RoundCase{-0.5, 0, 0}, RoundCase{-1.5, 0, -2},
                      RoundCase{-2.5, 0, -2}, RoundCase{2.5000001, 0, 3}, RoundCase{2.4999999, 0, 2},
                      // Binary forms of these lie just off the half; the typed digits do not.
                      RoundCase{0.35, 1, 4}, RoundCase{1.15, 1, 12}, RoundCase{0.45, 1, 4},
                      RoundCase{-0.35, 1, -4}, RoundCase{25.5, 1, 255}, RoundCase{-3276.85, 1, -32768},
                      RoundCase{3276.75, 1, 32768}, RoundCase{0.04, 1, 0}, RoundCase{0.06, 1, 1},
                      RoundCase{0.004, 0, 0}, RoundCase{0, 0, 0}, RoundCase{-0.0, 1, 0},
                      RoundCase{1e6, 1, 10000000}, RoundCase{65535.4, 0, 65535}, RoundCase{254.5, 0, 254},
                      RoundCase{255.5, 0, 256}),
    [](const auto& row) {
        // GoogleTest wants unique names of letters, digits and underscores. 1e6 with shift 1
        // becomes 1eplus06_e1. The shift does not pass through rowName, so a negative one would
        // put a forbidden minus in the name.
        return rowName(shortest(row.param.value)) + "_e" + std::to_string(row.param.shift);
    });

TEST(RoundHalfEvenLimits, RefusesWhatIsNoNumberOrTooLarge) {
    EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(roundHalfEven(std::numeric_limits<double>::infinity()), std::nullopt);
    // A finite value is refused too when the scaled result, here 1e301, is far beyond long long.
    EXPECT_EQ(roundHalfEven(1e300, 1), std::nullopt);
}

struct ParseCase {
    const char* locale;
    const char* text;
    // Empty means the text must be refused; a refusal is never expressed as zero.
    std::optional<double> expected;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.locale << " \"" << c.text << '"';
}

class ParseNumber : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseNumber, ReadsRegionalFormatOnly) {
    const auto& c = GetParam();
    const QLocale locale(QString::fromLatin1(c.locale));
    // The texts are decoded as UTF-8 because some rows hold full-width characters or the U+2212
    // minus. Two empty optionals compare equal, which is how the refusal rows pass.
    EXPECT_EQ(parse(QString::fromUtf8(c.text), locale), c.expected) << c.locale << " '" << c.text << "'";
}

constexpr auto kNone = std::nullopt;

// Group separators are refused, not skipped: in de_DE, 1.000 could otherwise turn into 1000, or
// 2.25 into 225. Blanks are accepted around a number but not inside it. The 33 ones would still be
// finite as a double, so range is no ground for refusing them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumber,
    ::testing::Values(
        ParseCase{"C", "25.5", 25.5}, ParseCase{"C", " -10 ", -10.0}, ParseCase{"C", "+4", 4.0},
        ParseCase{"C", "1e3", kNone}, ParseCase{"C", "", kNone}, ParseCase{"C", "   ", kNone},
        ParseCase{"C", "abc", kNone}, ParseCase{"C", "12abc", kNone}, ParseCase{"C", "NaN", kNone},
        ParseCase{"C", "nan", kNone}, ParseCase{"C", "inf", kNone}, ParseCase{"C", "-inf", kNone},
        ParseCase{"C", "1e999", kNone}, ParseCase{"C", "2,5", kNone}, ParseCase{"C", "1,000", kNone},
        ParseCase{"C", "0x10", kNone}, ParseCase{"C", "1 000", kNone}, ParseCase{"C", "1E3", kNone},
        ParseCase{"C", "25e-1", kNone}, ParseCase{"C", "0X1F", kNone}, ParseCase{"C", "1.2.3", kNone},
        ParseCase{"C", "--5", kNone}, ParseCase{"C", "+-5", kNone}, ParseCase{"C", "-", kNone},
        ParseCase{"C", ".", kNone}, ParseCase{"C", ".5", 0.5}, ParseCase{"C", "5.", 5.0},
        ParseCase{"C", "１ｅ３", kNone}, ParseCase{"de_DE", "1e3", kNone}, ParseCase{"de_DE", "2,5e1", kNone},
        ParseCase{"C", "111111111111111111111111111111111", kNone}, // 33 characters
        ParseCase{"C", "−5", -5.0},                                 // U+2212 minus
        ParseCase{"de_DE", "2,25", 2.25}, ParseCase{"de_DE", "2.25", kNone},
        ParseCase{"de_DE", "1.000", kNone}, ParseCase{"de_DE", "-0,5", -0.5},
        ParseCase{"de_DE", "NaN", kNone}, ParseCase{"en_US", "1,000", kNone}, ParseCase{"en_US", "2.5", 2.5}),
    [](const auto& row) { return rowName(row.param.locale) + "_" + rowName(row.param.text); });

TEST(ParseNumberRoundTrip, ReadsBackWhatNumberTextWrites) {
    // These locales differ in more than the decimal separator: Swedish, for one, writes its minus
    // as U+2212.
    for (const char* name : {"C", "de_DE", "sv_SE", "ar_EG", "fr_FR"}) {
        const QLocale locale{QString::fromLatin1(name)};
        // Very large and very small ones too: what is written has no exponent to refuse.
        for (double v : {-204.8, 25.3, -0.5, 3276.7, 0.0, 32767.0, 12345678.0, 0.00001234, -1e20}) {
            const QString text = numberText(v, locale);
            const auto back = parse(text, locale);
            // ASSERT, not EXPECT, because the next line dereferences the optional; a failure here
            // ends the whole test, leaving later values and locales untried.
            ASSERT_TRUE(back.has_value()) << name << " " << text.toStdString();
            // The tolerance is absolute. At 0.00001234 it still catches a text cut to 0.000012,
            // which is off by 3.4e-7; at -1e20 neighbouring doubles lie thousands apart, so only
            // the exact value passes.
            EXPECT_NEAR(*back, v, 1e-9) << name << " " << text.toStdString();
        }
    }
}

struct TextCase {
    // The rows widen a float to double, so 253 / 10.0f arrives as about 25.2999992 and must still
    // be written as 25.3.
    double value;
    const char* c;
    const char* de;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.c;
}

class NumberText : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberText, ShortestWithRegionalSeparator) {
    const auto& t = GetParam();
    // Converting to std::string makes this a comparison of contents, not of pointers. The row for
    // negative zero expects no sign.
    EXPECT_EQ(numberText(t.value, QLocale::c()).toStdString(), t.c);
    EXPECT_EQ(numberText(t.value, QLocale(QStringLiteral("de_DE"))).toStdString(), t.de);
}

// Values as the decoders form them: a single-precision tenth, or a whole number.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    ::testing::Values(TextCase{253 / 10.0f, "25.3", "25,3"}, TextCase{250 / 10.0f, "25", "25"},
                      TextCase{-5 / 10.0f, "-0.5", "-0,5"}, TextCase{1 / 10.0f, "0.1", "0,1"},
                      TextCase{0.0f, "0", "0"}, TextCase{-0.0f, "0", "0"},
                      TextCase{-2048 / 10.0f, "-204.8", "-204,8"},
                      TextCase{32767 / 10.0f, "3276.7", "3276,7"},
                      TextCase{-32768 / 10.0f, "-3276.8", "-3276,8"}, TextCase{-32768.0f, "-32768", "-32768"},
                      TextCase{12345.0f, "12345", "12345"}, TextCase{1234.567f, "1234.567", "1234,567"},
                      TextCase{1.2345678f, "1.234568", "1,234568"}),
    [](const auto& row) { return rowName(shortest(double(row.param.value))); });

} // namespace
