// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/harness/harness.h"

#include "device/numbers.h"

#include <cmath>

namespace vt36::fuzzing {

std::string numbersOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return {};
    static const QLocale kLocales[] = {QLocale::c(), QLocale(QStringLiteral("de_DE")),
                                       QLocale(QStringLiteral("fr_FR")), QLocale(QStringLiteral("ar_EG")),
                                       QLocale(QStringLiteral("zh_CN"))};
    const QLocale& locale = kLocales[data[0] % std::size(kLocales)];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const auto value = numbers::parse(text, locale);
    if (!value)
        return {};
    if (!std::isfinite(*value))
        return "parse gave a number that is not finite";

    // Rounding to whole tenths and units: within half a step of the exact product.
    for (int shift : {0, 1}) {
        const auto whole = numbers::roundHalfEven(*value, shift);
        const double scaled = *value * std::pow(10.0, shift);
        if (std::fabs(scaled) <= 1e14 && !whole)
            return "a number in range was not rounded";
        if (whole && std::fabs(double(*whole) - scaled) > 0.5 + 1e-9 * std::fabs(scaled))
            return "rounded " + std::to_string(scaled) + " to " + std::to_string(*whole);
    }

    // What the tool writes it reads back, to its 7 significant digits.
    const QString shown = numbers::numberText(*value, locale);
    const auto again = numbers::parse(shown, locale);
    // Rounded to 7 digits, a number typed at the length bound may gain a digit and pass it.
    if (!again && shown.size() > numbers::kMaxNumberTextLength)
        return {};
    if (!again)
        return "the text written for a number does not read back: " + shown.toStdString();
    if (std::fabs(*again - *value) > 5e-7 * std::fabs(*value) + 1e-300)
        return "the text written for a number reads back as another: " + shown.toStdString();
    return {};
}

} // namespace vt36::fuzzing
