#include "device/settings.h"

#include "device/guards.h"
#include "device/numbers.h"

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

constexpr const char* kUpper = "上限";
constexpr const char* kLower = "下限";
constexpr const char* kDegrees = "°C";
constexpr const char* kPercent = "%RH";

// The module baud rate by register code; the window moves its list off 43000 to 9600 at once.
constexpr std::array<ListEntry, 12> kBaudEntries{{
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

constexpr std::array<ListEntry, 3> kStopBitsEntries{{{"1", "1.0", 0}, {"1.5", "1.5", 1}, {"2", "2.0", 2}}};
constexpr std::array<ListEntry, 3> kParityEntries{
    {{"none", "NONE", 0}, {"odd", "ODD", 1}, {"even", "EVEN", 2}}};
constexpr std::array<ListEntry, 3> kRelayModeEntries{
    {{"remote", "远程模式", 0}, {"mode1", "模式1", 1}, {"mode2", "模式2", 2}}};
constexpr std::array<ListEntry, 2> kProtocolEntries{{{"1", "协议1", 0}, {"2", "协议2", 1}}};
constexpr std::array<ListEntry, 11> kSensorEntries{{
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

// Row makers, one per kind of row, so that the table below reads as the window does.
constexpr Setting measured(const char* key, const char* group, std::uint16_t reg, VT type, const char* unit,
                           const char* read, std::int32_t code, const char* target) {
    const bool whole = type == VT::Unsigned;
    return {key,
            group,
            nullptr,
            reg,
            1,
            type,
            whole ? 0 : -32768,
            whole ? 65535 : 32767,
            {},
            Access::ReadOnly,
            unit,
            kMeasurement,
            read,
            code,
            target,
            nullptr,
            nullptr,
            nullptr,
            0,
            false,
            0,
            nullptr};
}

constexpr Setting number(const char* key, const char* group, const char* row, std::uint16_t reg, VT type,
                         std::int32_t min, std::int32_t max, const char* unit, const char* read,
                         std::int32_t code, const char* box, const char* set) {
    return {key,  group, row, reg, 1,       type, min,   max, {},     Access::ReadWrite, unit, 0, read,
            code, box,   set, box, nullptr, 0,    false, 0,   nullptr};
}

constexpr Setting tenths(const char* key, const char* group, const char* row, std::uint16_t reg,
                         const char* unit, const char* read, std::int32_t code, const char* box,
                         const char* set) {
    return number(key, group, row, reg, VT::Tenths, -32768, 32767, unit, read, code, box, set);
}

constexpr Setting list(const char* key, const char* group, std::uint16_t reg, VT type,
                       std::span<const ListEntry> entries, const char* read, std::int32_t code,
                       const char* box, const char* set, unsigned flags = 0) {
    return {key,  group, nullptr, reg, 1,       type, 0,     0, entries, Access::ReadWrite, "", flags, read,
            code, box,   set,     box, nullptr, 0,    false, 0, nullptr};
}

// An on/off pair of buttons; lamp and read button are nullptr / 0 where the window shows no state.
constexpr Setting onOff(const char* key, const char* group, std::uint16_t reg, const char* read,
                        std::int32_t code, const char* lamp, const char* on, const char* off,
                        Access access = Access::ReadWrite, unsigned flags = 0) {
    return {key,   group, nullptr, reg,  1,  VT::OnOff, 0,   1, {},    access, "",
            flags, read,  code,    lamp, on, nullptr,   off, 0, false, 0,      nullptr};
}

constexpr Setting guard(const char* key, const char* caption, std::uint16_t reg, const char* button,
                        std::uint16_t value, std::int32_t requestCode, const char* confirmation) {
    return {key,     caption,           nullptr,     reg,     1,       VT::Guard,   value,   value,
            {},      Access::WriteOnly, "",          kAction, nullptr, 0,           nullptr, button,
            nullptr, nullptr,           requestCode, false,   value,   confirmation};
}

constexpr Setting blank(Setting s) {
    s.clearsToBlank = true;
    return s;
}

constexpr Setting kSettings[] = {
    // "基本功能"
    {"clock", "设置为当前时间",  nullptr, 0x003C,       7,       VT::Clock, 0,         0,
     {},      Access::ReadWrite, "",      kMeasurement, nullptr, 0,         "shijian", "tiamset",
     nullptr, nullptr,           0,       false,        0,       nullptr},
    blank(number("station_address", "站地址设置", nullptr, 0x001E, VT::Unsigned, 1, 247, "", "Command20", 9,
                 "fhGPRSaddr", "Command21")),
    list("baud_rate", "波特率", 0x001F, VT::List, kBaudEntries, "Command7", 10, "bt", "Command6"),
    blank(measured("hardware_id", "ID", 0x0021, VT::Unsigned, "", "Command36", 8, "random_ID")),
    list("stop_bits", "停止位", 0x0022, VT::List, kStopBitsEntries, "Command65", 50, "usart_stop",
         "Command64"),
    list("parity", "校验", 0x0023, VT::List, kParityEntries, "Command55", 51, "usart_PS", "Command60"),
    // "传感器"
    measured("temperature", "实时温度", 0x0000, VT::TenthsOrError, kDegrees, "Command8", 2, "TC"),
    tenths("temp_correction", "传感器温度校准", nullptr, 0x0097, kDegrees, "Command10", 31, "tadjust",
           "Command9"),
    measured("humidity", "实时湿度", 0x0001, VT::TenthsOrError, kPercent, "Command11", 3, "Module_T"),
    tenths("hum_correction", "传感器湿度校准", nullptr, 0x0098, kPercent, "Command26", 7, "HADJ",
           "Command27"),
    blank(number("update_time", "测量更新时间", nullptr, 0x005A, VT::Unsigned, 0, 65535, "", "Command40", 11,
                 "genxinsudu", "Command42")),
    // "声光报警"
    tenths("alarm_temp_high", "温度设置", kUpper, 0x009B, kDegrees, "Command72", 20, "slth", "Command73"),
    tenths("alarm_temp_low", "温度设置", kLower, 0x009C, kDegrees, "Command70", 21, "sltl", "Command71"),
    tenths("alarm_hum_high", "湿度设置", kUpper, 0x009D, kPercent, "Command75", 22, "slrhh", "Command74"),
    tenths("alarm_hum_low", "湿度设置", kLower, 0x009E, kPercent, "Command77", 23, "slrhl", "Command76"),
    // The window captions all four enable groups "温度报警使能设置"; registers and lamps tell them apart.
    onOff("alarm_temp_enable", "温度报警使能设置", 0x009F, "Command78", 24, "slten", "Command79",
          "Command80"),
    onOff("alarm_hum_enable", "温度报警使能设置", 0x00A0, "Command81", 25, "slrhen", "Command82",
          "Command83"),
    // "继电器输出"
    tenths("relay_temp_high", "继电器温度动作值设置", kUpper, 0x0035, kDegrees, "Command37", 40, "relayth",
           "Command39"),
    tenths("relay_temp_low", "继电器温度动作值设置", kLower, 0x0036, kDegrees, "Command29", 41, "relaytl",
           "Command28"),
    tenths("relay_hum_high", "继电器湿度动作值设置", kUpper, 0x00A5, kPercent, "Command89", 42, "relay_rh_h",
           "Command90"),
    tenths("relay_hum_low", "继电器湿度动作值设置", kLower, 0x00A6, kPercent, "Command32", 43, "relay_rh_l",
           "Command88"),
    tenths("relay_temp_hyst_high", "继电器温度回差值", kUpper, 0x00A7, kDegrees, "Command33", 44, "T_H_HC",
           "Command13"),
    tenths("relay_temp_hyst_low", "继电器温度回差值", kLower, 0x00A8, kDegrees, "Command30", 45, "T_L_HC",
           "Command31"),
    tenths("relay_hum_hyst_high", "继电器湿度回差值", kUpper, 0x00A9, kPercent, "Command16", 46, "RH_H_HC",
           "Command17"),
    tenths("relay_hum_hyst_low", "继电器湿度回差值", kLower, 0x00AA, kPercent, "Command14", 47, "RH_L_HC",
           "Command15"),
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
         "Command12"),
    number("relay_on_time", "继电器延时设置(秒）", "动作时间", 0x0031, VT::Signed, -32768, 32767, "s",
           "Command57", 48, "relayontime", "Command58"),
    number("relay_off_time", "继电器延时设置(秒）", "断开时间", 0x0032, VT::Signed, -32768, 32767, "s",
           "Command18", 49, "relayofftime", "Command59"),
    // Buttons on the window itself
    guard("restart", "重启模块", 0x0025, "Command38", kRestartGuardValue, 0, nullptr),
    guard("reset", "复位通信参数", 0x0109, "Command25", kResetGuardValue, 4, "复位成功"),
    // Groups that are never shown
    measured("resistance", "电阻值", 0x0050, VT::Unsigned, "", "Command41", 19, "RESDATA"),
    list("autosend_protocol", "自动发送协议", 0x000C, VT::List, kProtocolEntries, "Command24", 6, "protocol",
         "Command3", kSendsNonePicked),
    onOff("autosend", "自动发送功能", 0x000E, "Command2", 5, "autosenden", "Command19", "Command22"),
    list("sensor_type", "传感器类型设置", 0x0007, VT::SensorCode, kSensorEntries, "Command35", 36,
         "sensor_type", "Command34"),
};

constexpr std::int16_t kSensorError = -2048;
constexpr int kFirstClockYear = 2000;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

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

ParsedValue fail(const Setting& s, std::string message) {
    return {{}, std::string(s.key) + ": " + message};
}

ParsedValue parseNumber(const Setting& s, std::string_view word) {
    if (word.empty())
        return fail(s, "a number is needed (" + rangeText(s) + ")");
    const auto value =
        numbers::parse(QString::fromUtf8(word.data(), static_cast<qsizetype>(word.size())), QLocale::c());
    if (!value)
        return fail(s, "'" + std::string(word) + "' is not a number");
    const int shift = s.type == VT::Tenths ? 1 : 0;
    const auto whole = numbers::roundHalfEven(*value, shift);
    if (!whole || *whole < s.min || *whole > s.max)
        return fail(s, std::string(word) + " is outside " + rangeText(s));
    return {{static_cast<std::uint16_t>(static_cast<std::int32_t>(*whole) & 0xFFFF)}, {}};
}

ParsedValue parseEntry(const Setting& s, std::string_view word) {
    for (const ListEntry& e : s.entries) {
        if (!sameWord(word, e.word) && word != e.caption)
            continue;
        if (e.refusal)
            return fail(s, std::string(e.word) + " is refused: " + e.refusal);
        return {{e.code}, {}};
    }
    if (word.empty())
        return fail(s, "a value is needed (" + valueWords(s) + ")");
    return fail(s, "'" + std::string(word) + "' is not one of " + valueWords(s));
}

int digits(std::string_view t, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i)
        v = v * 10 + (t[i] - '0');
    return v;
}

int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::uint16_t toBcd(int v) {
    return static_cast<std::uint16_t>((v / 10) << 4 | (v % 10));
}

std::optional<int> fromBcd(std::uint16_t w) {
    if (w > 0xFF || (w & 0x0F) > 9 || (w >> 4) > 9)
        return std::nullopt;
    return (w >> 4) * 10 + (w & 0x0F);
}

ParsedValue parseClock(const Setting& s, std::string_view t) {
    static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
    bool shaped = t.size() >= kPattern.size();
    for (std::size_t i = 0; shaped && i < kPattern.size(); ++i)
        shaped =
            kPattern[i] == 'd' ? std::isdigit(static_cast<unsigned char>(t[i])) != 0 : t[i] == kPattern[i];
    if (!shaped)
        return fail(s, "'" + std::string(t) + "' is not a local date and time YYYY-MM-DDThh:mm:ss");
    if (t.size() > kPattern.size()) {
        const char next = t[kPattern.size()];
        if (next == 'Z' || next == 'z' || next == '+' || next == '-')
            return fail(s, "'" + std::string(t) +
                               "' has a zone; the module keeps local time, give it without one");
        return fail(s, "'" + std::string(t) + "' is not a local date and time YYYY-MM-DDThh:mm:ss");
    }
    const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (year < kFirstClockYear || year > kFirstClockYear + 99)
        return fail(s, std::to_string(year) + " is outside the module's years 2000..2099");
    if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return fail(s, std::string(t.substr(0, 10)) + " is not a day of the calendar");
    if (hour > 23 || minute > 59 || second > 59)
        return fail(s, std::string(t.substr(11, 8)) + " is not a time of day");

    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    const int weekday = static_cast<int>(std::chrono::weekday{sys_days{date}}.iso_encoding()); // Monday = 1
    // Field order in the registers: year, month, day, hour, minute, weekday, second.
    return {{toBcd(year % 100), toBcd(month), toBcd(day), toBcd(hour), toBcd(minute), toBcd(weekday),
             toBcd(second)},
            {}};
}

std::optional<std::string> formatClock(std::span<const std::uint16_t> words) {
    static constexpr std::array<std::pair<int, int>, 7> kLimits{
        {{0, 99}, {1, 12}, {1, 31}, {0, 23}, {0, 59}, {1, 7}, {0, 59}}};
    std::array<int, 7> f{};
    for (std::size_t i = 0; i < f.size(); ++i) {
        const auto v = fromBcd(words[i]);
        if (!v || *v < kLimits[i].first || *v > kLimits[i].second)
            return std::nullopt;
        f[i] = *v;
    }
    const int year = kFirstClockYear + f[0];
    if (f[2] > daysIn(year, f[1]))
        return std::nullopt;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, f[1], f[2], f[3], f[4], f[6]);
    return std::string(buf);
}

} // namespace

std::span<const Setting> settings() {
    return kSettings;
}

const Setting* findSetting(std::string_view key) {
    for (const Setting& s : kSettings)
        if (key == s.key)
            return &s;
    return nullptr;
}

const Setting* settingForRegister(std::uint16_t reg) {
    for (const Setting& s : kSettings)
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
        return fail(s, "'" + std::string(word) + "' is not on or off");
    case VT::Clock:
        return parseClock(s, word);
    case VT::Guard:
        if (!word.empty())
            return fail(s, "is an action and takes no value, not '" + std::string(word) + "'");
        return {{s.guard}, {}};
    }
    return fail(s, "has no value rule");
}

std::optional<std::string> formatValue(const Setting& s, std::span<const std::uint16_t> words) {
    if (words.size() != s.count)
        return std::nullopt;
    const std::uint16_t w = words[0];
    switch (s.type) {
    case VT::TenthsOrError:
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
        return "";
    }
    return std::nullopt;
}

} // namespace vt36
