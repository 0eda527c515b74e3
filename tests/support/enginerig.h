// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine on a scripted port in virtual time, wired as the window wires it: the caller owns
// the tick count, polls the port every 50 ms of it and ticks Timer1 when its 300 ms have run, as
// the event loop would. Shared by the engine tests and the reply fuzzer.
//
//   EngineRig<FakeView> rig;        // rig.open() opens port 1 at 9600
//   rig.engine.handleButton("Command8");
//   rig.fake().deliver(EngineRig<FakeView>::kPort, reply);
//   rig.advance(1000);
#include "device/engine.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"

#include <QLocale>
#include <QTimer>

#include <cstdint>
#include <functional>

template <class ViewT> class EngineRig {
public:
    static constexpr int kPort = 1;
    static constexpr int kPollMs = 50;
    static constexpr int kReplyWaitMs = 300;

    explicit EngineRig(std::uint32_t start = 1000) : now(start), engine(view, comm, timer1) {
        timer1.setInterval(kReplyWaitMs);
        comm.setTickSource([this] { return now; });
        QObject::connect(&comm, &cComm::OnComm, &engine, [this] {
            // The engine starts the display wait when it takes an answer, from a stopped timer.
            const bool running = timer1.isActive();
            engine.onComm();
            if (timer1.isActive() && !running)
                timerStartedAt = now;
        });
        engine.setLocale(QLocale::c());
    }

    // Opens the rig's port at 9600; true when it opened.
    bool open() { return comm.OpenComm(kPort, 9600, 0, 0) == 0; }

    FakeBackend& fake() { return scoped.fake(); }
    const FakeBackend& fake() const { return const_cast<ScopedFakeBackend&>(scoped).fake(); }

    // Runs ms of virtual time in 50 ms poll steps; Timer1 ticks when its interval has passed.
    // afterPoll and afterTick are checks a caller may hook in; a step starts only while keepGoing
    // (if set) holds.
    void advance(int ms) {
        for (int t = 0; t < ms && (!keepGoing || keepGoing()); t += kPollMs) {
            now += kPollMs;
            comm.Poll();
            if (afterPoll)
                afterPoll();
            if (timer1.isActive() && now - timerStartedAt >= static_cast<std::uint32_t>(timer1.interval())) {
                ++timerTicks;
                engine.onTimer1Tick();
                timerStartedAt = now; // a timer left running ticks again one interval later
                if (afterTick)
                    afterTick();
            }
            engine.checkReplyTimeout();
        }
    }

    ScopedFakeBackend scoped;
    ViewT view;
    std::uint32_t now;
    cComm comm;
    QTimer timer1;
    vt36::CommandEngine engine;
    std::uint32_t timerStartedAt = 0;
    int timerTicks = 0;
    std::function<void()> afterPoll;
    std::function<void()> afterTick;
    std::function<bool()> keepGoing;
};
