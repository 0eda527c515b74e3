// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine on a scripted port in virtual time (the kit's EngineRig) with the window face.
#include "tests/support/fakeview.h"

#include "device/engine.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "tests/support/enginerig.h"
#include "tests/support/frames.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

class EngineTest : public ::testing::Test, public EngineRig<FakeView> {
protected:
    EngineTest() {
        view.texts["Slaveaddr"] = QStringLiteral("1");
        EXPECT_EQ(comm.OpenComm(kPort, 9600, 0, 0), 0);
        // A line whose echo a first read has shown already: the cases here are about what
        // comes after; the echo check before a first write has its own.
        engine.setLineEchoes(false);
        fake().clearCalls();
    }

    // Frames written to the port, as hex text.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& w : fake().writes)
            out.push_back(hexText(w.bytes));
        return out;
    }

    // Bytes arrive at the port now; the reply is handled, and a copy of it waited out, once enough
    // time has run.
    void arrive(const vt36::Bytes& bytes) { fake().deliver(kPort, bytes); }
    void reply(const vt36::Bytes& bytes, int ms = 1300) {
        arrive(bytes);
        advance(ms);
    }

    bool click(const char* name) { return engine.handleButton(QString::fromLatin1(name)); }
};
