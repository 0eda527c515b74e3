// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/settingsdoc.h"

#include "device/settings.h"
#include "device/settingstable.h"

#include <cstdio>

namespace vt36 {

namespace {

// Adds what valueWords leaves out: it gives an empty text for a Guard row and only the number
// range for a TenthsOrError row, whose reads can also give "error".
std::string wordsText(const Setting& s) {
    if (s.type == ValueType::Guard)
        return "none (an action)";
    if (s.type == ValueType::TenthsOrError)
        return vt36::valueWords(s) + ", error";
    return vt36::valueWords(s);
}

std::string takesText(const Setting& s) {
    if (!s.writable())
        return "read-only";
    switch (s.type) {
    case ValueType::Tenths:
    case ValueType::TenthsOrError:
    case ValueType::Signed:
    case ValueType::Unsigned: {
        const bool whole = s.type == ValueType::Unsigned;
        // The limits are in register units, so a full 16-bit range reads "any" and a narrower one
        // is spelled out: the station address gives "1..247", a tenths row over the full range
        // "any (signed tenths)".
        const bool everything = whole ? s.min == 0 && s.max == 65535 : s.min == -32768 && s.max == 32767;
        const std::string form = whole ? "" : s.type == ValueType::Signed ? " (signed)" : " (signed tenths)";
        return (everything ? std::string("any") : std::to_string(s.min) + ".." + std::to_string(s.max)) +
               form;
    }
    case ValueType::List:
    case ValueType::SensorCode: {
        std::string text, refused;
        for (const auto& e : s.entries) {
            char code[8];
            std::snprintf(code, sizeof code, s.type == ValueType::SensorCode ? "0x%02X" : "%u", e.code);
            // Picks the list this code joins; each gets a comma only once it has an entry. The
            // baud rate thus ends in "; not 8".
            std::string& to = e.refusal ? refused : text;
            to += (to.empty() ? "" : ", ") + std::string(code);
        }
        return refused.empty() ? text : text + "; not " + refused;
    }
    case ValueType::OnOff:
        return "0 (off), 1 (on)";
    case ValueType::Guard:
        return "its guard value only";
    case ValueType::Clock: {
        std::string text = "packed BCD:";
        for (const auto& f : vt36::kClockFields) {
            char part[40];
            std::snprintf(part, sizeof part, " %s %d-%d,", f.name, f.min, f.max);
            text += part;
        }
        // Every field leaves a comma behind it, so the last one becomes the semicolon before the
        // closing rule on days.
        text.back() = ';';
        return text + " a day the month has";
    }
    }
    return {};
}

} // namespace

std::string registerListMarkdown() {
    std::string out = "| Setting | Register | Value words | The module takes |\n|---|---|---|---|\n";
    for (const Setting& s : allSettings()) {
        char reg[32];
        // The last register is inclusive, hence the minus 1: the clock, 7 registers from 0x003C,
        // reads "0x003C-0x0042".
        if (s.count > 1)
            std::snprintf(reg, sizeof reg, "0x%04X-0x%04X", s.reg, s.reg + s.count - 1);
        else
            std::snprintf(reg, sizeof reg, "0x%04X", s.reg);
        out +=
            "| `" + std::string(s.key) + "` | " + reg + " | " + wordsText(s) + " | " + takesText(s) + " |\n";
    }
    return out;
}

} // namespace vt36
