// SPDX-License-Identifier: GPL-3.0-or-later
// The settings table: keys and registers as the command line and backups know them, value words to
// register words and back, the refusals, and the table against the window's control table.
#include "device/settings.h"

#include "device/guards.h"
#include "device/settingstable.h"
#include "ui/controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using vt36::Access;
using vt36::allSettings;
using vt36::findSetting;
using vt36::formatValue;
using vt36::parseValue;
using vt36::Setting;
using vt36::ValueType;

namespace {

// Looks a key up for a test. A missing key records a non-fatal failure and yields an empty static
// row, so callers can go on reading fields without a null check. The fallback is static because
// the returned reference must outlive the call.
const Setting& row(const char* key) {
    const Setting* s = findSetting(key);
    if (!s)
        ADD_FAILURE() << "no setting " << key;
    static const Setting kNone{};
    return s ? *s : kNone;
}

// Gives the words as four upper-case hex digits with one space between them, so {0x24, 0x5}
// becomes "0024 0005" and an empty list becomes "". Comparing these strings makes a failed test
// print readable registers. The buffer needs six bytes at most: space, four digits and the
// terminator.
std::string hex(const std::vector<std::uint16_t>& words) {
    std::string out;
    for (std::uint16_t w : words) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", w);
        out += buf;
    }
    return out;
}

// The stable keys and their registers, typed from the module's register list.
struct KeyRow {
    const char* key;
    // First register of the setting. With a count above 1 the following registers belong to it
    // too, so the clock runs from 0x003C to 0x0042.
    std::uint16_t reg;
    std::uint16_t count;
};

const KeyRow kKeys[] = {
    {"temperature", 0x0000, 1},
    {"humidity", 0x0001, 1},
    {"sensor_type", 0x0007, 1},
    {"autosend_protocol", 0x000C, 1},
    {"autosend", 0x000E, 1},
    {"station_address", 0x001E, 1},
    {"baud_rate", 0x001F, 1},
    {"hardware_id", 0x0021, 1},
    {"stop_bits", 0x0022, 1},
    {"parity", 0x0023, 1},
    {"restart", 0x0025, 1},
    {"relay_on_time", 0x0031, 1},
    {"relay_off_time", 0x0032, 1},
    {"relay_mode", 0x0033, 1},
    {"relay_temp_high", 0x0035, 1},
    {"relay_temp_low", 0x0036, 1},
    {"clock", 0x003C, 7},
    {"resistance", 0x0050, 1},
    {"update_time", 0x005A, 1},
    {"temp_correction", 0x0097, 1},
    {"hum_correction", 0x0098, 1},
    {"alarm_temp_high", 0x009B, 1},
    {"alarm_temp_low", 0x009C, 1},
    {"alarm_hum_high", 0x009D, 1},
    {"alarm_hum_low", 0x009E, 1},
    {"alarm_temp_enable", 0x009F, 1},
    {"alarm_hum_enable", 0x00A0, 1},
    {"relay_temp_enable", 0x00A3, 1},
    {"relay_hum_enable", 0x00A4, 1},
    {"relay_hum_high", 0x00A5, 1},
    {"relay_hum_low", 0x00A6, 1},
    {"relay_temp_hyst_high", 0x00A7, 1},
    {"relay_temp_hyst_low", 0x00A8, 1},
    {"relay_hum_hyst_high", 0x00A9, 1},
    {"relay_hum_hyst_low", 0x00AA, 1},
    {"relay_test_t", 0x00BE, 1},
    {"relay_test_h", 0x00BF, 1},
    {"reset", 0x0109, 1},
};

// Checks the fixed list against the table in one direction: each listed key must exist with its
// register and count, while a table row that the list lacks passes. Renaming a key or moving its
// register fails here, which protects the backups and command lines that use it.
TEST(SettingsTable, StableKeysKeepTheirRegisters) {
    std::set<std::string> expected;
    for (const KeyRow& k : kKeys) {
        expected.insert(k.key);
        const Setting& s = row(k.key);
        EXPECT_EQ(s.reg, k.reg) << k.key;
        EXPECT_EQ(s.count, k.count) << k.key;
    }
    // The keys given out stay; a new setting adds its own key beside them.
    std::set<std::string> keys;
    // insert() reports false in second when the key was already there, so two rows with one key
    // are caught here. findSetting alone could not show this, as it returns a single row.
    for (const Setting& s : allSettings())
        EXPECT_TRUE(keys.insert(s.key).second) << "twice: " << s.key;
    for (const std::string& key : expected)
        EXPECT_TRUE(keys.count(key)) << "stable key gone: " << key;
    // Keys are matched with their case, so "Temperature" does not find "temperature", and an empty
    // key finds no row.
    EXPECT_EQ(findSetting("Temperature"), nullptr);
    EXPECT_EQ(findSetting(""), nullptr);
    // A register in the middle of a setting leads to its row: 0x0040 lies inside the clock's
    // 0x003C..0x0042. Register 0x0002 belongs to no row and gives null.
    EXPECT_EQ(vt36::settingForRegister(0x0040), findSetting("clock"));
    EXPECT_EQ(vt36::settingForRegister(0x0002), nullptr);
}

TEST(SettingsTable, WhatIsBackedUpAndWhatNever) {
    // Measurements, the hardware number, the clock and the actions are never written back.
    const std::set<std::string> never{"temperature", "humidity", "hardware_id",  "resistance",  "clock",
                                      "restart",     "reset",    "relay_test_t", "relay_test_h"};
    // The comparison works both ways. A key in the set must not be restorable and a key outside it
    // must be, so a new setting that is not to be restored has to be added to the set as well.
    for (const Setting& s : allSettings())
        EXPECT_EQ(s.restorable(), !never.count(s.key)) << s.key;
    // Being restorable is a separate matter from access. The clock and the two relay tests are in
    // the set above but not in these lists, because they can be written on request.
    for (const char* key : {"temperature", "humidity", "hardware_id", "resistance"})
        EXPECT_EQ(row(key).access, Access::ReadOnly) << key;
    for (const char* key : {"restart", "reset"})
        EXPECT_EQ(row(key).access, Access::WriteOnly) << key;
    // The reset row carries its own request code and confirmation text, and both actions carry the
    // guard word from guards.h. The parse cases below expect that word when the action is given no
    // value.
    EXPECT_EQ(row("reset").writeRequestCode, 4);
    EXPECT_STREQ(row("reset").confirmation, "复位成功");
    EXPECT_EQ(row("reset").guard, vt36::kResetGuardValue);
    EXPECT_EQ(row("restart").guard, vt36::kRestartGuardValue);
}

// One command-line value with its expected outcome. Accepted cases give words and leave error
// empty; refused cases have null words and a fragment of the message. That fragment must not be
// null, since it is passed to std::string::find.
struct ParseCase {
    const char* key;
    const char* text;
    const char* words; // hex, or nullptr when refused
    const char* error; // part of the refusal
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be shown as the raw bytes of the struct rather than
// as key=text.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.key << "=" << c.text;
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

// Runs each case through parseValue. An accepted text must give exactly the expected words. A
// refused one must give no words at all, so that a caller cannot send half a result, together with
// a message that names the setting.
TEST_P(Parse, GivesWordsOrRefuses) {
    const ParseCase& c = GetParam();
    const auto parsed = parseValue(row(c.key), c.text);
    if (c.words) {
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        EXPECT_EQ(hex(parsed.words), c.words);
    } else {
        EXPECT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.words.empty());
        // rfind with start position 0 can match only at the beginning, so this requires the
        // message to start with the key and a colon. The next check looks for the fragment
        // anywhere in it.
        EXPECT_EQ(parsed.error.rfind(std::string(c.key) + ": ", 0), 0u) << parsed.error;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, Parse,
    ::testing::Values(
        // tenths: times ten, an exact half to the even neighbour, 16-bit two's complement
        ParseCase{"alarm_temp_high", "25.5", "00FF", ""}, ParseCase{"temp_correction", "-10", "FF9C", ""},
        ParseCase{"temp_correction", "2.25", "0016", ""}, ParseCase{"temp_correction", "2.75", "001C", ""},
        ParseCase{"relay_temp_high", " 3276.7 ", "7FFF", ""},
        ParseCase{"relay_temp_low", "-3276.8", "8000", ""},
        ParseCase{"relay_hum_hyst_low", "0.04", "0000", ""},
        ParseCase{"relay_temp_high", "4000", nullptr, "4000 is outside -3276.8..3276.7"},
        ParseCase{"relay_temp_high", "3276.75", nullptr, "outside"}, // rounds to 32768
        ParseCase{"relay_temp_high", "1,5", nullptr, "not a number"},
        ParseCase{"relay_temp_high", "abc", nullptr, "not a number"},
        ParseCase{"relay_temp_high", "nan", nullptr, "not a number"},
        ParseCase{"relay_temp_high", "1e400", nullptr, "not a number"},
        ParseCase{"relay_temp_high", "", nullptr, "a number is needed"},
        // signed and unsigned whole numbers
        ParseCase{"relay_on_time", "30", "001E", ""}, ParseCase{"relay_on_time", "-1", "FFFF", ""},
        ParseCase{"relay_off_time", "2.5", "0002", ""}, ParseCase{"relay_off_time", "-32768", "8000", ""},
        ParseCase{"relay_off_time", "32768", nullptr, "outside -32768..32767"},
        ParseCase{"update_time", "1000", "03E8", ""}, ParseCase{"update_time", "65535", "FFFF", ""},
        ParseCase{"update_time", "-1", nullptr, "outside 0..65535"},
        // Modbus station addresses: 0 is broadcast, 248 and above are reserved
        ParseCase{"station_address", "1", "0001", ""}, ParseCase{"station_address", "247", "00F7", ""},
        ParseCase{"station_address", "0", nullptr, "0 is outside 1..247"},
        ParseCase{"station_address", "248", nullptr, "248 is outside 1..247"},
        ParseCase{"temperature", "20", nullptr, "read-only"},
        ParseCase{"hardware_id", "1", nullptr, "read-only"}));

// Listed values are matched without regard to case, and the window's own captions are taken beside
// the command-line words: "2.0" and "2" both give stop-bits code 2. The word sent is the entry's
// code, not the number typed, so 9600 gives 5 and protocol 1 gives 0. Switches take on or off but
// not 1. Actions take blank text and give their guard word; other text is refused.
INSTANTIATE_TEST_SUITE_P(
    Words, Parse,
    ::testing::Values(
        ParseCase{"baud_rate", "9600", "0005", ""}, ParseCase{"baud_rate", "115200", "000B", ""},
        ParseCase{"baud_rate", "300", "0000", ""},
        ParseCase{"baud_rate", "43000", nullptr,
                  "43000 is refused: the window's list offers it but never sends"},
        ParseCase{"baud_rate", "9601", nullptr,
                  "'9601' is not one of 300, 600, 1200, 2400, 4800, 9600, 19200, "
                  "38400, 56000, 57600, 115200"},
        ParseCase{"stop_bits", "1", "0000", ""}, ParseCase{"stop_bits", "1.5", "0001", ""},
        ParseCase{"stop_bits", "2.0", "0002", ""}, // the window's entry reads too
        ParseCase{"stop_bits", "3", nullptr, "not one of 1, 1.5, 2"}, ParseCase{"parity", "none", "0000", ""},
        ParseCase{"parity", "EVEN", "0002", ""},
        ParseCase{"parity", "mark", nullptr, "not one of none, odd, even"},
        ParseCase{"relay_mode", "remote", "0000", ""}, ParseCase{"relay_mode", "mode2", "0002", ""},
        ParseCase{"relay_mode", "模式1", "0001", ""},
        ParseCase{"relay_mode", "", nullptr, "a value is needed"},
        ParseCase{"autosend_protocol", "1", "0000", ""}, ParseCase{"autosend_protocol", "2", "0001", ""},
        ParseCase{"autosend_protocol", "0", nullptr, "not one of 1, 2"},
        ParseCase{"sensor_type", "PT100", "0000", ""}, ParseCase{"sensor_type", "K", "0010", ""},
        ParseCase{"sensor_type", "res", "001E", ""},
        ParseCase{"sensor_type", "PT10", nullptr, "not one of PT100"},
        ParseCase{"alarm_temp_enable", "on", "0001", ""}, ParseCase{"relay_test_h", "OFF", "0000", ""},
        ParseCase{"autosend", "1", nullptr, "'1' is not on or off"}, ParseCase{"restart", "", "A55A", ""},
        ParseCase{"reset", " ", "5AA5", ""}, ParseCase{"reset", "now", nullptr, "takes no value"}));

// Each field is packed BCD in a word of its own, so 59 becomes 0x0059. The weekday is worked out
// from the date and runs from Monday as 1 to Sunday as 7, which is why 2000-01-02 gives 0007. The
// year keeps two digits, hence the limit to 2000..2099. The text must be complete and without a
// zone.
INSTANTIATE_TEST_SUITE_P(
    Clock, Parse,
    ::testing::Values(
        // Tuesday: the weekday stands between the minute and the second
        ParseCase{"clock", "2024-05-07T09:05:03", "0024 0005 0007 0009 0005 0002 0003", ""},
        ParseCase{"clock", "2026-12-31T23:59:59", "0026 0012 0031 0023 0059 0004 0059", ""},
        ParseCase{"clock", "2024-02-29T00:00:00", "0024 0002 0029 0000 0000 0004 0000", ""},
        ParseCase{"clock", "2000-01-02T00:00:00", "0000 0001 0002 0000 0000 0007 0000", ""}, // a Sunday
        ParseCase{"clock", "2026-02-29T00:00:00", nullptr, "2026-02-29 is not a day of the calendar"},
        ParseCase{"clock", "2026-13-01T00:00:00", nullptr, "not a day of the calendar"},
        ParseCase{"clock", "2026-12-31T24:00:00", nullptr, "24:00:00 is not a time of day"},
        ParseCase{"clock", "1999-12-31T23:59:59", nullptr, "1999 is outside the module's years 2000..2099"},
        ParseCase{"clock", "2100-01-01T00:00:00", nullptr, "outside the module's years"},
        ParseCase{"clock", "2026-12-31T10:00:00Z", nullptr, "has a zone"},
        ParseCase{"clock", "2026-12-31T10:00:00+08:00", nullptr, "has a zone"},
        ParseCase{"clock", "2026-12-31 10:00:00", nullptr, "YYYY-MM-DDThh:mm:ss"},
        ParseCase{"clock", "2026-12-31T10:00", nullptr, "YYYY-MM-DDThh:mm:ss"}));

// One register content with the text it should be shown as. The words are a vector so that a case
// can hold too few or too many of them.
struct FormatCase {
    const char* key;
    std::vector<std::uint16_t> words;
    const char* text; // nullptr: a word the setting cannot hold
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.key << " " << hex(c.words);
}

class Format : public ::testing::TestWithParam<FormatCase> {};

// The ASSERT stops the case before an empty optional is read. In the other branch the text is
// streamed only when the check has failed, and then it does hold a value.
TEST_P(Format, GivesTheValueWord) {
    const FormatCase& c = GetParam();
    const auto text = formatValue(row(c.key), c.words);
    if (c.text) {
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
    } else {
        EXPECT_FALSE(text.has_value()) << *text;
    }
}

// The same word can read differently by type: 0xF800 is "error" for the measured temperature but
// -204.8 for an alarm limit, as -2048 tenths. Formatting is wider than parsing, so station 300 and
// baud code 8 are shown though neither can be written. The whole word counts: 0x0105 is not taken
// as code 5. A wrong number of words gives no text.
INSTANTIATE_TEST_SUITE_P(
    Words, Format,
    ::testing::Values(
        FormatCase{"temperature", {0x00FD}, "25.3"}, FormatCase{"temperature", {0xF800}, "error"},
        FormatCase{"humidity", {0xFFFB}, "-0.5"}, FormatCase{"alarm_temp_low", {0xF800}, "-204.8"},
        FormatCase{"relay_temp_high", {0x7FFF}, "3276.7"}, FormatCase{"relay_temp_low", {0x8000}, "-3276.8"},
        FormatCase{"alarm_hum_high", {0x0384}, "90"}, FormatCase{"relay_hum_hyst_low", {0x0000}, "0"},
        FormatCase{"relay_on_time", {0xFFFB}, "-5"}, FormatCase{"hardware_id", {0xFFFF}, "65535"},
        FormatCase{"station_address", {0x012C}, "300"}, // shown as read, though never written
        FormatCase{"baud_rate", {5}, "9600"}, FormatCase{"baud_rate", {8}, "43000"},
        FormatCase{"baud_rate", {12}, nullptr}, FormatCase{"baud_rate", {0x0105}, nullptr},
        FormatCase{"stop_bits", {0}, "1"}, FormatCase{"parity", {2}, "even"},
        FormatCase{"relay_mode", {0}, "remote"}, FormatCase{"autosend_protocol", {1}, "2"},
        FormatCase{"autosend_protocol", {0x00FF}, nullptr}, FormatCase{"sensor_type", {0x1E}, "RES"},
        FormatCase{"sensor_type", {0x02}, nullptr}, FormatCase{"autosend", {1}, "on"},
        FormatCase{"alarm_hum_enable", {2}, nullptr}, FormatCase{"reset", {vt36::kResetGuardValue}, ""},
        FormatCase{"reset", {0}, nullptr}, FormatCase{"update_time", {}, nullptr},
        FormatCase{"update_time", {1, 2}, nullptr}));

// The weekday must lie in 1..7 even though it does not appear in the text. In the last case the
// year word is 0x0124, whose high byte is not zero, and it is refused rather than cut down to 24.
INSTANTIATE_TEST_SUITE_P(
    Clock, Format,
    ::testing::Values(FormatCase{"clock", {0x24, 0x05, 0x07, 0x09, 0x05, 0x02, 0x03}, "2024-05-07T09:05:03"},
                      FormatCase{"clock", {0x99, 0x12, 0x31, 0x23, 0x59, 0x04, 0x59}, "2099-12-31T23:59:59"},
                      FormatCase{"clock", {0x24, 0x05, 0x07, 0x09, 0x05, 0x02}, nullptr},       // six words
                      FormatCase{"clock", {0x24, 0x05, 0x1A, 0x09, 0x05, 0x02, 0x03}, nullptr}, // not BCD
                      FormatCase{"clock", {0x25, 0x02, 0x29, 0x09, 0x05, 0x02, 0x03}, nullptr}, // no 29th
                      FormatCase{"clock", {0x24, 0x05, 0x07, 0x24, 0x05, 0x02, 0x03}, nullptr}, // hour 24
                      FormatCase{"clock", {0x24, 0x05, 0x07, 0x09, 0x05, 0x08, 0x03}, nullptr}, // weekday 8
                      FormatCase{"clock", {0x0124, 0x05, 0x07, 0x09, 0x05, 0x02, 0x03}, nullptr}));

// Every row, at the ends of its range and at every word it takes: what is written reads back as
// the same word, and the word parses back to the same register value.
TEST(SettingsTable, EveryValueWordRoundTrips) {
    // Picks samples by value type, formats each one and parses the text back. The samples come
    // from the row itself, so a new setting is covered without a change here as long as its type
    // has a case.
    for (const Setting& s : allSettings()) {
        SCOPED_TRACE(s.key);
        std::vector<std::vector<std::uint16_t>> samples;
        switch (s.type) {
        case ValueType::Tenths:
        case ValueType::TenthsOrError:
        case ValueType::Signed:
        case ValueType::Unsigned:
            // Takes both ends and the middle of the range. For -32768..32767 the sum is -1 and the
            // middle is 0; for 1..247 it is 124. The sums fit in 32 bits, and the mask turns
            // -32768 into 0x8000.
            for (std::int32_t v : {s.min, s.max, (s.min + s.max) / 2})
                samples.push_back({static_cast<std::uint16_t>(v & 0xFFFF)});
            break;
        case ValueType::List:
        case ValueType::SensorCode:
            // Entries with a refusal are left out, because their text can be formatted but
            // parseValue turns it down, as with 43000 baud.
            for (const auto& e : s.entries)
                if (!e.refusal)
                    samples.push_back({e.code});
            break;
        case ValueType::OnOff:
            samples = {{0}, {1}};
            break;
        case ValueType::Guard:
            samples = {{s.guard}};
            break;
        case ValueType::Clock:
            // The weekday has to be the true one: the text does not carry it, so parsing works it
            // out again. 2000-01-01 was a Saturday, 6, and 2099-12-31 is a Thursday, 4.
            samples = {{0x00, 0x01, 0x01, 0x00, 0x00, 0x06, 0x00},
                       {0x99, 0x12, 0x31, 0x23, 0x59, 0x04, 0x59}};
            break;
        }
        // Without this, a row whose type has no case above, or a list with no usable entry, would
        // pass with nothing tested.
        ASSERT_FALSE(samples.empty());
        for (const auto& words : samples) {
            const auto text = formatValue(s, words);
            ASSERT_TRUE(text.has_value()) << hex(words);
            // Read-only settings stop here, since parseValue refuses them whatever the text. For
            // them only the formatting is checked.
            if (!s.writable())
                continue;
            const auto back = parseValue(s, *text);
            ASSERT_TRUE(back.ok()) << *text << ": " << back.error;
            EXPECT_EQ(hex(back.words), hex(words)) << *text;
        }
    }
}

// The window's control table holds every control the settings table names, in the group the row
// names, with the captions and list entries the table gives.
TEST(SettingsTable, WindowHasEveryControlItNames) {
    using vt36::ui::ControlKind;
    using vt36::ui::findControl;
    // Gives the caption of the frame a control stands in. It is empty when the control is missing,
    // has no container or sits in something other than a group, which then matches a row without a
    // group.
    auto groupCaption = [](const vt36::ui::ControlDef* c) -> std::string {
        const auto* g = c ? findControl(c->container) : nullptr;
        return g && g->kind == ControlKind::Group ? g->caption : "";
    };
    for (const Setting& s : allSettings()) {
        SCOPED_TRACE(s.key);
        const std::string group = s.group ? s.group : "";
        if (s.readButton) {
            const auto* b = findControl(s.readButton);
            ASSERT_NE(b, nullptr) << s.readButton;
            EXPECT_EQ(b->kind, ControlKind::Button);
            EXPECT_STREQ(b->caption, "读取");
            EXPECT_EQ(groupCaption(b), group);
        }
        if (s.target) {
            const auto* t = findControl(s.target);
            ASSERT_NE(t, nullptr) << s.target;
            // The value type decides which kind of control shows it: a lamp for switches, a list
            // for coded values and a text box for the rest.
            const ControlKind want = s.type == ValueType::OnOff ? ControlKind::Lamp
                                     : s.type == ValueType::List || s.type == ValueType::SensorCode
                                         ? ControlKind::List
                                         : ControlKind::TextBox;
            EXPECT_EQ(t->kind, want);
            if (want == ControlKind::List) {
                // The sizes must agree before the loop, as it indexes both lists by the same
                // position. The order matters too: the window works with list positions, so a
                // swapped entry would stand for another code.
                ASSERT_EQ(t->entries.size(), s.entries.size());
                for (std::size_t i = 0; i < s.entries.size(); ++i)
                    EXPECT_STREQ(t->entries[i], s.entries[i].caption);
            }
        }
        if (s.source) {
            EXPECT_NE(findControl(s.source), nullptr) << s.source;
        }
        // A row that cannot be written must not name a set button, and nothing further applies to
        // it. From here on the row is writable.
        if (!s.writable()) {
            EXPECT_EQ(s.setButton, nullptr);
            continue;
        }
        ASSERT_NE(s.setButton, nullptr) << "every writable setting has a set or action button";
        const auto* set = findControl(s.setButton);
        ASSERT_NE(set, nullptr) << s.setButton;
        EXPECT_EQ(set->kind, ControlKind::Button);
        // A switch has two buttons, one for on and one for off. Both must exist, carry their fixed
        // captions and stand in the same group.
        if (s.type == ValueType::OnOff) {
            EXPECT_STREQ(set->caption, "打开");
            const auto* off = findControl(s.offButton);
            ASSERT_NE(off, nullptr);
            EXPECT_STREQ(off->caption, "关闭");
            EXPECT_EQ(groupCaption(off), group);
        } else if (s.type == ValueType::Guard || s.type == ValueType::Clock) {
            EXPECT_EQ(set->caption, group); // a button on its own: its caption names it
        } else {
            // Rows that hold an upper or lower limit have their own button captions, and the
            // others share the plain one. s.row may be null, so it is tested before strcmp sees
            // it.
            const std::string want = s.row && !std::strcmp(s.row, "上限")   ? "上限设置"
                                     : s.row && !std::strcmp(s.row, "下限") ? "下限设置"
                                                                            : "设置";
            EXPECT_EQ(set->caption, want);
        }
        // For actions and the clock the row's group holds the button's own caption, checked above,
        // and not that of a surrounding frame. They are therefore left out here.
        if (s.type != ValueType::Guard && s.type != ValueType::Clock) {
            EXPECT_EQ(groupCaption(set), group);
        }
    }
}

// The README's list of what the module takes, as the table gives it: the value words of the
// command line and backups, and the register values the simulated module takes.
std::string wordsText(const Setting& s) {
    // An action takes no typed value, so it is answered before valueWords is asked.
    if (s.type == ValueType::Guard)
        return "none (an action)";
    if (s.type == ValueType::TenthsOrError)
        return vt36::valueWords(s) + ", error";
    return vt36::valueWords(s);
}

// Describes the register values for the README column. Full ranges are written as "any", so
// station_address gives "1..247" while update_time gives just "any". Signed types add their form
// in brackets.
std::string takesText(const Setting& s) {
    if (!s.writable())
        return "read-only";
    switch (s.type) {
    case ValueType::Tenths:
    case ValueType::TenthsOrError:
    case ValueType::Signed:
    case ValueType::Unsigned: {
        const bool whole = s.type == ValueType::Unsigned;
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
            // The reference picks which of the two lists this code joins, so both are built in one
            // pass with their own commas. With baud code 8 refused the text ends in "; not 8".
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
        // Each field leaves a comma behind it; the last one is turned into the semicolon before
        // the closing words.
        text.back() = ';';
        return text + " a day the month has";
    }
    }
    return {};
}

// Builds the Markdown table in the order of allSettings(). The README is compared with it
// character by character, so reordering rows or changing a wording here calls for the README to be
// updated too.
std::string refusalTable() {
    std::string out = "| Setting | Register | Value words | The module takes |\n|---|---|---|---|\n";
    for (const Setting& s : allSettings()) {
        char reg[32];
        // Settings of several registers show their first and last one: the clock, 7 registers from
        // 0x003C, gives 0x003C-0x0042.
        if (s.count > 1)
            std::snprintf(reg, sizeof reg, "0x%04X-0x%04X", s.reg, s.reg + s.count - 1);
        else
            std::snprintf(reg, sizeof reg, "0x%04X", s.reg);
        out +=
            "| `" + std::string(s.key) + "` | " + reg + " | " + wordsText(s) + " | " + takesText(s) + " |\n";
    }
    return out;
}

// A file that cannot be opened gives an empty string. The caller then fails on the missing begin
// marker and prints the path.
std::string readme() {
    std::ifstream in(VT36_README);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SettingsReadme, RefusalListIsTheTables) {
    const std::string text = readme();
    // The begin marker includes its line break and the end marker has none before it. The text cut
    // out between them therefore starts at the header row and keeps the line break of the last
    // row, just as refusalTable() returns it.
    const std::string begin = "<!-- settings table: begin -->\n", end = "<!-- settings table: end -->";
    const auto from = text.find(begin), to = text.find(end);
    ASSERT_NE(from, std::string::npos) << VT36_README;
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), refusalTable())
        << "README.md: put this between the markers:\n"
        << refusalTable();
}

} // namespace
