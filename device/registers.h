// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module's holding registers by name, as the tool and the simulator use them; every number is
// worked out from the settings table (device/settingstable.h), so a register is written down once.
#include "device/settingstable.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vt36::reg {

// The row of key; a key that the table lacks stops the build.
constexpr const Setting& rowOf(std::string_view key) {
    for (const Setting& s : kSettingsTable)
        if (key == s.key)
            return s;
    throw "no such setting";
}

constexpr std::uint16_t registerOf(std::string_view key) {
    return rowOf(key).reg;
}

inline constexpr std::uint16_t kTemperature = registerOf("temperature"); // tenths, -2048 = sensor error
inline constexpr std::uint16_t kHumidity = registerOf("humidity");       // tenths, -2048 = sensor error
inline constexpr std::uint16_t kSensorType = registerOf("sensor_type");
inline constexpr std::uint16_t kProtocol = registerOf("autosend_protocol");
inline constexpr std::uint16_t kAutoSend = registerOf("autosend");
inline constexpr std::uint16_t kStationAddress = registerOf("station_address");
inline constexpr std::uint16_t kBaudRate = registerOf("baud_rate"); // position in kModuleBaudRates
inline constexpr std::uint16_t kHardwareId = registerOf("hardware_id");
inline constexpr std::uint16_t kStopBits = registerOf("stop_bits");
inline constexpr std::uint16_t kParity = registerOf("parity");
inline constexpr std::uint16_t kRestart = registerOf("restart");
inline constexpr std::uint16_t kRelayOnTime = registerOf("relay_on_time");
inline constexpr std::uint16_t kRelayOffTime = registerOf("relay_off_time");
inline constexpr std::uint16_t kRelayMode = registerOf("relay_mode");
inline constexpr std::uint16_t kRelayTempHigh = registerOf("relay_temp_high");
inline constexpr std::uint16_t kRelayTempLow = registerOf("relay_temp_low");
inline constexpr std::uint16_t kClockFirst = registerOf("clock"); // packed BCD fields, see kClockFields
inline constexpr std::uint16_t kClockCount = rowOf("clock").count;
inline constexpr std::uint16_t kResistance = registerOf("resistance");
inline constexpr std::uint16_t kUpdateTime = registerOf("update_time");
inline constexpr std::uint16_t kTempCorrection = registerOf("temp_correction");
inline constexpr std::uint16_t kHumCorrection = registerOf("hum_correction");
inline constexpr std::uint16_t kAlarmTempHigh = registerOf("alarm_temp_high");
inline constexpr std::uint16_t kAlarmTempLow = registerOf("alarm_temp_low");
inline constexpr std::uint16_t kAlarmHumHigh = registerOf("alarm_hum_high");
inline constexpr std::uint16_t kAlarmHumLow = registerOf("alarm_hum_low");
inline constexpr std::uint16_t kAlarmTempEnable = registerOf("alarm_temp_enable");
inline constexpr std::uint16_t kAlarmHumEnable = registerOf("alarm_hum_enable");
inline constexpr std::uint16_t kRelayTempEnable = registerOf("relay_temp_enable");
inline constexpr std::uint16_t kRelayHumEnable = registerOf("relay_hum_enable");
inline constexpr std::uint16_t kRelayHumHigh = registerOf("relay_hum_high");
inline constexpr std::uint16_t kRelayHumLow = registerOf("relay_hum_low");
inline constexpr std::uint16_t kRelayTempHystHigh = registerOf("relay_temp_hyst_high");
inline constexpr std::uint16_t kRelayTempHystLow = registerOf("relay_temp_hyst_low");
inline constexpr std::uint16_t kRelayHumHystHigh = registerOf("relay_hum_hyst_high");
inline constexpr std::uint16_t kRelayHumHystLow = registerOf("relay_hum_hyst_low");
inline constexpr std::uint16_t kRelayTestT = registerOf("relay_test_t");
inline constexpr std::uint16_t kRelayTestH = registerOf("relay_test_h");
inline constexpr std::uint16_t kReset = registerOf("reset"); // the guard value within 2 s of power-up

namespace detail {
constexpr std::int32_t rate(const char* word) {
    std::int32_t n = 0;
    for (; *word; ++word)
        n = n * 10 + (*word - '0');
    return n;
}

constexpr std::array<std::int32_t, kBaudRateEntries.size()> rates() {
    std::array<std::int32_t, kBaudRateEntries.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = rate(kBaudRateEntries[i].word);
    return out;
}

constexpr const ListEntry& neverSent() {
    for (const ListEntry& e : kBaudRateEntries)
        if (e.replacedBy >= 0)
            return e;
    throw "no entry is moved off";
}

constexpr std::array<std::uint8_t, kSensorEntries.size()> sensorCodes() {
    std::array<std::uint8_t, kSensorEntries.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(kSensorEntries[i].code);
    return out;
}
} // namespace detail

// Module baud rate by register position (the window's list position).
inline constexpr auto kModuleBaudRates = detail::rates();
// 43000 is offered by the list but never sent: the window moves to 9600 at once.
inline constexpr int kModuleBaud43000 = detail::neverSent().code;
inline constexpr int kModuleBaud9600 = detail::neverSent().replacedBy;

// Sensor codes in the order of the sensor list: PT100, PT1000, K, J, R, S, T, E, B, N, RES.
inline constexpr auto kSensorCodes = detail::sensorCodes();
inline constexpr std::uint16_t kSensorErrorValue = static_cast<std::uint16_t>(kSensorError); // 0xF800
} // namespace vt36::reg
