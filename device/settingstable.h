// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of the settings table (see settings.h), visible to the compiler so that register
// numbers and list codes elsewhere (registers.h, the simulated module) are worked out from them.
// A new setting is one row in kSettingsTable plus its controls in ui/controls.cpp.
#include "device/guards.h"
#include "device/settingrow.h"

#include <array>
#include <string_view>

// Marks a window text for Qt Linguist (the window translates it); the table itself needs no Qt.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace vt36 {

// The signed register value of a sensor error in the temperature and humidity registers.
inline constexpr std::int16_t kSensorError = -2048;
// The clock keeps the year within its century; these are the years it stands for.
inline constexpr int kFirstClockYear = 2000;

// The clock's registers in order, with each field's range (packed BCD on the line).
struct ClockField {
    const char* name;
    int min;
    int max;
};
inline constexpr std::array<ClockField, 7> kClockFields{{{"year", 0, 99},
                                                         {"month", 1, 12},
                                                         {"day", 1, 31},
                                                         {"hour", 0, 23},
                                                         {"minute", 0, 59},
                                                         {"weekday", 1, 7}, // Monday = 1
                                                         {"second", 0, 59}}};

// The module baud rate by register code; the window moves its list off 43000 to 9600 at once.
inline constexpr std::array<ListEntry, 12> kBaudRateEntries{{
    {"300", "300", 0},
    {"600", "600", 1},
    {"1200", "1200", 2},
    {"2400", "2400", 3},
    {"4800", "4800", 4},
    {"9600", "9600", 5},
    {"19200", "19200", 6},
    {"38400", "38400", 7},
    {"43000", "43000", 8, 5,
     "the window's list offers it but never sends it; the module does not run at 43000"},
    {"56000", "56000", 9},
    {"57600", "57600", 10},
    {"115200", "115200", 11},
}};

inline constexpr std::array<ListEntry, 3> kStopBitsEntries{
    {{"1", "1.0", 0}, {"1.5", "1.5", 1}, {"2", "2.0", 2}}};
inline constexpr std::array<ListEntry, 3> kParityEntries{
    {{"none", "NONE", 0}, {"odd", "ODD", 1}, {"even", "EVEN", 2}}};
inline constexpr std::array<ListEntry, 3> kRelayModeEntries{
    {{"remote", "远程模式", 0}, {"mode1", "模式1", 1}, {"mode2", "模式2", 2}}};
inline constexpr std::array<ListEntry, 2> kProtocolEntries{{{"1", "协议1", 0}, {"2", "协议2", 1}}};
inline constexpr std::array<ListEntry, 11> kSensorEntries{{
    {"PT100", "PT100", 0x00},
    {"PT1000", "PT1000", 0x01},
    {"K", "K", 0x10},
    {"J", "J", 0x11},
    {"R", "R", 0x12},
    {"S", "S", 0x13},
    {"T", "T", 0x14},
    {"E", "E", 0x15},
    {"B", "B", 0x16},
    {"N", "N", 0x17},
    {"RES", "RES", 0x1E},
}};

// What the reset restores, as value words: 9600 8N1 at address 1.
struct ResetValue {
    const char* key;
    const char* word;
};
inline constexpr std::array<ResetValue, 4> kResetRestores{
    {{"station_address", "1"}, {"baud_rate", "9600"}, {"stop_bits", "1"}, {"parity", "none"}}};

namespace rows {
using VT = ValueType;
inline constexpr const char* kUpper = QT_TRANSLATE_NOOP("frmMain", "上限");
inline constexpr const char* kLower = QT_TRANSLATE_NOOP("frmMain", "下限");
inline constexpr const char* kDegrees = "°C";
inline constexpr const char* kPercent = "%RH";

// Row makers, one per kind of row, so that the table below reads as the window does.
constexpr Setting measured(const char* key, const char* group, std::uint16_t reg, VT type, const char* unit,
                           const char* read, std::int32_t code, const char* target, std::uint16_t initial) {
    const bool whole = type == VT::Unsigned;
    return {.key = key,
            .group = group,
            .reg = reg,
            .type = type,
            .min = whole ? 0 : -32768,
            .max = whole ? 65535 : 32767,
            .access = Access::ReadOnly,
            .unit = unit,
            .flags = kMeasurement,
            .readButton = read,
            .requestCode = code,
            .target = target,
            .initial = initial};
}

constexpr Setting number(const char* key, const char* group, const char* row, std::uint16_t reg, VT type,
                         std::int32_t min, std::int32_t max, const char* unit, const char* read,
                         std::int32_t code, const char* box, const char* set, std::uint16_t initial) {
    return {.key = key,
            .group = group,
            .row = row,
            .reg = reg,
            .type = type,
            .min = min,
            .max = max,
            .unit = unit,
            .readButton = read,
            .requestCode = code,
            .target = box,
            .setButton = set,
            .source = box,
            .initial = initial};
}

constexpr Setting tenths(const char* key, const char* group, const char* row, std::uint16_t reg,
                         const char* unit, const char* read, std::int32_t code, const char* box,
                         const char* set, std::int16_t initial) {
    return number(key, group, row, reg, VT::Tenths, -32768, 32767, unit, read, code, box, set,
                  static_cast<std::uint16_t>(initial));
}

constexpr Setting list(const char* key, const char* group, std::uint16_t reg, VT type,
                       std::span<const ListEntry> entries, const char* read, std::int32_t code,
                       const char* box, const char* set, std::uint16_t initial, unsigned flags = 0) {
    return {.key = key,
            .group = group,
            .reg = reg,
            .type = type,
            .entries = entries,
            .flags = flags,
            .readButton = read,
            .requestCode = code,
            .target = box,
            .setButton = set,
            .source = box,
            .initial = initial};
}

// An on/off pair of buttons; lamp and read button are nullptr / 0 where the window shows no state.
// Every switch starts off.
constexpr Setting onOff(const char* key, const char* group, std::uint16_t reg, const char* read,
                        std::int32_t code, const char* lamp, const char* on, const char* off,
                        Access access = Access::ReadWrite, unsigned flags = 0) {
    return {.key = key,
            .group = group,
            .reg = reg,
            .type = VT::OnOff,
            .max = 1,
            .access = access,
            .flags = flags,
            .readButton = read,
            .requestCode = code,
            .target = lamp,
            .setButton = on,
            .offButton = off};
}

constexpr Setting guard(const char* key, const char* caption, std::uint16_t reg, const char* button,
                        std::uint16_t value, std::int32_t requestCode, const char* confirmation) {
    return {.key = key,
            .group = caption,
            .reg = reg,
            .type = VT::Guard,
            .min = value,
            .max = value,
            .access = Access::WriteOnly,
            .flags = kAction,
            .setButton = button,
            .writeRequestCode = requestCode,
            .guard = value,
            .confirmation = confirmation};
}

// The module's clock, set by the window from the PC's clock; the box shows what was sent.
constexpr Setting clock(const char* key, const char* caption, std::uint16_t reg, const char* box,
                        const char* button) {
    return {.key = key,
            .group = caption,
            .reg = reg,
            .count = std::uint16_t(kClockFields.size()),
            .type = VT::Clock,
            .flags = kMeasurement,
            .target = box,
            .setButton = button};
}

constexpr Setting blank(Setting s) {
    s.clearsToBlank = true;
    return s;
}

// The window's order: page by page, group by group, the window's own buttons, the hidden groups.
// Arguments as the makers above name them: key, caption (group, row), register, type and range,
// unit, read button with its request code, target control, set button(s), power-up value.
inline constexpr Setting kTable[] = {
    // "基本功能"
    clock("clock", "设置为当前时间", 0x003C, "shijian", "tiamset"),
    blank(number("station_address", "站地址设置", nullptr, 0x001E, VT::Unsigned, 1, 247, "", "Command20", 9,
                 "fhGPRSaddr", "Command21", 1)),
    list("baud_rate", "波特率", 0x001F, VT::List, kBaudRateEntries, "Command7", 10, "bt", "Command6", 5),
    blank(measured("hardware_id", "ID", 0x0021, VT::Unsigned, "", "Command36", 8, "random_ID", 36017)),
    list("stop_bits", "停止位", 0x0022, VT::List, kStopBitsEntries, "Command65", 50, "usart_stop",
         "Command64", 0),
    list("parity", "校验", 0x0023, VT::List, kParityEntries, "Command55", 51, "usart_PS", "Command60", 0),
    // "传感器"
    measured("temperature", "实时温度", 0x0000, VT::TenthsOrError, kDegrees, "Command8", 2, "TC", 235),
    tenths("temp_correction", "传感器温度校准", nullptr, 0x0097, kDegrees, "Command10", 31, "tadjust",
           "Command9", 0),
    measured("humidity", "实时湿度", 0x0001, VT::TenthsOrError, kPercent, "Command11", 3, "Module_T", 452),
    tenths("hum_correction", "传感器湿度校准", nullptr, 0x0098, kPercent, "Command26", 7, "HADJ", "Command27",
           0),
    blank(number("update_time", "测量更新时间", nullptr, 0x005A, VT::Unsigned, 0, 65535, "", "Command40", 11,
                 "genxinsudu", "Command42", 1)),
    // "声光报警"
    tenths("alarm_temp_high", "温度设置", kUpper, 0x009B, kDegrees, "Command72", 20, "slth", "Command73",
           350),
    tenths("alarm_temp_low", "温度设置", kLower, 0x009C, kDegrees, "Command70", 21, "sltl", "Command71", 50),
    tenths("alarm_hum_high", "湿度设置", kUpper, 0x009D, kPercent, "Command75", 22, "slrhh", "Command74",
           800),
    tenths("alarm_hum_low", "湿度设置", kLower, 0x009E, kPercent, "Command77", 23, "slrhl", "Command76", 200),
    // The window captions all four enable groups "温度报警使能设置"; registers and lamps tell them apart.
    onOff("alarm_temp_enable", "温度报警使能设置", 0x009F, "Command78", 24, "slten", "Command79",
          "Command80"),
    onOff("alarm_hum_enable", "温度报警使能设置", 0x00A0, "Command81", 25, "slrhen", "Command82",
          "Command83"),
    // "继电器输出"
    tenths("relay_temp_high", "继电器温度动作值设置", kUpper, 0x0035, kDegrees, "Command37", 40, "relayth",
           "Command39", 300),
    tenths("relay_temp_low", "继电器温度动作值设置", kLower, 0x0036, kDegrees, "Command29", 41, "relaytl",
           "Command28", 100),
    tenths("relay_hum_high", "继电器湿度动作值设置", kUpper, 0x00A5, kPercent, "Command89", 42, "relay_rh_h",
           "Command90", 700),
    tenths("relay_hum_low", "继电器湿度动作值设置", kLower, 0x00A6, kPercent, "Command32", 43, "relay_rh_l",
           "Command88", 300),
    tenths("relay_temp_hyst_high", "继电器温度回差值", kUpper, 0x00A7, kDegrees, "Command33", 44, "T_H_HC",
           "Command13", 10),
    tenths("relay_temp_hyst_low", "继电器温度回差值", kLower, 0x00A8, kDegrees, "Command30", 45, "T_L_HC",
           "Command31", 10),
    tenths("relay_hum_hyst_high", "继电器湿度回差值", kUpper, 0x00A9, kPercent, "Command16", 46, "RH_H_HC",
           "Command17", 20),
    tenths("relay_hum_hyst_low", "继电器湿度回差值", kLower, 0x00AA, kPercent, "Command14", 47, "RH_L_HC",
           "Command15", 20),
    onOff("relay_temp_enable", "温度报警使能设置", 0x00A3, "Command93", 26, "Shape_relay_t", "Command92",
          "Command91"),
    onOff("relay_hum_enable", "温度报警使能设置", 0x00A4, "Command96", 27, "Shape_relay_rh", "Command95",
          "Command94"),
    // The window only switches the test relays; what a read would give is not known of the module.
    onOff("relay_test_t", "RY-T继电器动作测试", 0x00BE, nullptr, 0, nullptr, "Command97", "Command86",
          Access::WriteOnly, kAction),
    onOff("relay_test_h", "RY-H继电器动作测试", 0x00BF, nullptr, 0, nullptr, "Command84", "Command85",
          Access::WriteOnly, kAction),
    list("relay_mode", "继电器动作模式", 0x0033, VT::List, kRelayModeEntries, "Command43", 12, "mosi",
         "Command12", 1),
    number("relay_on_time", "继电器延时设置(秒）", "动作时间", 0x0031, VT::Signed, -32768, 32767, "s",
           "Command57", 48, "relayontime", "Command58", 5),
    number("relay_off_time", "继电器延时设置(秒）", "断开时间", 0x0032, VT::Signed, -32768, 32767, "s",
           "Command18", 49, "relayofftime", "Command59", 5),
    // Buttons on the window itself
    guard("restart", "重启模块", 0x0025, "Command38", kRestartGuardValue, kWriteRequestCode, nullptr),
    guard("reset", "复位通信参数", 0x0109, "Command25", kResetGuardValue, kResetRequestCode, "复位成功"),
    // Groups that are never shown
    measured("resistance", "电阻值", 0x0050, VT::Unsigned, "", "Command41", 19, "RESDATA", 1091),
    list("autosend_protocol", "自动发送协议", 0x000C, VT::List, kProtocolEntries, "Command24", 6, "protocol",
         "Command3", 0, kSendsNonePicked),
    onOff("autosend", "自动发送功能", 0x000E, "Command2", 5, "autosenden", "Command19", "Command22"),
    list("sensor_type", "传感器类型设置", 0x0007, VT::SensorCode, kSensorEntries, "Command35", 36,
         "sensor_type", "Command34", 0x00),
};
} // namespace rows

inline constexpr auto& kSettingsTable = rows::kTable;

static_assert(rowchecks::uniqueKeys(kSettingsTable), "two settings share a key");
static_assert(rowchecks::uniqueRegisters(kSettingsTable), "two settings share a register");
static_assert(rowchecks::uniqueRequestCodes(kSettingsTable), "two settings share a request code");
static_assert(rowchecks::uniqueControls(kSettingsTable), "two settings share a control");

} // namespace vt36
