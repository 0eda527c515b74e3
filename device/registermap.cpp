#include "device/registermap.h"

#include "device/registers.h"

#include <algorithm>
#include <array>

namespace vt36 {

namespace {
using DK = DecodeKind;
using VR = ValueRule;

constexpr std::array<ReadButton, 33> kReadButtons{{
    // "基本功能"
    {"Command20", reg::kStationAddress, 9, "fhGPRSaddr", DK::Unsigned},
    {"Command7", reg::kBaudRate, 10, "bt", DK::ListPos},
    {"Command36", reg::kHardwareId, 8, "random_ID", DK::Unsigned},
    {"Command65", reg::kStopBits, 50, "usart_stop", DK::ListPos},
    {"Command55", reg::kParity, 51, "usart_PS", DK::ListPos},
    // "传感器"
    {"Command8", reg::kTemperature, 2, "TC", DK::ScaledOrError},
    {"Command10", reg::kTempCorrection, 31, "tadjust", DK::Scaled},
    {"Command11", reg::kHumidity, 3, "Module_T", DK::ScaledOrError},
    {"Command26", reg::kHumCorrection, 7, "HADJ", DK::Scaled},
    {"Command40", reg::kUpdateTime, 11, "genxinsudu", DK::Unsigned},
    // "声光报警"
    {"Command72", reg::kAlarmTempHigh, 20, "slth", DK::Scaled},
    {"Command70", reg::kAlarmTempLow, 21, "sltl", DK::Scaled},
    {"Command75", reg::kAlarmHumHigh, 22, "slrhh", DK::Scaled},
    {"Command77", reg::kAlarmHumLow, 23, "slrhl", DK::Scaled},
    {"Command78", reg::kAlarmTempEnable, 24, "slten", DK::Lamp},
    {"Command81", reg::kAlarmHumEnable, 25, "slrhen", DK::Lamp},
    // "继电器输出"
    {"Command37", reg::kRelayTempHigh, 40, "relayth", DK::Scaled},
    {"Command29", reg::kRelayTempLow, 41, "relaytl", DK::Scaled},
    {"Command89", reg::kRelayHumHigh, 42, "relay_rh_h", DK::Scaled},
    {"Command32", reg::kRelayHumLow, 43, "relay_rh_l", DK::Scaled},
    {"Command33", reg::kRelayTempHystHigh, 44, "T_H_HC", DK::Scaled},
    {"Command30", reg::kRelayTempHystLow, 45, "T_L_HC", DK::Scaled},
    {"Command16", reg::kRelayHumHystHigh, 46, "RH_H_HC", DK::Scaled},
    {"Command14", reg::kRelayHumHystLow, 47, "RH_L_HC", DK::Scaled},
    {"Command93", reg::kRelayTempEnable, 26, "Shape_relay_t", DK::Lamp},
    {"Command96", reg::kRelayHumEnable, 27, "Shape_relay_rh", DK::Lamp},
    {"Command43", reg::kRelayMode, 12, "mosi", DK::ListPos},
    {"Command57", reg::kRelayOnTime, 48, "relayontime", DK::Signed},
    {"Command18", reg::kRelayOffTime, 49, "relayofftime", DK::Signed},
    // groups that are never shown
    {"Command41", reg::kResistance, 19, "RESDATA", DK::Unsigned},
    {"Command24", reg::kProtocol, 6, "protocol", DK::ListPos},
    {"Command2", reg::kAutoSend, 5, "autosenden", DK::Lamp},
    {"Command35", reg::kSensorType, 36, "sensor_type", DK::SensorType},
}};

constexpr const char* kUpper = "上限";
constexpr const char* kLower = "下限";

constexpr std::array<SetButton, 40> kSetButtons{{
    // "基本功能"
    {"Command21", reg::kStationAddress, "fhGPRSaddr", VR::UnsignedWhole, "站地址设置", nullptr},
    {"Command6", reg::kBaudRate, "bt", VR::ListPosition, "波特率", nullptr},
    {"Command64", reg::kStopBits, "usart_stop", VR::ListPosition, "停止位", nullptr},
    {"Command60", reg::kParity, "usart_PS", VR::ListPosition, "校验", nullptr},
    // "传感器"
    {"Command9", reg::kTempCorrection, "tadjust", VR::Tenths, "传感器温度校准", nullptr},
    {"Command27", reg::kHumCorrection, "HADJ", VR::Tenths, "传感器湿度校准", nullptr},
    {"Command42", reg::kUpdateTime, "genxinsudu", VR::UnsignedWhole, "测量更新时间", nullptr},
    // "声光报警"
    {"Command73", reg::kAlarmTempHigh, "slth", VR::Tenths, "温度设置", kUpper},
    {"Command71", reg::kAlarmTempLow, "sltl", VR::Tenths, "温度设置", kLower},
    {"Command74", reg::kAlarmHumHigh, "slrhh", VR::Tenths, "湿度设置", kUpper},
    {"Command76", reg::kAlarmHumLow, "slrhl", VR::Tenths, "湿度设置", kLower},
    {"Command79", reg::kAlarmTempEnable, nullptr, VR::On, "温度报警使能设置", nullptr},
    {"Command80", reg::kAlarmTempEnable, nullptr, VR::Off, "温度报警使能设置", nullptr},
    {"Command82", reg::kAlarmHumEnable, nullptr, VR::On, "温度报警使能设置", nullptr},
    {"Command83", reg::kAlarmHumEnable, nullptr, VR::Off, "温度报警使能设置", nullptr},
    // "继电器输出"
    {"Command39", reg::kRelayTempHigh, "relayth", VR::Tenths, "继电器温度动作值设置", kUpper},
    {"Command28", reg::kRelayTempLow, "relaytl", VR::Tenths, "继电器温度动作值设置", kLower},
    {"Command90", reg::kRelayHumHigh, "relay_rh_h", VR::Tenths, "继电器湿度动作值设置", kUpper},
    {"Command88", reg::kRelayHumLow, "relay_rh_l", VR::Tenths, "继电器湿度动作值设置", kLower},
    {"Command13", reg::kRelayTempHystHigh, "T_H_HC", VR::Tenths, "继电器温度回差值", kUpper},
    {"Command31", reg::kRelayTempHystLow, "T_L_HC", VR::Tenths, "继电器温度回差值", kLower},
    {"Command17", reg::kRelayHumHystHigh, "RH_H_HC", VR::Tenths, "继电器湿度回差值", kUpper},
    {"Command15", reg::kRelayHumHystLow, "RH_L_HC", VR::Tenths, "继电器湿度回差值", kLower},
    {"Command92", reg::kRelayTempEnable, nullptr, VR::On, "温度报警使能设置", nullptr},
    {"Command91", reg::kRelayTempEnable, nullptr, VR::Off, "温度报警使能设置", nullptr},
    {"Command95", reg::kRelayHumEnable, nullptr, VR::On, "温度报警使能设置", nullptr},
    {"Command94", reg::kRelayHumEnable, nullptr, VR::Off, "温度报警使能设置", nullptr},
    {"Command97", reg::kRelayTestT, nullptr, VR::On, "RY-T继电器动作测试", nullptr},
    {"Command86", reg::kRelayTestT, nullptr, VR::Off, "RY-T继电器动作测试", nullptr},
    {"Command84", reg::kRelayTestH, nullptr, VR::On, "RY-H继电器动作测试", nullptr},
    {"Command85", reg::kRelayTestH, nullptr, VR::Off, "RY-H继电器动作测试", nullptr},
    {"Command12", reg::kRelayMode, "mosi", VR::ListPosition, "继电器动作模式", nullptr},
    {"Command58", reg::kRelayOnTime, "relayontime", VR::SignedWhole, "继电器延时设置(秒）", "动作时间"},
    {"Command59", reg::kRelayOffTime, "relayofftime", VR::SignedWhole, "继电器延时设置(秒）", "断开时间"},
    // window buttons
    {"Command38", reg::kRestart, nullptr, VR::RestartGuard, "重启模块", nullptr},
    {"Command25", reg::kReset, nullptr, VR::ResetGuard, "复位通信参数", nullptr},
    // groups that are never shown
    {"Command3", reg::kProtocol, "protocol", VR::ProtocolPosition, "自动发送协议", nullptr},
    {"Command19", reg::kAutoSend, nullptr, VR::On, "自动发送功能", nullptr},
    {"Command22", reg::kAutoSend, nullptr, VR::Off, "自动发送功能", nullptr},
    {"Command34", reg::kSensorType, "sensor_type", VR::SensorCode, "传感器类型设置", nullptr},
}};
} // namespace

std::span<const ReadButton> readButtons() { return kReadButtons; }
std::span<const SetButton> setButtons() { return kSetButtons; }

const ReadButton* findReadButton(std::string_view button)
{
    const auto it = std::find_if(kReadButtons.begin(), kReadButtons.end(),
                                 [&](const ReadButton& row) { return button == row.button; });
    return it == kReadButtons.end() ? nullptr : &*it;
}

const SetButton* findSetButton(std::string_view button)
{
    const auto it = std::find_if(kSetButtons.begin(), kSetButtons.end(),
                                 [&](const SetButton& row) { return button == row.button; });
    return it == kSetButtons.end() ? nullptr : &*it;
}

const ReadButton* readButtonForCode(std::int32_t code)
{
    const auto it = std::find_if(kReadButtons.begin(), kReadButtons.end(),
                                 [&](const ReadButton& row) { return row.requestCode == code; });
    return it == kReadButtons.end() ? nullptr : &*it;
}

DecodeKind decodeKindForCode(std::int32_t code)
{
    if (code == kResetRequestCode)
        return DecodeKind::ResetConfirm;
    const ReadButton* row = readButtonForCode(code);
    return row ? row->kind : DecodeKind::LogOnly;
}

TargetKind targetKindOf(DecodeKind kind)
{
    switch (kind) {
    case DecodeKind::ListPos:
    case DecodeKind::SensorType: return TargetKind::List;
    case DecodeKind::Lamp: return TargetKind::Lamp;
    default: return TargetKind::TextBox;
    }
}

bool clearsToBlank(std::string_view target)
{
    return target == "fhGPRSaddr" || target == "random_ID" || target == "genxinsudu";
}

} // namespace vt36
