// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Numbers as the user types and reads them: the regional decimal separator, no group separators,
// and every conversion to a whole number rounding an exact half to the even neighbour.
#include <QLocale>
#include <QString>

#include <optional>

namespace vt36::numbers {

// Longest text read as a number; anything longer is refused outright.
inline constexpr int kMaxNumberTextLength = 32;

// The locale with group separators left out of output and refused in input.
QLocale strict(QLocale locale);

// Text as an input method in full-width mode may type it, in its plain form: full-width digits,
// signs and points and ideographic blanks become their ASCII forms (compatibility normalisation).
QString normalized(const QString& text);

// A finite number from text in the given locale, read after normalized(). Leading and trailing blanks are
// ignored. Only a plain decimal is read: a sign, digits and one decimal separator. Exponents, hex,
// group separators, the other decimal separator, NaN, infinities, overflow and over-long text are
// refused. ASCII digits with the regional decimal separator are accepted in every locale, so the text that
// numberText() writes always reads back.
std::optional<double> parse(const QString& text, const QLocale& locale);

// value * 10^shift rounded to the nearest whole number, an exact half to the even neighbour. The
// product is formed on the shortest decimal form of value, so "2.25" * 10 is exactly 22.5 (gives 22)
// whatever binary rounding would make of it. Nothing when value is not finite or too large.
std::optional<long long> roundHalfEven(double value, int shift = 0);

// Shortest text with at most 7 significant digits, "-" before negatives, no trailing zeros or
// separator, ASCII digits and the regional decimal separator; never an exponent.
QString numberText(double value, const QLocale& locale);

} // namespace vt36::numbers
