// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modules of one simulated line, apart from how requests reach them: their registers, their
// test switches, who answers what, and the line's figures. The front ends (RTU on a pty in
// simulator.cpp, Modbus TCP in modbustcp.cpp) hand each request over as an RTU frame and send
// the answer back in their own framing and at their own pace. Every member locks; any thread may
// call them.
#include "modbus/bytes.h"
#include "sim/model.h"
#include "sim/simulator.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt36::sim {

class Modules {
public:
    explicit Modules(const Options& options);

    // The rate and stop bits a request was heard at (what the PC's port is set to).
    using PcLine = std::pair<int, int>;

    // One module's answer: its reply (CRC included), the line it sends it at, its switches.
    struct Answer {
        std::size_t station = 0;
        Bytes reply;
        LineSettings line;
        Faults faults;
    };
    // What a request came to: heard by no module (the line did not match), taken by none (bad
    // CRC, nobody at that address), the answer of one module, and what to do once it is out.
    struct Heard {
        bool heardByAny = false;
        bool takenByAny = false;
        std::optional<Answer> answer;
        std::vector<std::pair<std::size_t, Outcome>> acted; // line changes and restarts
    };
    // Every module hears frame, an RTU request with its CRC. pc: the PC side's line, which a
    // module must match to hear anything; nothing for a gateway's line, which the gateway has set
    // to the modules' own settings.
    Heard hear(const Bytes& frame, std::optional<PcLine> pc, Clock::time_point heard);
    // Once the reply is out (or none is coming): the line changes and restarts of hear().
    void settle(const Heard& heard);
    // A reply of station went out whole.
    void noteReply(std::size_t station);

    std::size_t count() const { return m_stations.size(); }
    std::optional<std::size_t> at(std::uint8_t address) const;
    // The slowest module's line: the character time that ends an RTU frame.
    std::vector<LineSettings> lines() const;

    std::optional<std::uint16_t> read(std::size_t module, std::uint16_t reg) const;
    bool store(std::size_t module, std::uint16_t reg, std::uint16_t value);
    void restart();
    void setDrift(bool on);
    void setFaults(std::size_t module, const Faults& faults);
    Faults faults(std::size_t module) const;
    // Edits every module's switches under the lock.
    template <class F> void editFaults(F edit) {
        std::lock_guard lock(m_mutex);
        for (Station& st : m_stations) {
            edit(st.faults);
            st.model.setSensorError(st.faults.sensorError);
        }
    }

    std::uint64_t repliesSent(std::size_t module) const;
    std::uint64_t repliesSent() const;
    Clock::time_point lastReplyEnd() const;
    std::uint64_t mismatchedRequests() const;
    std::uint64_t droppedFrames() const;

private:
    struct Station {
        Model model;
        Faults faults;
        std::uint64_t replies = 0;
    };
    std::uint8_t refusal(std::size_t i, const Bytes& frame, const Faults& f) const;
    Outcome take(std::size_t i, const Bytes& frame, Clock::time_point heard, const Faults& f);

    mutable std::mutex m_mutex;
    std::vector<Station> m_stations; // never resized once built
    std::uint64_t m_replies = 0;
    std::uint64_t m_mismatched = 0;
    std::uint64_t m_dropped = 0;
    Clock::time_point m_lastEnd{};
};

// Time for one character on a module's line: start bit, 8 data bits, parity, stop bits.
std::chrono::nanoseconds charTime(const LineSettings& line);

} // namespace vt36::sim
