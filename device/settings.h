// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module's settings as one table: one row per setting, with its stable key, where the window
// shows it, its register(s), how its value is written and read, and the window's buttons. The
// window's read and set rows, the command line, the simulated module and the README's list of
// refusals all come from this table; adding a setting is one row in device/settingstable.h plus
// its controls in the window's control table (ui/controls.cpp).
#include "device/settingrow.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vt36 {

// Table order is the window's order: page by page, group by group, the hidden groups last.
// (Not settings(): the window's stored settings are namespace vt36::settings.)
std::span<const Setting> allSettings();
// The row of key, or nullptr when there is none.
const Setting* findSetting(std::string_view key);
// The row whose register range holds reg, or nullptr.
const Setting* settingForRegister(std::uint16_t reg);

struct ParsedValue {
    std::vector<std::uint16_t> words;
    std::string error; // English; names the setting and the rule broken
    bool ok() const { return error.empty(); }
};

// A value word to the register word(s) to write, by the window's rules: numbers in C notation
// ("25.5", "-20"), multiplied for tenths and rounded half to even as the window's set buttons do,
// within the row's range; a list word (case ignored) or the window's caption of the entry; "on" /
// "off"; the clock as ISO 8601 local time "2026-12-31T10:00:00" (years 2000-2099; the weekday is
// worked out). A Guard row takes an empty text. A read-only row is refused.
ParsedValue parseValue(const Setting& s, std::string_view text);

// The register word(s) as read to the value word: "25.5", "9600", "on", "error",
// "2026-12-31T10:00:00". A Guard row gives "" for its guard value. Nothing when a word is one the
// setting cannot hold (a list code it has not, invalid BCD, the wrong number of words).
std::optional<std::string> formatValue(const Setting& s, std::span<const std::uint16_t> words);

// The value words a row accepts, for a message or a help text: "none, odd, even", "-3276.8..3276.7",
// "on, off", "YYYY-MM-DDThh:mm:ss".
std::string valueWords(const Setting& s);

} // namespace vt36
