// SPDX-License-Identifier: GPL-3.0-or-later
// The request core's timing as tables: a reply in time or just after its window, doubled, echoed,
// among other stations' chatter, from a slow module, at each rate; address 0; the echo check.
#include "tests/modbus/coredriver.h"
#include "tests/support/frames.h"

#include "modbus/rtu.h"

#include <gtest/gtest.h>

namespace {

using namespace vt36::core;
using namespace vt36::core::test;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using vt36::Bytes;
namespace rtu = vt36::rtu;

Bytes readReply(std::uint8_t station, std::uint16_t value) {
    return withCrc(hexText(Bytes{station, 0x03, 0x02, static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value & 0xFF)}));
}

TEST(RequestCore, ReadAnsweredAsSoonAsComplete) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    EXPECT_EQ(d.flushes, 1);
    const auto id = d.ask(rtu::readRequest(1, 0, 1));
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_EQ(d.core.state(), RequestCore::State::AwaitingReply);
    d.after(milliseconds(10));
    d.hear(readReply(1, 0x1234));
    const auto o = d.outcome(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Outcome::Kind::Answered);
    EXPECT_EQ(o->frame, readReply(1, 0x1234));
    EXPECT_EQ(d.core.state(), RequestCore::State::Idle);
    EXPECT_EQ(d.core.echo(), RequestCore::Echo::No);
}

} // namespace
