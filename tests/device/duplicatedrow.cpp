// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled, never linked: the settings table plus one row that repeats a key, a register, a request
// code or a control of an existing row. The build registers one compile per case (DUPLICATE=n)
// and expects the checks the table is held to to stop it, with their own message; case 0 adds a
// row that repeats nothing and must compile.
#include "device/settingstable.h"

#include <array>
#include <cstddef>

#ifndef DUPLICATE
#define DUPLICATE 0
#endif

namespace {
using vt36::Setting;

constexpr Setting extraRow() {
    Setting s;
    s.key = "extra";
    s.reg = 0x0200;
    s.readButton = "CommandX1";
    s.requestCode = 99;
    s.target = "boxX";
    s.setButton = "CommandX2";
    s.source = "boxX";
#if DUPLICATE == 1
    s.key = "temp_correction";
#elif DUPLICATE == 2
    s.reg = 0x0097; // tadjust's register
#elif DUPLICATE == 3
    s.reg = 0x003E; // inside the clock's seven registers
#elif DUPLICATE == 4
    s.requestCode = 31; // tadjust's read code
#elif DUPLICATE == 5
    s.requestCode = vt36::kResetRequestCode; // the reset's write code
#elif DUPLICATE == 6
    s.setButton = "Command8"; // 实时温度's read button
#elif DUPLICATE == 7
    s.target = "TC";
    s.source = "TC";
#elif DUPLICATE == 8
    s.offButton = "CommandX1"; // its own read button
#endif
    return s;
}

template <std::size_t N> constexpr std::array<Setting, N + 1> withRow(const Setting (&rows)[N], Setting row) {
    std::array<Setting, N + 1> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = rows[i];
    out[N] = row;
    return out;
}

constexpr auto kTable = withRow(vt36::kSettingsTable, extraRow());
static_assert(vt36::rowchecks::uniqueKeys(kTable), "two settings share a key");
static_assert(vt36::rowchecks::uniqueRegisters(kTable), "two settings share a register");
static_assert(vt36::rowchecks::uniqueRequestCodes(kTable), "two settings share a request code");
static_assert(vt36::rowchecks::uniqueControls(kTable), "two settings share a control");
} // namespace
