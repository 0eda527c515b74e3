// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/model.h"

#include "device/registers.h"
#include "device/settings.h"
#include "modbus/module1.h"
#include "modbus/rtu.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vt36::sim {

namespace {
// Holds one module's registers and turns a request frame into a reply plus flags for what the
// caller must still do. handle checks length, CRC and address, then goes through read or
// writeRegisters; the latter checks the whole frame before it stores anything. Measurements and
// clock are worked out from a starting point whenever they are asked for, so time always comes in
// as an argument. The line settings live both in their registers and in m_line, the copy that
// handle goes by. A write from the line changes only the registers and sets lineChanged, so its
// reply still goes out under the old address.
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;
constexpr std::uint8_t kDeviceFailure = 0x04;

// High byte first, as Modbus sends words: 01 2C is 300. The caller must have made sure that at + 1
// lies within the frame.
std::uint16_t be16(const Bytes& f, std::size_t at) {
    return std::uint16_t(f[at] << 8 | f[at + 1]);
}

void put16(Bytes& f, std::uint16_t v) {
    f.push_back(std::uint8_t(v >> 8));
    f.push_back(std::uint8_t(v & 0xFF));
}

bool isClock(std::uint16_t reg) {
    return reg >= reg::kClockFirst && reg < reg::kClockFirst + reg::kClockCount;
}

// The line settings are what the reset restores: station address, baud rate, stop bits, parity.
bool isLineRegister(std::uint16_t reg) {
    return std::any_of(kResetRestores.begin(), kResetRestores.end(),
                       [&](const ResetValue& r) { return reg::rowOf(r.key).reg == reg; });
}

// Whether the row's value rule takes value (clock and guard rows are checked by the caller).
bool inRange(const Setting& s, std::uint16_t value) {
    switch (s.type) {
    case ValueType::Tenths:
    case ValueType::TenthsOrError:
    case ValueType::Signed: {
        // The word is read as signed before the comparison: FF9C is -100, which a row with a
        // negative minimum can take, while as unsigned it would be 65436.
        const auto v = std::int16_t(value);
        return v >= s.min && v <= s.max;
    }
    case ValueType::Unsigned:
    case ValueType::OnOff:
        return value >= s.min && value <= s.max;
    case ValueType::List:
    case ValueType::SensorCode:
        // An entry the window never sends (43000) is refused as well.
        return std::any_of(s.entries.begin(), s.entries.end(),
                           [&](const ListEntry& e) { return e.code == value && !e.refusal; });
    // Takes exactly one word; any other value is refused, so a stray write can't set off the row's
    // action.
    case ValueType::Guard:
        return value == s.guard;
    case ValueType::Clock:
        break;
    }
    return false;
}

// month must be 1..12, as it indexes the table. 2024 is a leap year by the rule of four, 2100 is
// not, and 2000 is one by the rule of 400.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// The fields stand in register order: year, month, day, hour, minute, weekday, second. Weekday,
// f[5], has no part in the sum. Year 25 becomes tm_year 125, that is 2025. timegm works without a
// time zone, and gmtime_r in clockNow undoes it exactly, so no summer time change can shift the
// module's clock.
std::time_t fieldsToSeconds(const std::array<int, 7>& f) {
    std::tm tm{};
    tm.tm_year = 100 + f[0];
    tm.tm_mon = f[1] - 1;
    tm.tm_mday = f[2];
    tm.tm_hour = f[3];
    tm.tm_min = f[4];
    tm.tm_sec = f[6];
    return timegm(&tm);
}
} // namespace

// Each half of the low byte must be a decimal digit: 0x59 gives 59, while 0x5A and 0x100 give
// nothing.
std::optional<int> fromBcd(std::uint16_t value) {
    if (value > 0xFF || (value & 0x0F) > 9 || (value >> 4) > 9)
        return std::nullopt;
    return int(value >> 4) * 10 + int(value & 0x0F);
}

// The reverse of fromBcd for 0..99: 59 gives 0x59.
std::uint16_t toBcd(int value) {
    return std::uint16_t((value / 10) << 4 | (value % 10));
}

Model::Model(const Options& options, Clock::time_point now, std::time_t wallClock)
    : m_powerUp(now), m_driftOrigin(now), m_drift(options.drift) {
    // Every register of the settings table, at its power-up value; the measurements, the
    // hardware number and the resistance are read-only. 0x0002..0x0006 are reserved and read 0.
    for (const Setting& row : allSettings())
        for (std::uint16_t i = 0; i < row.count; ++i)
            m_regs[std::uint16_t(row.reg + i)] = {row.initial,
                                                  row.writable() ? Access::ReadWrite : Access::ReadOnly};
    for (std::uint16_t r = 0x0002; r <= 0x0006; ++r)
        m_regs[r] = {0, Access::ReadOnly};
    // The line settings as the options give them.
    m_regs[reg::kStationAddress].value = options.address;
    m_regs[reg::kBaudRate].value = std::uint16_t(options.baudPosition);
    m_regs[reg::kStopBits].value = std::uint16_t(options.stopBitsPosition);
    m_regs[reg::kParity].value = std::uint16_t(options.parityPosition);
    m_regs[reg::kHardwareId].value = options.hardwareId;

    // Copies the registers just set into m_line; before this, handle would not know the module's
    // address.
    applyLineSettings();

    std::tm local{};
    localtime_r(&wallClock, &local);
    // Fits the host's local time to the module's fields: 125 years since 1900 become 25, Sunday
    // becomes 7 instead of 0, and a leap second of 60 is cut to 59.
    setClock({local.tm_year % 100, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
              local.tm_wday == 0 ? 7 : local.tm_wday, std::min(local.tm_sec, 59)},
             now);
}

void Model::setDrift(bool on, Clock::time_point now) {
    // The origin moves only when drift goes from off to on. The swing then starts at zero, and
    // switching on what is already on causes no jump.
    if (on && !m_drift)
        m_driftOrigin = now;
    m_drift = on;
}

std::int16_t Model::measurement(std::uint16_t reg, Clock::time_point now) const {
    auto raw = std::int16_t(m_regs.at(reg).value);
    if (!m_drift)
        return raw;
    // A slow swing of +-0.3 (temperature) and +-0.8 (humidity) over ten minutes: visible on
    // repeated reads, never jumpy.
    double t = std::chrono::duration<double>(now - m_driftOrigin).count();
    // One sine wave in 600 s: at 150 s the sine is 1, so a raw temperature of 250 reads 253, and
    // at 450 s it reads 247. lround keeps whole register steps.
    double swing = std::sin(2 * std::numbers::pi * t / 600.0);
    int amplitude = reg == reg::kTemperature ? 3 : 8;
    return std::int16_t(std::clamp<long>(raw + std::lround(amplitude * swing), -32768, 32767));
}

// Empty for a register that the module does not have; handle turns that into an exception.
std::optional<std::uint16_t> Model::read(std::uint16_t reg, Clock::time_point now) const {
    auto it = m_regs.find(reg);
    if (it == m_regs.end())
        return std::nullopt;
    if (reg == reg::kTemperature || reg == reg::kHumidity) {
        // Comes before the correction is added, so the error value reaches the reader unaltered.
        if (m_sensorError)
            return reg::kSensorErrorValue;
        // The correction is signed: the word FFFB is -5 and turns 250 into 245. The sum is made in
        // long and clamped, so it stops at the ends of the 16-bit range instead of wrapping to the
        // other sign.
        auto corr = std::int16_t(
            m_regs.at(reg == reg::kTemperature ? reg::kTempCorrection : reg::kHumCorrection).value);
        long v = std::clamp<long>(long(measurement(reg, now)) + corr, -32768, 32767);
        return std::uint16_t(std::int16_t(v));
    }
    if (isClock(reg))
        return toBcd(clockNow(now)[reg - reg::kClockFirst]);
    return it->second.value;
}

// Writes a register directly, without the access and range checks of checkWrite. Line settings
// take effect at once here, as there is no reply still to be sent under the old ones.
bool Model::store(std::uint16_t reg, std::uint16_t value, Clock::time_point now) {
    auto it = m_regs.find(reg);
    if (it == m_regs.end())
        return false;
    if (isClock(reg)) {
        // Changes one field of the time as it stands now and starts the clock again from the
        // result. A word that is not BCD counts as 0.
        auto fields = clockNow(now);
        fields[reg - reg::kClockFirst] = fromBcd(value).value_or(0);
        setClock(fields, now);
        return true;
    }
    it->second.value = value;
    if (isLineRegister(reg))
        applyLineSettings();
    return true;
}

void Model::applyLineSettings() {
    m_line.address = std::uint8_t(m_regs.at(reg::kStationAddress).value);
    m_line.baudPosition = m_regs.at(reg::kBaudRate).value;
    m_line.stopBitsPosition = m_regs.at(reg::kStopBits).value;
    m_line.parityPosition = m_regs.at(reg::kParity).value;
}

std::array<int, 7> Model::clockNow(Clock::time_point now) const {
    // Only whole seconds count, and a now that lies before the setting counts as none elapsed.
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - m_clockSetAt).count();
    std::time_t t = m_clockBase + std::time_t(std::max<long long>(elapsed, 0));
    std::tm tm{};
    gmtime_r(&t, &tm);
    // The weekday is kept beside the date because a client may set one that does not match it; it
    // only moves on with the midnights passed. Set to weekday 7 at 23:59:50, the clock 20 s later
    // has passed one, and (7 - 1 + 1) % 7 + 1 gives 1.
    long days = long(t / 86400) - long(m_clockBase / 86400);
    int weekday = int((m_clockWeekday - 1 + days) % 7) + 1;
    return {tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, weekday, tm.tm_sec};
}

// The three values belong together: clockNow is right only when base, weekday and moment come from
// the same setting.
void Model::setClock(const std::array<int, 7>& f, Clock::time_point now) {
    m_clockBase = fieldsToSeconds(f);
    m_clockWeekday = f[5];
    m_clockSetAt = now;
}

// Returns 0 to accept, otherwise the exception code, and changes nothing. The order decides which
// code wins: an unknown or read-only register first, then a bad value, then a reset that comes too
// late.
std::uint8_t Model::checkWrite(std::uint16_t reg, std::uint16_t value, Clock::time_point now) const {
    auto it = m_regs.find(reg);
    const Setting* row = settingForRegister(reg);
    if (it == m_regs.end() || it->second.access == Access::ReadOnly || !row)
        return kIllegalAddress;
    if (isClock(reg)) {
        auto field = fromBcd(value);
        // The limits stand in the same order as the clock registers, so one offset serves both.
        const ClockField& limits = kClockFields[reg - reg::kClockFirst];
        return field && *field >= limits.min && *field <= limits.max ? 0 : kIllegalValue;
    }
    if (!inRange(*row, value))
        return kIllegalValue;
    // The reset is taken only within its window after power-up.
    if (reg == reg::kReset && now - m_powerUp > kResetWindow)
        return kDeviceFailure;
    return 0;
}

// Expects a value that checkWrite has accepted. Restart is only reported to the caller, and
// neither it nor reset stores the word written.
void Model::applyWrite(std::uint16_t reg, std::uint16_t value, Outcome& out) {
    using namespace vt36::reg;
    switch (reg) {
    case kRestart:
        out.restart = true;
        return;
    case kReset:
        for (const ResetValue& r : kResetRestores) {
            // The table gives the restored values as words, which are parsed by their own rows
            // like any setting. Registers outside the table keep their values.
            const Setting& row = reg::rowOf(r.key);
            m_regs[row.reg].value = parseValue(row, r.word).words.at(0);
        }
        out.lineChanged = true;
        return;
    default:
        break;
    }
    // The line takes new settings only once the reply is out.
    if (isLineRegister(reg))
        out.lineChanged = true;
    m_regs[reg].value = value;
}

// Returns 0 when the whole frame was taken, otherwise the code of the first value refused. offset
// is where the values begin: 4 for a single write, and 7 for a multiple one, whose second value
// then lies at bytes 9 and 10.
std::uint8_t Model::writeRegisters(std::uint16_t start, std::uint16_t count, const Bytes& f,
                                   std::size_t offset, Clock::time_point now, Outcome& out) {
    auto value = [&](std::uint16_t i) { return be16(f, offset + 2 * std::size_t(i)); };
    // Check every value first, so a refused frame changes nothing. Clock fields are checked one
    // by one; a day that the month does not have is checked on the clock as it would become.
    for (std::uint16_t i = 0; i < count; ++i)
        if (auto code = checkWrite(std::uint16_t(start + i), value(i), now))
            return code;
    // Starts from the running clock, so a frame that sets only some fields is judged together with
    // the rest. With the clock on 31 January, month 2 alone is refused; month 2 and day 28 in one
    // frame are taken.
    std::array<int, 7> fields = clockNow(now);
    bool clockTouched = false;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t reg = std::uint16_t(start + i);
        if (isClock(reg)) {
            // The dereference relies on the loop above, where checkWrite has already refused words
            // that are not BCD.
            fields[reg - reg::kClockFirst] = *fromBcd(value(i));
            clockTouched = true;
        }
    }
    if (clockTouched && fields[2] > daysInMonth(2000 + fields[0], fields[1]))
        return kIllegalValue;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t reg = std::uint16_t(start + i);
        if (!isClock(reg))
            applyWrite(reg, value(i), out);
    }
    // Set once with all the fields, so the clock does not pass through a half-changed date.
    if (clockTouched)
        setClock(fields, now);
    return 0;
}

// Five bytes in all: address, function with the exception bit, code and CRC. Function 03 comes
// back as 83.
Bytes exceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code) {
    Bytes r{address, std::uint8_t(function | rtu::kExceptionBit), code};
    Module1::AppendCRC(r);
    return r;
}

Bytes Model::exception(std::uint8_t function, std::uint8_t code) const {
    return exceptionReply(m_line.address, function, code);
}

Outcome Model::handle(const Bytes& f, Clock::time_point now) {
    Outcome out;
    // Four bytes are the least there can be: address, function and CRC. A broken frame or one for
    // another station gets no reply at all, since an answer could collide with that station's own.
    // Address 0 is let through.
    if (f.size() < 4 || !Module1::CheckCRC(f, int(f.size())) || (f[0] != m_line.address && f[0] != 0)) {
        out.dropped = true;
        return out;
    }
    const std::uint8_t fn = f[1];
    // The framer's length for the function: a request of another length is malformed.
    const bool wellFormed = rtu::requestLength(f) == f.size();
    // Begins with the module's own address and not f[0], which is 0 in a broadcast.
    Bytes r{m_line.address, fn};

    switch (fn) {
    case rtu::kReadHolding: {
        if (!wellFormed)
            return out.reply = exception(fn, kIllegalValue), out;
        std::uint16_t start = be16(f, 2), count = be16(f, 4);
        if (count < 1 || count > rtu::kMaxReadCount)
            return out.reply = exception(fn, kIllegalValue), out;
        // Added in 32 bits, as 16 would wrap: start FFFF with count 2 gives 10001 and is refused,
        // while count 1 gives 10000 and passes.
        if (std::uint32_t(start) + count > 0x10000)
            return out.reply = exception(fn, kIllegalAddress), out;
        r.push_back(std::uint8_t(count * 2));
        // The counter is wider than a register number, so a range ending at FFFF can end the loop.
        // One register that does not exist fails the whole read, and the half-built r is thrown
        // away.
        for (std::uint32_t reg = start; reg < std::uint32_t(start) + count; ++reg) {
            auto v = read(std::uint16_t(reg), now);
            if (!v)
                return out.reply = exception(fn, kIllegalAddress), out;
            put16(r, *v);
        }
        break;
    }
    case rtu::kWriteSingle: {
        if (!wellFormed)
            return out.reply = exception(fn, kIllegalValue), out;
        // Shares the path of the multiple write with a count of 1, so both functions obey the same
        // rules. A refused write leaves the registers and the flags in out untouched.
        if (auto code = writeRegisters(be16(f, 2), 1, f, 4, now, out))
            return out.reply = exception(fn, code), out;
        r.insert(r.end(), f.begin() + 2, f.begin() + 6); // the echo
        break;
    }
    case rtu::kWriteMultiple: {
        if (!wellFormed)
            return out.reply = exception(fn, kIllegalValue), out;
        std::uint16_t start = be16(f, 2), count = be16(f, 4);
        std::uint8_t bytes = f[6];
        // The byte count repeats what count already says, two bytes for each register, and a frame
        // where they disagree is refused before the values are read.
        if (count < 1 || count > rtu::kMaxWriteCount || bytes != count * 2)
            return out.reply = exception(fn, kIllegalValue), out;
        if (std::uint32_t(start) + count > 0x10000)
            return out.reply = exception(fn, kIllegalAddress), out;
        if (auto code = writeRegisters(start, count, f, 7, now, out))
            return out.reply = exception(fn, code), out;
        // The reply confirms the range only; the values are not sent back.
        put16(r, start);
        put16(r, count);
        break;
    }
    default:
        out.reply = exception(fn, kIllegalFunction);
        return out;
    }
    Module1::AppendCRC(r);
    out.reply = std::move(r);
    return out;
}

} // namespace vt36::sim
