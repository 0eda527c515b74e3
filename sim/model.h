// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The module's register model and its Modbus rules, with no I/O and no locking: the serving
// thread and the tests drive it with explicit times, so every rule can be tested without a pty.
//
// The module's rules, written here once (README and vt36-sim --help tell users the part they see):
// - Registers are the rows of the settings table (device/settingstable.h), each starting at its
//   power-up value; 0x0002..0x0006 are reserved and read 0, so the detector's five-register probe
//   of 0x0000..0x0004 works.
// - Function 03 reads 1..125 registers; every register in the range must exist, otherwise
//   exception 02 (holes are not filled with zeros).
// - A write to an unknown register or a read-only row (measurements, hardware ID, resistance,
//   the reserved registers) gets exception 02; a value the row's rule refuses (its range, a list
//   code it has not or that the window never sends, on/off above 1, anything but the guard value,
//   a clock field that is not BCD in its range or a day the month lacks) exception 03; the reset
//   guard value later than 2 s after power-up exception 04 (known and well formed, but not now).
// - Function 16 is all or nothing: every register is checked before any is stored.
// - Replies carry the module's own address, also when the request went to address 0.
// - Station address, baud, stop bits and parity (what the reset restores) are stored at once, but
//   the line keeps the old settings until the server calls applyLineSettings() after the reply
//   has gone out. The restart guard value restarts the module once the echo is out.
#include "modbus/bytes.h"
#include "sim/simulator.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>

namespace vt36::sim {

struct LineSettings {
    std::uint8_t address = 1;
    int baudPosition = reg::kModuleBaud9600;
    int stopBitsPosition = 0;
    int parityPosition = 0;
    bool operator==(const LineSettings&) const = default;
};

// What the server does with one request.
struct Outcome {
    std::optional<Bytes> reply; // CRC included; nothing = stay silent
    bool dropped = false;       // bad CRC, too short, or another address
    bool restart = false;       // power-up again once the reply is out
    bool lineChanged = false;   // call applyLineSettings() once the reply is out
};

class Model {
public:
    // wallClock: the calendar time the module's clock starts at (seconds since the epoch,
    // read as local time fields).
    Model(const Options& options, Clock::time_point now, std::time_t wallClock);

    Outcome handle(const Bytes& frame, Clock::time_point now);

    // What a read of one register gives; nothing for an unknown register.
    std::optional<std::uint16_t> read(std::uint16_t reg, Clock::time_point now) const;
    // Direct store with no range checks (tests); registers 0/1 set the raw measurement.
    // Line registers take effect at once.
    bool store(std::uint16_t reg, std::uint16_t value, Clock::time_point now);

    void powerUp(Clock::time_point now) { m_powerUp = now; }
    Clock::time_point powerUpTime() const { return m_powerUp; }
    void setDrift(bool on, Clock::time_point now);
    void setSensorError(bool on) { m_sensorError = on; }

    // The settings the line runs at now.
    const LineSettings& line() const { return m_line; }
    void applyLineSettings();

    static constexpr auto kResetWindow = std::chrono::seconds(2);

private:
    enum class Access { ReadOnly, ReadWrite };
    struct Slot {
        std::uint16_t value;
        Access access;
    };

    std::uint8_t checkWrite(std::uint16_t reg, std::uint16_t value, Clock::time_point now) const;
    // Checks, then stores count values of the request f from byte offset on; 0, or the exception
    // code of a refusal that changed nothing.
    std::uint8_t writeRegisters(std::uint16_t start, std::uint16_t count, const Bytes& f, std::size_t offset,
                                Clock::time_point now, Outcome& out);
    void applyWrite(std::uint16_t reg, std::uint16_t value, Outcome& out); // not for clock registers
    Bytes exception(std::uint8_t function, std::uint8_t code) const;
    std::int16_t measurement(std::uint16_t reg, Clock::time_point now) const;

    // Clock: calendar fields as set, and the steady time they were set at.
    std::array<int, 7>
    clockNow(Clock::time_point now) const; // year(2 digits), month, day, hour, minute, weekday, second
    void setClock(const std::array<int, 7>& fields, Clock::time_point now);

    std::map<std::uint16_t, Slot> m_regs;
    LineSettings m_line;
    Clock::time_point m_powerUp;
    Clock::time_point m_driftOrigin;
    bool m_drift = true;
    bool m_sensorError = false;
    std::time_t m_clockBase = 0; // the set fields as seconds (UTC arithmetic, no time zone)
    int m_clockWeekday = 1;      // the weekday as set, Monday = 1
    Clock::time_point m_clockSetAt;
};

// An exception reply from address, CRC included.
Bytes exceptionReply(std::uint8_t address, std::uint8_t function, std::uint8_t code);

// Packed BCD helpers (0x24 <-> 24); fromBcd gives nothing for a nibble above 9.
std::optional<int> fromBcd(std::uint16_t value);
std::uint16_t toBcd(int value);

} // namespace vt36::sim
