// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test's driver of the request core: feeds it events at chosen times and keeps what it did.
#include "modbus/requestcore.h"
#include "modbus/rtuframer.h"

#include <map>
#include <optional>
#include <vector>

namespace vt36::core::test {

struct Sent {
    RequestId id = 0;
    Bytes bytes;
    Micros at{0};
};

class CoreDriver {
public:
    explicit CoreDriver(const Framer& framer) : core(framer) {}

    void take(const Actions& actions) {
        for (const Action& a : actions) {
            switch (a.kind) {
            case Action::Kind::Send:
                sent.push_back(Sent{a.request, a.bytes, now});
                break;
            case Action::Kind::WakeAt:
                wake = a.at;
                break;
            case Action::Kind::Done:
                done.push_back(a);
                outcomes[a.request].push_back(a.outcome);
                break;
            case Action::Kind::Log:
                logs.push_back(a);
                break;
            case Action::Kind::Flush:
                ++flushes;
                break;
            }
        }
    }
    void open(Micros busyUntil = Micros{0}) { take(core.opened(now, busyUntil)); }
    void close() { take(core.closed(now)); }
    RequestId ask(const Bytes& bytes, Micros turnaround = Micros{21000}, bool timeBound = false) {
        return ask(Request{bytes, turnaround, timeBound});
    }
    RequestId ask(const Request& request) {
        RequestId id = 0;
        take(core.queue(request, now, &id));
        return id;
    }
    void hear(const Bytes& bytes) { take(core.bytesArrived(now, bytes)); }
    // Moves the clock to t, firing every wake due on the way.
    void runTo(Micros t) {
        while (wake && *wake <= t) {
            now = std::max(now, *wake);
            wake.reset();
            take(core.timerFired(now));
        }
        now = std::max(now, t);
    }
    void after(Micros d) { runTo(now + d); }
    // Fires wakes until the core asks for none (or a bound is reached).
    void settle(int bound = 64) {
        for (int i = 0; i < bound && wake; ++i) {
            now = std::max(now, *wake);
            wake.reset();
            take(core.timerFired(now));
        }
    }
    // Fires wakes until the core has sent count requests (one waiting for quiet or the guard).
    void untilSent(std::size_t count, int bound = 16) {
        for (int i = 0; i < bound && wake && sent.size() < count; ++i) {
            now = std::max(now, *wake);
            wake.reset();
            take(core.timerFired(now));
        }
    }
    std::optional<Outcome> outcome(RequestId id) const {
        const auto it = outcomes.find(id);
        if (it == outcomes.end() || it->second.empty())
            return std::nullopt;
        return it->second.front();
    }

    RequestCore core;
    Micros now{1000000};
    std::optional<Micros> wake;
    std::vector<Sent> sent;
    std::vector<Action> done;
    std::map<RequestId, std::vector<Outcome>> outcomes;
    std::vector<Action> logs;
    int flushes = 0;
};

} // namespace vt36::core::test
