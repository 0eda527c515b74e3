// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request core's clock for a driver that has only the port object's tick count: microseconds
// since the first reading, never wrapping (the 32-bit millisecond count wraps after 49.7 days).
#include "modbus/framer.h"

#include <chrono>
#include <cstdint>

namespace vt36 {

class TickClock {
public:
    // The time at tick, which must not lie before the last one read.
    core::Micros at(std::uint32_t tick) {
        m_elapsed = peek(tick);
        m_lastTick = tick;
        m_started = true;
        return m_elapsed;
    }
    // The same without moving the clock on.
    core::Micros peek(std::uint32_t tick) const {
        if (!m_started)
            return m_elapsed;
        // Unsigned difference: the wrap of the tick count changes nothing.
        return m_elapsed + std::chrono::milliseconds(tick - m_lastTick);
    }

private:
    core::Micros m_elapsed{0};
    std::uint32_t m_lastTick = 0;
    bool m_started = false;
};

} // namespace vt36
