// SPDX-License-Identifier: GPL-3.0-or-later
// Several simulated modules on one pty: each its own registers and address, the broadcast, an
// address moved on the line, and switches for one module while the others answer.
#include "device/guards.h"
#include "device/registers.h"
#include "modbus/module1.h"
#include "sim/simulator.h"
#include "tests/sim/ptyclient.h"
#include "tests/support/frames.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vt36::Bytes;
using vt36::sim::Faults;
using vt36::sim::Options;
using vt36::sim::Simulator;
using vt36::test::PtyClient;

namespace {

// No reply becomes the text "(silence)", so a missing answer compares like any other reply and
// reads clearly in a failure message.
std::string hexOf(const Bytes& b) {
    return b.empty() ? "(silence)" : Module1::GetHEXString(b);
}

// The cast keeps the low byte, so a 16-bit value has to be split by the caller: 500 is passed as
// 500 >> 8 (01) and 500 & 0xFF (F4).
std::string field(int v) {
    return Module1::HexField(std::uint8_t(v));
}

// "AA 03 00 21 00 01": the hardware ID of the module at address a.
Bytes readId(int a) {
    return withCrc(field(a) + " 03 00 21 00 01");
}

// The reply to readId(a) as hexOf would print it. Address 1 with id 500 gives "01 03 02 01 F4"
// plus the checksum, where 02 counts the two data bytes.
std::string idReply(int a, int id) {
    return hexOf(withCrc(field(a) + " 03 02 " + field(id >> 8) + " " + field(id & 0xFF)));
}

struct AddressListCase {
    const char* name;
    const char* text;
    std::vector<std::uint8_t> want; // empty: refused
};

void PrintTo(const AddressListCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressList : public ::testing::TestWithParam<AddressListCase> {};

// An empty want marks a list that must be refused, and a refusal has to come with a reason in
// error. An accepted list is compared in order, so "9,3" must not come back sorted.
TEST_P(AddressList, Parses) {
    std::string error;
    auto got = vt36::sim::parseAddressList(GetParam().text, &error);
    if (GetParam().want.empty()) {
        EXPECT_FALSE(got);
        EXPECT_FALSE(error.empty());
    } else {
        // ASSERT rather than EXPECT, because the next line dereferences got.
        ASSERT_TRUE(got) << error;
        EXPECT_EQ(*got, GetParam().want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, AddressList,
    ::testing::Values(AddressListCase{"one", "7", {7}},
                      AddressListCase{"list_and_range", "1,2,5-8", {1, 2, 5, 6, 7, 8}},
                      AddressListCase{"order_kept", "9,3", {9, 3}},
                      AddressListCase{"whole_range", "1-247",
                                      [] {
                                          std::vector<std::uint8_t> all;
                                          // The counter is an int and is narrowed at the push. The
                                          // 247 addresses are built here instead of being written
                                          // out.
                                          for (int a = 1; a <= 247; ++a)
                                              all.push_back(std::uint8_t(a));
                                          return all;
                                      }()},
                      AddressListCase{"zero", "0", {}}, AddressListCase{"past_247", "240-248", {}},
                      AddressListCase{"twice", "1,2,1", {}},
                      AddressListCase{"overlapping_ranges", "1-4,3-6", {}},
                      AddressListCase{"backwards", "8-5", {}}, AddressListCase{"empty_item", "1,,2", {}},
                      AddressListCase{"trailing_comma", "1,", {}}, AddressListCase{"sign", "+3", {}},
                      AddressListCase{"space", "1, 2", {}}, AddressListCase{"empty", "", {}}),
    [](const auto& row) { return std::string(row.param.name); });

class Line : public ::testing::Test {
protected:
    // Module i answers at addresses[i] with hardware id firstId + i, which the tests rely on when
    // they compute expected ids. The simulator has to be started before the client opens its slave
    // path.
    void start(std::vector<std::uint8_t> addresses, std::uint16_t firstId = 500) {
        Options o;
        o.addresses = std::move(addresses);
        o.hardwareId = firstId;
        o.drift = false;
        sim = std::make_unique<Simulator>(o);
        std::string err;
        ASSERT_TRUE(sim->start(&err)) << err;
        pc = std::make_unique<PtyClient>(sim->slavePath());
        ASSERT_TRUE(pc->ok());
    }
    // The wait is a deadline, not a fixed delay: once bytes arrive, the client stops after 60 ms
    // without another. An expected silence costs the whole wait, which is why those calls pass a
    // shorter one.
    std::string ask(const Bytes& request, std::chrono::milliseconds wait = 300ms) {
        return hexOf(pc->ask(request, wait));
    }
    // Members are destroyed in reverse order, so the client closes its end of the pty before the
    // simulator goes away.
    std::unique_ptr<Simulator> sim;
    std::unique_ptr<PtyClient> pc;
};

TEST_F(Line, EachModuleAnswersOnlyItsOwnAddressWithItsOwnRegisters) {
    start({1, 2, 5, 6});
    ASSERT_EQ(sim->moduleCount(), 4u);
    const int ids[] = {500, 501, 502, 503};
    const int at[] = {1, 2, 5, 6};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ask(readId(at[i])), idReply(at[i], ids[i])) << "address " << at[i];
    // Address 3 lies in the gap between 2 and 5, so no module takes the frame and the simulator
    // counts it as dropped.
    EXPECT_EQ(ask(readId(3), 200ms), "(silence)");
    EXPECT_EQ(sim->droppedFrames(), 1u);
    // A write reaches its own module only.
    EXPECT_EQ(ask(withCrc("05 06 00 9B 01 2C")), hexOf(withCrc("05 06 00 9B 01 2C")));
    // The simulator's own calls take a module index, not a line address: index 2 is the module at
    // address 5. The written 01 2C is 300.
    EXPECT_EQ(sim->readRegister(2, vt36::reg::kAlarmTempHigh), 300);
    for (std::size_t other : {0u, 1u, 3u})
        EXPECT_NE(sim->readRegister(other, vt36::reg::kAlarmTempHigh), 300) << "module " << other;
    // Four id reads and one write were answered; the unanswered read of address 3 adds nothing.
    // Index 2 sent two of the five, its id and the echo of the write.
    EXPECT_EQ(sim->repliesSent(), 5u);
    EXPECT_EQ(sim->repliesSent(2), 2u);
}

TEST_F(Line, AllActOnTheBroadcastAndNoneAnswers) {
    start({3, 4, 7});
    EXPECT_EQ(ask(withCrc("00 06 00 9B 00 FF"), 200ms), "(silence)");
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(sim->readRegister(i, vt36::reg::kAlarmTempHigh), 0x00FF) << "module " << i;
    // A read sent to address 0 is not answered either when several modules share the line. The
    // reply counter below shows that nothing was sent, rather than sent and missed by the client.
    EXPECT_EQ(ask(withCrc("00 03 00 00 00 01"), 200ms), "(silence)");
    EXPECT_EQ(sim->repliesSent(), 0u);
}

// With a single module there can be no collision, so a read of address 0 is answered, and under
// the module's own address 7. The id 36017 is 8C B1, which also covers a high byte above 7F.
TEST_F(Line, OneModuleAloneStillAnswersTheBroadcast) {
    start({7}, 36017);
    EXPECT_EQ(ask(withCrc("00 03 00 21 00 01")), idReply(7, 36017));
}

TEST_F(Line, AnAddressWriteMovesTheModuleUnlessAnotherHoldsIt) {
    start({1, 2, 5});
    // 2 -> 9: answered at the old address, then the module is at 9 only.
    EXPECT_EQ(ask(withCrc("02 06 00 1E 00 09")), hexOf(withCrc("02 06 00 1E 00 09")));
    EXPECT_EQ(ask(readId(2), 200ms), "(silence)");
    // The id 501 shows that this is the same module as before, now at 9. Its index stays 1, which
    // moduleAt confirms.
    EXPECT_EQ(ask(readId(9)), idReply(9, 501));
    EXPECT_EQ(sim->moduleAt(9), 1u);
    // 9 -> 5 would put two modules at 5: refused, nothing moves.
    EXPECT_EQ(ask(withCrc("09 06 00 1E 00 05")), hexOf(withCrc("09 86 04")));
    EXPECT_EQ(ask(readId(5)), idReply(5, 502));
    EXPECT_EQ(ask(readId(9)), idReply(9, 501));
    // The same through function 16, and writing a module's own address is fine.
    EXPECT_EQ(ask(withCrc("09 10 00 1E 00 01 02 00 01")), hexOf(withCrc("09 90 04")));
    EXPECT_EQ(ask(withCrc("05 06 00 1E 00 05")), hexOf(withCrc("05 06 00 1E 00 05")));
    // A broadcast of one address: the first module takes it, the others are refused silently.
    EXPECT_EQ(ask(withCrc("00 06 00 1E 00 20"), 200ms), "(silence)");
    // Index 0 moves from 1 to 0x20 (32). The other two then find that address taken and keep 9 and
    // 5, as the id reads below confirm.
    EXPECT_EQ(sim->moduleAt(0x20), 0u);
    EXPECT_EQ(ask(readId(9)), idReply(9, 501));
    EXPECT_EQ(ask(readId(5)), idReply(5, 502));
}

TEST_F(Line, AResetThatWouldClashWithAddressOneIsRefused) {
    start({1, 2});
    // The address is left off the front so the same write can be sent to either module. The guard
    // value is split into its high and low byte.
    const std::string reset =
        " 06 01 09 " + field(vt36::kResetGuardValue >> 8) + " " + field(vt36::kResetGuardValue & 0xFF);
    // A reset takes a module back to address 1. Module 2 may not go there while another module
    // holds it, so it answers 86 (06 with the top bit set) and code 04.
    EXPECT_EQ(ask(withCrc("02" + reset)), hexOf(withCrc("02 86 04")));
    EXPECT_EQ(ask(withCrc("01" + reset)), hexOf(withCrc("01" + reset))); // already at 1
}

struct OneModuleCase {
    const char* name;
    Faults faults;         // for the module at address 2 only
    const char* request;   // to address 2
    const char* reply2;    // its reply; "" silence
    std::uint16_t stored2; // alarm_temp_high of module 2 afterwards
};

void PrintTo(const OneModuleCase& c, std::ostream* os) {
    *os << c.name;
}

// Line already derives from testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OneModuleFault : public Line, public ::testing::WithParamInterface<OneModuleCase> {};

TEST_P(OneModuleFault, OthersAnswerAsUsual) {
    const auto& c = GetParam();
    start({1, 2, 3});
    // Index 1 is the module at address 2, the one c.request is sent to.
    sim->setFaults(1, c.faults);
    // An empty reply2 must skip withCrc, since a checksum over nothing would not compare equal to
    // "(silence)".
    EXPECT_EQ(ask(withCrc(c.request), 400ms), *c.reply2 ? hexOf(withCrc(c.reply2)) : "(silence)");
    EXPECT_EQ(sim->readRegister(1, vt36::reg::kAlarmTempHigh), c.stored2);
    // The neighbours get the same write after the faulty module has handled its request, and must
    // both echo and store it. Address a has index a - 1.
    for (int a : {1, 3}) {
        const std::string write = field(a) + " 06 00 9B 01 2C";
        EXPECT_EQ(ask(withCrc(write)), hexOf(withCrc(write))) << "address " << a;
        EXPECT_EQ(sim->readRegister(std::size_t(a - 1), vt36::reg::kAlarmTempHigh), 300);
    }
}

// Read from the register table, so the expected value follows a changed default. It tells a write
// that was not stored from one that was only while the default is not 300.
const auto kInitialHigh = std::uint16_t(vt36::reg::rowOf("alarm_temp_high").initial);

// The silent and exception faults alter just the reply: the 300 is stored all the same. A refused
// setting answers with an exception and keeps its old value, while a forgotten one echoes the
// write as if it had worked and keeps the old value too. The block case writes 5 to 9A and 300 to
// 9B in one request, and refusing 9B alone makes the whole request answer with an exception, code
// 04 when refuseCode is not given.
INSTANTIATE_TEST_SUITE_P(
    Sim, OneModuleFault,
    ::testing::Values(OneModuleCase{"silent", {.silent = true}, "02 06 00 9B 01 2C", "", 300},
                      OneModuleCase{"exception", {.exception = 6}, "02 06 00 9B 01 2C", "02 86 06", 300},
                      OneModuleCase{"refuse_one_setting",
                                    {.refuse = {"alarm_temp_high"}, .refuseCode = 3},
                                    "02 06 00 9B 01 2C",
                                    "02 86 03",
                                    kInitialHigh},
                      OneModuleCase{"refuse_within_a_block",
                                    {.refuse = {"alarm_temp_high"}},
                                    "02 10 00 9A 00 02 04 00 05 01 2C",
                                    "02 90 04",
                                    kInitialHigh},
                      OneModuleCase{"refused_setting_leaves_others",
                                    {.refuse = {"alarm_temp_low"}},
                                    "02 06 00 9B 01 2C",
                                    "02 06 00 9B 01 2C",
                                    300},
                      OneModuleCase{"forget_one_setting",
                                    {.forget = {"alarm_temp_high"}},
                                    "02 06 00 9B 01 2C",
                                    "02 06 00 9B 01 2C",
                                    kInitialHigh}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Line, ASlowModuleDelaysOnlyItsOwnReplies) {
    start({1, 2});
    Faults slow;
    slow.slow = 150ms;
    sim->setFaults(1, slow);
    // The reply itself is not needed here, just its timing. Each ask overwrites sentAt and
    // arrivals, so the timing check has to come before the next request.
    pc->ask(readId(1));
    EXPECT_LT(pc->arrivals().front() - pc->sentAt(), 100ms);
    EXPECT_EQ(hexOf(pc->ask(readId(2))), idReply(2, 501));
    // Measured from just before the request is written to the first reply byte. The 100 ms limit
    // above is below the 150 ms delay, so a delay applied to the wrong module would fail there.
    EXPECT_GE(pc->arrivals().front() - pc->sentAt(), 150ms);
}

TEST_F(Line, AModuleMovedToAnotherRateHearsOnlyThere) {
    start({1, 2});
    // The write is still answered at the old rate; the new one applies from the next request on.
    EXPECT_EQ(ask(withCrc("02 06 00 1F 00 06")), hexOf(withCrc("02 06 00 1F 00 06"))); // 19200
    EXPECT_EQ(ask(readId(2), 200ms), "(silence)");
    EXPECT_EQ(ask(readId(1)), idReply(1, 500));
    // The line settings belong to the terminal, not to one descriptor, so opening this client
    // changes the rate for pc as well. The checks at 9600 therefore come first.
    PtyClient fast(sim->slavePath(), B19200);
    EXPECT_EQ(hexOf(fast.ask(readId(2))), idReply(2, 501));
    EXPECT_EQ(hexOf(fast.ask(readId(1), 200ms)), "(silence)");
}

} // namespace
