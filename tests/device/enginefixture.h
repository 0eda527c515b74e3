#pragma once
// The engine on a scripted port in virtual time: the test owns the tick count, polls the port
// every 50 ms of it, ticks Timer1 when its 300 ms have run and lets the engine look at its reply
// timeout, as the event loop would.
#include "fakeview.h"

#include "device/engine.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "tests/support/frames.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>


class EngineTest : public ::testing::Test {
protected:
    static constexpr int kPort = 1;

    EngineTest()
        : engine(view, comm, timer1)
    {
        timer1.setInterval(300);
        comm.setTickSource([this] { return now; });
        QObject::connect(&comm, &cComm::OnComm, [this] {
            engine.onComm();
            if (timer1.isActive())
                timerStartedAt = now;
        });
        engine.setLocale(QLocale::c());
        view.texts["Slaveaddr"] = QStringLiteral("1");
        EXPECT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
        fake().clearCalls();
    }

    FakeBackend& fake() { return scoped.fake(); }

    // Frames written to the port, as hex text.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& w : scoped_const().writes)
            out.push_back(hexText(w.bytes));
        return out;
    }

    // Runs ms of virtual time in 50 ms poll steps; Timer1 ticks when its interval has passed.
    void advance(int ms)
    {
        for (int t = 0; t < ms; t += 50) {
            now += 50;
            comm.Poll();
            if (timer1.isActive() && now - timerStartedAt >= static_cast<std::uint32_t>(timer1.interval())) {
                ++timerTicks;
                engine.onTimer1Tick();
                timerStartedAt = now; // a timer left running ticks again one interval later
            }
            engine.checkReplyTimeout();
        }
    }

    // Bytes arrive at the port now; the reply is handled once enough time has run.
    void arrive(const vt36::Bytes& bytes) { fake().deliver(kPort, bytes); }
    void reply(const vt36::Bytes& bytes, int ms = 1000)
    {
        arrive(bytes);
        advance(ms);
    }

    bool click(const char* name) { return engine.handleButton(QString::fromLatin1(name)); }

    ScopedFakeBackend scoped;
    FakeView view;
    cComm comm;
    QTimer timer1;
    vt36::CommandEngine engine;
    std::uint32_t now = 1000;
    std::uint32_t timerStartedAt = 0;
    int timerTicks = 0;

private:
    const FakeBackend& scoped_const() const { return const_cast<ScopedFakeBackend&>(scoped).fake(); }
};
