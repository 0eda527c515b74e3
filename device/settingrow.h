// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one row of the settings table holds (the table and its functions: device/settings.h).
#include <cstdint>
#include <span>
#include <string_view>

namespace vt36 {

enum class ValueType {
    Tenths,        // signed 16-bit tenths, shown as "25.5"
    TenthsOrError, // as Tenths, except that -2048 (0xF800) is the sensor error, shown as "error"
    Signed,        // signed 16-bit whole number
    Unsigned,      // 0 to 65535
    List,          // a code from the entries (the window's list position)
    OnOff,         // 1 = "on", 0 = "off"
    SensorCode,    // the sensor code of an entry
    Clock,         // packed BCD, one field a register: year, month, day, hour, minute, weekday, second
    Guard,         // an action: writing the row's guard value makes the module act
};

enum class Access { ReadOnly, WriteOnly, ReadWrite };

// Request codes the window records before a write; a read records its row's own code.
inline constexpr std::int32_t kWriteRequestCode = 0;
inline constexpr std::int32_t kResetRequestCode = 4;

// Row flags.
inline constexpr unsigned kMeasurement = 1u << 0;     // measured or informational: read, never restored
inline constexpr unsigned kAction = 1u << 1;          // an action, not a setting: never backed up or restored
inline constexpr unsigned kSendsNonePicked = 1u << 2; // the window's set button sends position -1 (0x00FF)
                                                      // when nothing is picked instead of refusing

// One entry of a List or SensorCode row.
struct ListEntry {
    const char* word;    // the value word outside the window: "9600", "none", "PT100"
    const char* caption; // the entry as the window's list shows it: "9600", "NONE", "PT100"
    std::uint16_t code;  // what the register holds
    // The window moves its list off this entry to this code at once, so it is never sent; -1 = none.
    std::int32_t replacedBy = -1;
    const char* refusal = nullptr; // why the entry is never written, for a refusal
};

struct Setting {
    const char* key = nullptr; // stable name for the command line and backups
    // The window's caption: the group's caption and, in a two-row group, the row ("上限"), or nullptr.
    const char* group = nullptr;
    const char* row = nullptr;
    std::uint16_t reg = 0;   // first register
    std::uint16_t count = 1; // registers it spans (the clock 7, every other 1)
    ValueType type = ValueType::Unsigned;
    // Range of the register value, in its own units (tenths for Tenths): for numbers.
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::span<const ListEntry> entries = {}; // List, SensorCode
    Access access = Access::ReadWrite;
    const char* unit = ""; // "°C", "%RH", "s", or "" when it has none or is not known
    unsigned flags = 0;
    // The window: read button, its request code and target control (nullptr / 0 when it has none);
    // set button (the "打开" button of an on/off pair) and its source control, and the "关闭" button.
    const char* readButton = nullptr;
    std::int32_t requestCode = 0;
    const char* target = nullptr;
    const char* setButton = nullptr;
    const char* source = nullptr;
    const char* offButton = nullptr;
    std::int32_t writeRequestCode = kWriteRequestCode; // request code of a write: 0, the reset's 4
    bool clearsToBlank = false;         // a read leaves a single blank in the target until the reply
    std::uint16_t guard = 0;            // Guard: the value written
    const char* confirmation = nullptr; // message when the module echoes the guard value
    // The simulated module's value at power-up, as the register holds it (the clock runs from the
    // PC's time instead).
    std::uint16_t initial = 0;

    bool readable() const { return access != Access::WriteOnly; }
    bool writable() const { return access != Access::ReadOnly; }
    // Worth a backup: a setting one can read and write back, not a measurement nor an action.
    bool restorable() const { return readable() && writable() && (flags & (kMeasurement | kAction)) == 0; }
};

// Checks over a table of rows, for static_assert where the table is defined: two rows that share a
// key, a register, a request code or a control would send one setting's reply to the other's box.
namespace rowchecks {
constexpr bool same(const char* a, const char* b) {
    return a && b && std::string_view(a) == std::string_view(b);
}

constexpr bool uniqueKeys(std::span<const Setting> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (same(rows[i].key, rows[j].key))
                return false;
    return true;
}

// No register is spanned by two rows.
constexpr bool uniqueRegisters(std::span<const Setting> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            if (rows[i].reg < rows[j].reg + rows[j].count && rows[j].reg < rows[i].reg + rows[i].count)
                return false;
    return true;
}

// A read's code names its row alone: no other read, and no write's code other than the plain 0.
// Codes below 0 are the window's own (the search, its echo check).
constexpr bool uniqueRequestCodes(std::span<const Setting> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Setting& a = rows[i];
        if (a.readButton && (a.requestCode <= 0 || a.requestCode == kResetRequestCode))
            return false;
        for (std::size_t j = 0; j < rows.size(); ++j) {
            const Setting& b = rows[j];
            if (j > i && a.readButton && b.readButton && a.requestCode == b.requestCode)
                return false;
            if (a.readButton && b.setButton && a.requestCode == b.writeRequestCode)
                return false;
            if (j > i && a.setButton && b.setButton && a.writeRequestCode != kWriteRequestCode &&
                a.writeRequestCode == b.writeRequestCode)
                return false;
        }
    }
    return true;
}

// Every control the window binds belongs to one row; within a row only the source may be the target.
constexpr bool uniqueControls(std::span<const Setting> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Setting& a = rows[i];
        const char* mine[] = {a.readButton, a.setButton, a.offButton, a.target,
                              same(a.source, a.target) ? nullptr : a.source};
        for (std::size_t m = 0; m < std::size(mine); ++m)
            for (std::size_t n = m + 1; n < std::size(mine); ++n)
                if (same(mine[m], mine[n]))
                    return false;
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            const Setting& b = rows[j];
            for (const char* name : mine)
                for (const char* other : {b.readButton, b.setButton, b.offButton, b.target, b.source})
                    if (same(name, other))
                        return false;
        }
    }
    return true;
}
} // namespace rowchecks

} // namespace vt36
