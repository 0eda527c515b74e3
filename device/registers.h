#pragma once
// The module's holding registers as the tool and the simulator know them.
#include <array>
#include <cstdint>

namespace vt36::reg {
inline constexpr std::uint16_t kTemperature = 0x0000;      // tenths of a degree, -2048 = sensor error
inline constexpr std::uint16_t kHumidity = 0x0001;         // tenths of a percent, -2048 = sensor error
inline constexpr std::uint16_t kSensorType = 0x0007;       // sensor code
inline constexpr std::uint16_t kProtocol = 0x000C;         // auto-send protocol, 0 or 1
inline constexpr std::uint16_t kAutoSend = 0x000E;         // auto-send on/off
inline constexpr std::uint16_t kStationAddress = 0x001E;
inline constexpr std::uint16_t kBaudRate = 0x001F;         // position in kModuleBaudRates
inline constexpr std::uint16_t kHardwareId = 0x0021;
inline constexpr std::uint16_t kStopBits = 0x0022;         // 0 = 1.0, 1 = 1.5, 2 = 2.0
inline constexpr std::uint16_t kParity = 0x0023;           // 0 = none, 1 = odd, 2 = even
inline constexpr std::uint16_t kRestart = 0x0025;          // write kRestartGuardValue
inline constexpr std::uint16_t kRelayOnTime = 0x0031;      // seconds, signed
inline constexpr std::uint16_t kRelayOffTime = 0x0032;     // seconds, signed
inline constexpr std::uint16_t kRelayMode = 0x0033;        // 0 remote, 1 mode 1, 2 mode 2
inline constexpr std::uint16_t kRelayTempHigh = 0x0035;    // tenths
inline constexpr std::uint16_t kRelayTempLow = 0x0036;     // tenths
inline constexpr std::uint16_t kClockFirst = 0x003C;       // 7 registers of packed BCD:
inline constexpr std::uint16_t kClockCount = 7;            // year, month, day, hour, minute, weekday, second
inline constexpr std::uint16_t kResistance = 0x0050;
inline constexpr std::uint16_t kUpdateTime = 0x005A;       // measurement update time
inline constexpr std::uint16_t kTempCorrection = 0x0097;   // tenths, added to the temperature
inline constexpr std::uint16_t kHumCorrection = 0x0098;    // tenths, added to the humidity
inline constexpr std::uint16_t kAlarmTempHigh = 0x009B;    // tenths
inline constexpr std::uint16_t kAlarmTempLow = 0x009C;
inline constexpr std::uint16_t kAlarmHumHigh = 0x009D;
inline constexpr std::uint16_t kAlarmHumLow = 0x009E;
inline constexpr std::uint16_t kAlarmTempEnable = 0x009F;
inline constexpr std::uint16_t kAlarmHumEnable = 0x00A0;
inline constexpr std::uint16_t kRelayTempEnable = 0x00A3;
inline constexpr std::uint16_t kRelayHumEnable = 0x00A4;
inline constexpr std::uint16_t kRelayHumHigh = 0x00A5;     // tenths
inline constexpr std::uint16_t kRelayHumLow = 0x00A6;
inline constexpr std::uint16_t kRelayTempHystHigh = 0x00A7;
inline constexpr std::uint16_t kRelayTempHystLow = 0x00A8;
inline constexpr std::uint16_t kRelayHumHystHigh = 0x00A9;
inline constexpr std::uint16_t kRelayHumHystLow = 0x00AA;
inline constexpr std::uint16_t kRelayTestT = 0x00BE;       // RY-T test on/off
inline constexpr std::uint16_t kRelayTestH = 0x00BF;       // RY-H test on/off
inline constexpr std::uint16_t kReset = 0x0109;            // write kResetGuardValue within 2 s of power-up

// Module baud rate by register position; 43000 (8) is offered by the list but never sent.
inline constexpr std::array<std::int32_t, 12> kModuleBaudRates{300,  600,  1200,  2400,  4800,  9600,
                                                               19200, 38400, 43000, 56000, 57600, 115200};
inline constexpr int kModuleBaud9600 = 5;
inline constexpr int kModuleBaud43000 = 8;

// Sensor codes in the order of the sensor list: PT100, PT1000, K, J, R, S, T, E, B, N, RES.
inline constexpr std::array<std::uint8_t, 11> kSensorCodes{0x00, 0x01, 0x10, 0x11, 0x12, 0x13,
                                                           0x14, 0x15, 0x16, 0x17, 0x1E};
inline constexpr std::uint16_t kSensorErrorValue = 0xF800; // -2048
} // namespace vt36::reg
