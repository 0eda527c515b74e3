// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace vt36::numbers {

QLocale strict(QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

namespace {
std::optional<double> finite(bool ok, double value) {
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// ASCII sign, digits and the regional separator, rewritten into C form; empty when the
// text holds anything else (a '.' in a ',' locale among them).
QString asciiForm(const QString& text, const QString& decimalPoint) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (text.mid(i, decimalPoint.size()) == decimalPoint) {
            out += u'.';
            i += decimalPoint.size() - 1;
        } else if (c >= u'0' && c <= u'9') {
            out += c;
        } else if (c == u'+' || c == u'-') {
            out += c;
        } else if (c == QChar(0x2212)) { // MINUS SIGN
            out += u'-';
        } else {
            return {};
        }
    }
    return out;
}
// A sign, digits and at most one decimal separator, with at least one digit: what a user types for a
// value. "1e3", "0x10", "inf" and the like are refused; a slip for 13 must not become 1000.
bool plainDecimal(const QString& text, const QLocale& locale) {
    QStringView rest(text);
    for (const QString& sign : {locale.negativeSign(), locale.positiveSign(), QStringLiteral("-"),
                                QStringLiteral("+"), QString(QChar(0x2212))}) {
        if (!sign.isEmpty() && rest.startsWith(sign)) {
            rest = rest.mid(sign.size());
            break;
        }
    }
    const QString point = locale.decimalPoint();
    bool digit = false;
    bool separator = false;
    for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest.mid(i).startsWith(point)) {
            if (separator)
                return false;
            separator = true;
            i += point.size() - 1;
        } else if (rest.at(i).isDigit()) {
            digit = true;
        } else {
            return false;
        }
    }
    return digit;
}
} // namespace

QString normalized(const QString& text) {
    return text.normalized(QString::NormalizationForm_KC);
}

std::optional<double> parse(const QString& raw, const QLocale& locale) {
    const QString text = normalized(raw).trimmed();
    if (text.isEmpty() || text.size() > kMaxNumberTextLength)
        return std::nullopt;

    const QLocale loc = strict(locale);
    if (!plainDecimal(text, loc))
        return std::nullopt;
    bool ok = false;
    const double value = loc.toDouble(text, &ok);
    if (ok)
        return finite(ok, value);

    const QString ascii = asciiForm(text, loc.decimalPoint());
    if (ascii.isEmpty())
        return std::nullopt;
    const double cValue = strict(QLocale::c()).toDouble(ascii, &ok);
    return finite(ok, cValue);
}

std::optional<long long> roundHalfEven(double value, int shift) {
    if (!std::isfinite(value) || std::fabs(value) > 1e15 || shift < 0 || shift > 3)
        return std::nullopt;

    // Shortest round-trip form, "d.ddde±x": the digits the user typed, free of binary noise.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    if (res.ec != std::errc())
        return std::nullopt;
    const std::string form(buf, res.ptr);

    bool negative = false;
    std::string digits;
    std::size_t i = 0;
    if (form[i] == '-') {
        negative = true;
        ++i;
    }
    for (; i < form.size() && form[i] != 'e'; ++i)
        if (form[i] != '.')
            digits += form[i];
    const int exponent = std::stoi(form.substr(i + 1)) + shift;

    // digits[0] stands at 10^exponent: the first exponent + 1 digits make the whole part.
    const int wholeDigits = exponent + 1;
    long long whole = 0;
    for (int k = 0; k < wholeDigits; ++k)
        whole = whole * 10 + (k < static_cast<int>(digits.size()) ? digits[k] - '0' : 0);

    int firstFraction = 0;
    bool restNonZero = false;
    for (int k = std::max(wholeDigits, 0); k < static_cast<int>(digits.size()); ++k) {
        const int d = digits[k] - '0';
        if (k == wholeDigits)
            firstFraction = d;
        else if (d != 0)
            restNonZero = true;
    }
    // Below 0.1 every fraction digit lies past the first, which is 0.
    if (wholeDigits < 0)
        firstFraction = 0;

    const bool up = firstFraction > 5 || (firstFraction == 5 && (restNonZero || (whole % 2) != 0));
    if (up)
        ++whole;
    return negative ? -whole : whole;
}

QString numberText(double value, const QLocale& locale) {
    if (value == 0)
        value = 0; // no "-0"
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.7g", value);
    if (std::strchr(buf, 'e')) {
        // Never an exponent: parse() reads only plain decimals. Seven significant digits in
        // fixed form, then without trailing zeros.
        const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const int decimals = std::clamp(6 - magnitude, 0, 400);
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        std::string fixed(buf);
        if (fixed.find('.') != std::string::npos) {
            while (fixed.back() == '0')
                fixed.pop_back();
            if (fixed.back() == '.')
                fixed.pop_back();
        }
        std::snprintf(buf, sizeof buf, "%s", fixed.c_str());
    }
    QString text = QString::fromLatin1(buf);
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        text.replace(u'.', point);
    return text;
}

} // namespace vt36::numbers
