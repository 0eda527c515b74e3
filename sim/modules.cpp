// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/modules.h"

#include "device/guards.h"
#include "device/registers.h"
#include "device/settings.h"
#include "modbus/module1.h"
#include "modbus/rtu.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace vt36::sim {

namespace {
// Holds the modules that share one simulated line and decides what each request does to them.
// hear() offers a request to each module in turn, picks at most one answer and lists the line
// changes and restarts still to come. The caller then sends that answer, reports it with
// noteReply() and calls settle(), so these effects follow the reply. One mutex guards the stations
// and counters, and it is free while a reply is being sent.
std::vector<Options> moduleOptions(const Options& line) {
    std::vector<Options> out;
    const std::vector<std::uint8_t> addresses =
        line.addresses.empty() ? std::vector<std::uint8_t>{line.address} : line.addresses;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        Options o = line;
        o.address = addresses[i];
        // Modules that share the other options still differ in hardware ID: base 100 with three
        // addresses gives 100, 101 and 102. The cast wraps past 0xFFFF.
        o.hardwareId = std::uint16_t(line.hardwareId + i);
        out.push_back(o);
    }
    return out;
}

std::uint16_t be16(const Bytes& f, std::size_t at) {
    return std::uint16_t(f[at] << 8 | f[at + 1]);
}

// The registers and values a well-formed write request (06 or 16) would store; empty otherwise.
std::vector<std::pair<std::uint16_t, std::uint16_t>> writtenValues(const Bytes& f) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    // requestLength() may give nothing, which also compares unequal to the size. Past this line
    // the frame has its full length, so the fixed offsets below can be read.
    if (rtu::requestLength(f) != f.size())
        return out;
    // Function 06 has the register at byte 2 and its value at byte 4. Function 16 has the start at
    // 2, the count at 4, the byte count at 6 and the values from 7, so value i sits at 7 + 2 * i.
    if (f[1] == rtu::kWriteSingle) {
        out.emplace_back(be16(f, 2), be16(f, 4));
    } else if (f[1] == rtu::kWriteMultiple && f[6] == 2 * be16(f, 4)) {
        for (std::uint16_t i = 0; i < be16(f, 4); ++i)
            out.emplace_back(std::uint16_t(be16(f, 2) + i), be16(f, 7 + 2 * std::size_t(i)));
    }
    return out;
}

// False for a register that belongs to no settings row, so the refuse and forget lists cannot name
// one.
bool touchesSetting(std::uint16_t reg, const std::vector<std::string>& keys) {
    const Setting* row = settingForRegister(reg);
    return row && std::find(keys.begin(), keys.end(), std::string(row->key)) != keys.end();
}

// Rate and stop bits decide alone; PcLine carries no parity to compare.
bool lineMatches(const LineSettings& line, Modules::PcLine pc) {
    int pos = line.baudPosition;
    if (pos < 0 || pos >= int(reg::kModuleBaudRates.size()))
        return false;
    int moduleStop = line.stopBitsPosition == 0   ? 1
                     : line.stopBitsPosition == 2 ? 2
                                                  : 0; // 1.5 matches nothing
    return reg::kModuleBaudRates[std::size_t(pos)] == pc.first && moduleStop == pc.second;
}
} // namespace

// At 9600 bit/s with no parity and one stop bit a character has 10 bits and takes 1041667 ns.
// Parity adds one bit. A baud position outside the table is clamped to its nearest end, so the
// division has a table rate.
std::chrono::nanoseconds charTime(const LineSettings& line) {
    int pos = std::clamp(line.baudPosition, 0, int(reg::kModuleBaudRates.size()) - 1);
    double rate = reg::kModuleBaudRates[std::size_t(pos)];
    double stop = line.stopBitsPosition == 1 ? 1.5 : line.stopBitsPosition == 2 ? 2.0 : 1.0;
    double bits = 1 + 8 + (line.parityPosition != 0 ? 1 : 0) + stop;
    return std::chrono::nanoseconds(std::llround(bits * 1e9 / rate));
}

Modules::Modules(const Options& options) {
    const auto now = Clock::now();
    const auto wall = std::time(nullptr);
    for (const Options& m : moduleOptions(options))
        m_stations.push_back(Station{Model(m, now, wall), Faults{}, 0});
}

// Whether station i may take the write: exception code for a refused setting or an address
// another module holds (what the module would move to), 0 when it may.
std::uint8_t Modules::refusal(std::size_t i, const Bytes& frame, const Faults& f) const {
    const Model& m = m_stations[i].model;
    // A frame this module would not act on gets 0, leaving the model to drop it in its own way.
    if (frame.size() < 4 || !Module1::CheckCRC(frame, int(frame.size())) ||
        (frame[0] != m.line().address && frame[0] != 0))
        return 0;
    for (auto [reg, value] : writtenValues(frame)) {
        if (touchesSetting(reg, f.refuse))
            return f.refuseCode;
        // The address the module would have after this write: the written one, or the power-up one
        // when the write is the reset.
        std::optional<std::uint16_t> moveTo;
        if (reg == reg::kStationAddress)
            moveTo = value;
        else if (reg == reg::kReset && value == kResetGuardValue)
            moveTo = std::uint16_t(reg::rowOf("station_address").initial);
        if (!moveTo)
            continue;
        // With modules at 1 and 2, moving 1 to 2 is refused, while writing 1 to module 1 again
        // passes. The stored register is compared, not the line's current address, so a move still
        // waiting for settle() already counts as taken.
        for (std::size_t j = 0; j < m_stations.size(); ++j)
            if (j != i && m_stations[j].model.read(reg::kStationAddress, Clock::now()) == moveTo &&
                m.read(reg::kStationAddress, Clock::now()) != moveTo)
                return 4;
    }
    return 0;
}

// Station i hears the frame: its model acts on it, with the refuse and forget switches.
Outcome Modules::take(std::size_t i, const Bytes& frame, Clock::time_point heard, const Faults& f) {
    Model& m = m_stations[i].model;
    // The model never sees a refused frame, so nothing of it is stored, not even the registers
    // that were not on the list.
    if (auto code = refusal(i, frame, f)) {
        Outcome out;
        out.reply = exceptionReply(m.line().address, frame[1], code);
        return out;
    }
    // The old values must be read before handle() overwrites them. Putting them back afterwards
    // leaves the reply untouched, so the PC sees an accepted write that did not last.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> kept;
    for (auto [reg, value] : writtenValues(frame))
        if (touchesSetting(reg, f.forget))
            kept.emplace_back(reg, m.read(reg, heard).value_or(0));
    Outcome out = m.handle(frame, heard);
    for (auto [reg, value] : kept)
        m.store(reg, value, heard);
    return out;
}

Modules::Heard Modules::hear(const Bytes& frame, std::optional<PcLine> pc, Clock::time_point heard) {
    Heard result;
    // Held across all modules, so no other thread can change registers or switches between one
    // module's turn and the next.
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        Station& st = m_stations[i];
        const LineSettings line = st.model.line();
        if (pc && !lineMatches(line, *pc))
            continue;
        result.heardByAny = true;
        // A copy, so the silence set below lasts for this request only. With silentAfter 3 the
        // module sends three replies and is silent from the fourth on, until its switches change.
        Faults f = st.faults;
        if (f.silentAfter != 0 && st.replies >= f.silentAfter)
            f.silent = true;
        // Comes before the checks on silence and exceptions: a silent module still stores what it
        // is sent.
        Outcome out = take(i, frame, heard, f);
        if (out.dropped)
            continue;
        result.takenByAny = true;
        // A broadcast is answered by a module alone on its line, never by one of several.
        const bool broadcast = frame[0] == 0 && m_stations.size() > 1;
        // The first module with a reply gives the answer; later ones still act on the frame.
        if (out.reply && !broadcast && !result.answer && !f.silent) {
            // Replaces a reply the model has already made, so a write may be stored although the
            // PC is told it failed.
            if (f.exception != 0)
                out.reply = exceptionReply(line.address, frame[1], f.exception);
            // Done last, so it spoils a forced exception as well. Flipping the last byte is enough
            // to make the CRC wrong.
            if (f.badCrc)
                out.reply->back() ^= 0xFF;
            result.answer = Answer{i, *out.reply, line, f};
        }
        // Noted even when no answer goes out, since a silent or broadcast write takes effect too.
        if (out.lineChanged || out.restart)
            result.acted.emplace_back(i, out);
    }
    // Each request counts once at most, however many modules the line has.
    if (!result.heardByAny)
        ++m_mismatched;
    else if (!result.takenByAny)
        ++m_dropped;
    return result;
}

// Takes the lock anew, because hear() released it while the reply was on its way.
void Modules::settle(const Heard& heard) {
    std::lock_guard lock(m_mutex);
    for (const auto& [i, out] : heard.acted) {
        if (out.lineChanged)
            m_stations[i].model.applyLineSettings();
        // Only the power-up time moves, which opens the reset window again; the registers keep
        // their values.
        if (out.restart)
            m_stations[i].model.powerUp(Clock::now());
    }
}

void Modules::noteReply(std::size_t station) {
    std::lock_guard lock(m_mutex);
    ++m_replies;
    // This count is what silentAfter is compared with in hear().
    ++m_stations[station].replies;
    m_lastEnd = Clock::now();
}

// Goes by the address a module answers to now, so a new one is found only after settle(). The
// first match wins.
std::optional<std::size_t> Modules::at(std::uint8_t address) const {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_stations.size(); ++i)
        if (m_stations[i].model.line().address == address)
            return i;
    return std::nullopt;
}

std::vector<LineSettings> Modules::lines() const {
    std::lock_guard lock(m_mutex);
    std::vector<LineSettings> out;
    for (const Station& st : m_stations)
        out.push_back(st.model.line());
    return out;
}

std::optional<std::uint16_t> Modules::read(std::size_t module, std::uint16_t reg) const {
    std::lock_guard lock(m_mutex);
    // A module index out of range reads like an unknown register: nothing.
    if (module >= m_stations.size())
        return std::nullopt;
    return m_stations[module].model.read(reg, Clock::now());
}

bool Modules::store(std::size_t module, std::uint16_t reg, std::uint16_t value) {
    std::lock_guard lock(m_mutex);
    return module < m_stations.size() && m_stations[module].model.store(reg, value, Clock::now());
}

void Modules::restart() {
    std::lock_guard lock(m_mutex);
    for (Station& st : m_stations)
        st.model.powerUp(Clock::now());
}

void Modules::setDrift(bool on) {
    std::lock_guard lock(m_mutex);
    for (Station& st : m_stations)
        st.model.setDrift(on, Clock::now());
}

void Modules::setFaults(std::size_t module, const Faults& faults) {
    std::lock_guard lock(m_mutex);
    if (module >= m_stations.size())
        return;
    m_stations[module].faults = faults;
    // The model works out the measurements and keeps its own copy of this switch, so both must be
    // set together.
    m_stations[module].model.setSensorError(faults.sensorError);
}

Faults Modules::faults(std::size_t module) const {
    std::lock_guard lock(m_mutex);
    return module < m_stations.size() ? m_stations[module].faults : Faults{};
}

std::uint64_t Modules::repliesSent(std::size_t module) const {
    std::lock_guard lock(m_mutex);
    return module < m_stations.size() ? m_stations[module].replies : 0;
}

std::uint64_t Modules::repliesSent() const {
    std::lock_guard lock(m_mutex);
    return m_replies;
}

Clock::time_point Modules::lastReplyEnd() const {
    std::lock_guard lock(m_mutex);
    return m_lastEnd;
}

std::uint64_t Modules::mismatchedRequests() const {
    std::lock_guard lock(m_mutex);
    return m_mismatched;
}

std::uint64_t Modules::droppedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

} // namespace vt36::sim
