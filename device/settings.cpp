// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/settings.h"

#include "device/numbers.h"
#include "device/settingstable.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>

namespace vt36 {

namespace {

using VT = ValueType;

// Only narrows the view, so the result points into the caller's text and lives no longer than it.
// The cast to unsigned char is needed because std::isspace is undefined for negative values, which
// the bytes of non-ASCII text can be where char is signed.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Folds case byte by byte, which suits the ASCII value words. The size test comes first because
// std::equal reads as many bytes of b as a has.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string text(double value) {
    return numbers::numberText(value, QLocale::c()).toStdString();
}

// A register value as its value word: tenths divided as the window divides them (single precision).
std::string numberWord(const Setting& s, std::int32_t value) {
    if (s.type == VT::Tenths || s.type == VT::TenthsOrError)
        return text(static_cast<float>(value) / 10.0f);
    return std::to_string(value);
}

std::string rangeText(const Setting& s) {
    return numberWord(s, s.min) + ".." + numberWord(s, s.max);
}

// 'text', built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + std::string.
std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out.append(text);
    out += '\'';
    return out;
}

// The words stay empty and the error is never empty, since it starts with the row's key; ok()
// tells failure from success by the error alone.
ParsedValue fail(const Setting& s, std::string message) {
    return {{}, std::string(s.key) + ": " + message};
}

ParsedValue parseNumber(const Setting& s, std::string_view word) {
    if (word.empty())
        return fail(s, "a number is needed (" + rangeText(s) + ")");
    const auto value =
        numbers::parse(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())), QLocale::c());
    if (!value)
        return fail(s, quoted(word) + " is not a number");
    // The row's range and the register are in tenths, so a Tenths value is scaled by ten while
    // rounding: "25.5" becomes 255.
    const int shift = s.type == VT::Tenths ? 1 : 0;
    const auto whole = numbers::roundHalfEven(*value, shift);
    // The limits are compared in register units, before the narrowing below, so a number too large
    // for 16 bits is refused instead of wrapping. The message shows the limits as the user would
    // type them.
    if (!whole || *whole < s.min || *whole > s.max)
        return fail(s, std::string(word) + " is outside " + rangeText(s));
    // Keeps the low 16 bits, so a negative number goes out in two's complement: "-20" on a Tenths
    // row is -200, sent as 0xFF38.
    return {{static_cast<std::uint16_t>(static_cast<std::int32_t>(*whole) & 0xFFFF)}, {}};
}

ParsedValue parseEntry(const Setting& s, std::string_view word) {
    for (const ListEntry& e : s.entries) {
        // The word matches in either case, the caption only exactly. For the stop bits, "1" and
        // the caption "1.0" both give code 0.
        if (!sameWord(word, e.word) && word != e.caption)
            continue;
        // A refused entry is still recognised, so "43000" gets its own reason rather than being
        // called unknown.
        if (e.refusal)
            return fail(s, std::string(e.word) + " is refused: " + e.refusal);
        return {{e.code}, {}};
    }
    if (word.empty())
        return fail(s, "a value is needed (" + valueWords(s) + ")");
    return fail(s, quoted(word) + " is not one of " + valueWords(s));
}

// Checks nothing itself: t must hold n decimal digits from position at, which parseClock's pattern
// test ensures.
int digits(std::string_view t, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i)
        v = v * 10 + (t[i] - '0');
    return v;
}

// The month must be 1 to 12, as it indexes the table; both callers check it first.
int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Holds two decimal digits only, so v must be 0 to 99: 59 becomes 0x59. This is why the year is
// passed as its remainder by 100.
std::uint16_t toBcd(int v) {
    return static_cast<std::uint16_t>((v / 10) << 4 | (v % 10));
}

// Refuses a high byte that is not zero and a nibble above 9: 0x59 gives 59, 0x5A gives nothing.
std::optional<int> fromBcd(std::uint16_t w) {
    if (w > 0xFF || (w & 0x0F) > 9 || (w >> 4) > 9)
        return std::nullopt;
    return (w >> 4) * 10 + (w & 0x0F);
}

ParsedValue parseClock(const Setting& s, std::string_view t) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
    // The length is tested first so that the loop never reads past the end of a short text. A
    // longer text passes here, so that a trailing zone can get its own message below.
    bool shaped = t.size() >= kPattern.size();
    for (std::size_t i = 0; shaped && i < kPattern.size(); ++i)
        shaped =
            kPattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(t[i])) != 0 : t[i] == kPattern[i];
    if (!shaped)
        return fail(s, quoted(t) + " is not a local date and time YYYY-MM-DDThh:mm:ss");
    if (t.size() > kPattern.size()) {
        const char next = t[kPattern.size()];
        if (next == 'Z' || next == 'z' || next == '+' || next == '-')
            return fail(s, quoted(t) + " has a zone; the module keeps local time, give it without one");
        return fail(s, quoted(t) + " is not a local date and time YYYY-MM-DDThh:mm:ss");
    }
    const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (year < kFirstClockYear || year > kFirstClockYear + 99)
        return fail(s, std::to_string(year) + " is outside the module's years 2000..2099");
    // The order matters: daysIn runs only once the month is known to be in range. 2028-02-29
    // passes, 2026-02-29 does not.
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return fail(s, std::string(t.substr(0, 10)) + " is not a day of the calendar");
    if (hour > 23 || minute > 59 || second > 59)
        return fail(s, std::string(t.substr(11, 8)) + " is not a time of day");

    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // The date must be a real one by now, as the checks above ensure. For 2026-12-31, a Thursday,
    // this gives 4; a Sunday gives 7, not 0, matching the weekday range 1 to 7.
    const int weekday = static_cast<int>(std::chrono::weekday{sys_days{date}}.iso_encoding()); // Monday = 1
    // Field order in the registers: year, month, day, hour, minute, weekday, second.
    return {{toBcd(year % 100), toBcd(month), toBcd(day), toBcd(hour), toBcd(minute), toBcd(weekday),
             toBcd(second)},
            {}};
}

// Reads seven words without checking the length; formatValue has already compared it with the
// row's count.
std::optional<std::string> formatClock(std::span<const std::uint16_t> words) {
    std::array<int, 7> f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        const auto v = fromBcd(words[i]);
        // The weekday must be within 1 to 7 as well, but it is neither compared with the date nor
        // shown in the result.
        if (!v || *v < kClockFields[i].min || *v > kClockFields[i].max)
            return std::nullopt;
        f[i] = *v;
    }
    const int year = kFirstClockYear + f[0];
    // The field range lets day 31 through for every month, so the month's real length is checked
    // here: 31 April gives nothing.
    if (f[2] > daysIn(year, f[1]))
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, f[1], f[2], f[3], f[4], f[6]);
    return std::string(buf);
}

} // namespace

std::span<const Setting> allSettings() {
    return kSettingsTable;
}

const Setting* findSetting(std::string_view key) {
    for (const Setting& s : kSettingsTable)
        if (key == s.key)
            return &s;
    return nullptr;
}

const Setting* settingForRegister(std::uint16_t reg) {
    // The end of the range is exclusive, and the sum is worked out as int, so it cannot wrap at 16
    // bits. The clock starts at 0x003C and spans 7, so 0x0042 still finds it and 0x0043 does not.
    for (const Setting& s : kSettingsTable)
        if (reg >= s.reg && reg < s.reg + s.count)
            return &s;
    return nullptr;
}

std::string valueWords(const Setting& s) {
    switch (s.type) {
    case VT::Tenths:
    case VT::TenthsOrError:
    case VT::Signed:
    case VT::Unsigned:
        return rangeText(s);
    case VT::OnOff:
        return "on, off";
    case VT::Clock:
        return "YYYY-MM-DDThh:mm:ss";
    case VT::Guard:
        return "";
    case VT::List:
    case VT::SensorCode: {
        std::string out;
        for (const ListEntry& e : s.entries) {
            // Left out so that help and error texts never suggest a word that parseEntry would
            // refuse.
            if (e.refusal)
                continue;
            if (!out.empty())
                out += ", ";
            out += e.word;
        }
        return out;
    }
    }
    return {};
}

ParsedValue parseValue(const Setting& s, std::string_view raw) {
    if (!s.writable())
        return fail(s, "read-only, it cannot be written");
    const std::string_view word = trimmed(raw);
    switch (s.type) {
    case VT::Tenths:
    case VT::TenthsOrError:
    case VT::Signed:
    case VT::Unsigned:
        return parseNumber(s, word);
    case VT::List:
    case VT::SensorCode:
        return parseEntry(s, word);
    case VT::OnOff:
        if (sameWord(word, "on"))
            return {{1}, {}};
        if (sameWord(word, "off"))
            return {{0}, {}};
        return fail(s, quoted(word) + " is not on or off");
    case VT::Clock:
        return parseClock(s, word);
    case VT::Guard:
        // The text is already trimmed, so blanks alone count as no value.
        if (!word.empty())
            return fail(s, "is an action and takes no value, not " + quoted(word));
        return {{s.guard}, {}};
    }
    return fail(s, "has no value rule");
}

std::optional<std::string> formatValue(const Setting& s, std::span<const std::uint16_t> words) {
    // Keeps words[0] and formatClock's seven reads within the span.
    if (words.size() != s.count)
        return std::nullopt;
    const std::uint16_t w = words[0];
    switch (s.type) {
    case VT::TenthsOrError:
        // Must come before the scaling, which would show the error value as the temperature
        // "-204.8". The cast makes 0xF800 compare as -2048.
        if (static_cast<std::int16_t>(w) == kSensorError)
            return "error";
        [[fallthrough]];
    case VT::Tenths:
    case VT::Signed:
        return numberWord(s, static_cast<std::int16_t>(w));
    case VT::Unsigned:
        return std::to_string(w);
    case VT::List:
    case VT::SensorCode:
        // Refusals are ignored when reading: code 8 of the baud rate still gives "43000", though
        // it cannot be written.
        for (const ListEntry& e : s.entries)
            if (e.code == w)
                return e.word;
        return std::nullopt;
    case VT::OnOff:
        if (w > 1)
            return std::nullopt;
        return w ? "on" : "off";
    case VT::Clock:
        return formatClock(words);
    case VT::Guard:
        if (w != s.guard)
            return std::nullopt;
        // An empty text is a success here, so callers must test the optional and not the text.
        return "";
    }
    return std::nullopt;
}

} // namespace vt36
