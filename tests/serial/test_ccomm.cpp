// SPDX-License-Identifier: GPL-3.0-or-later
// cComm against the scripted backend, in virtual time: every poll is a direct call and the tick
// count is a variable, so minutes of line time run in microseconds.
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "serial/global.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

using Calls = std::vector<std::string>;

// Drives one cComm against the fake backend with no event loop: a test delivers bytes or scripts
// results, calls tick() to advance the variable clock and poll once, then checks the recorded
// calls, the counted OnComm signals and the frames collected from OnSend. SetUp must hand over the
// timer and the clock before a test opens a port. Most tests begin with openPort3(), so the calls
// they check are those made after the open. The parameterized fixtures below derive from this one
// and add a table row.
class CommTest : public ::testing::Test {
protected:
    void SetUp() override {
        comm.InitObject(&timer);
        // The lambda reads the member at each call, so assigning to now moves the object's time at
        // once, even across the wrap of the 32-bit count.
        comm.setTickSource([this] { return now; });
        QObject::connect(&comm, &cComm::OnComm, [this] { ++onComm; });
        QObject::connect(&comm, &cComm::OnSend, [this](const vt36::Bytes& b) { sent.push_back(b); });
    }

    // One poll, ms after the previous one.
    void tick(std::uint32_t ms = 50) {
        // Time moves before the poll, so bytes delivered ahead of tick(ms) are stamped with the
        // new time, not with the time of delivery.
        now += ms;
        comm.Poll();
    }

    // Opens port 3 at 9600 8N1 and forgets the calls that took.
    void openPort3() {
        fake.openable = {3};
        // ASSERT_EQ returns from the enclosing function on failure, so this helper has to return
        // void.
        ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
        fake.clearCalls();
    }

    // Declared before comm: the object closes its port in the backend when it ends.
    ScopedFakeBackend scoped;
    FakeBackend& fake = scoped.fake();
    QTimer timer;
    // Starts away from zero, so a time stamp still at its initial 0 would not pass for a fresh
    // one.
    std::uint32_t now = 1000;
    cComm comm;
    int onComm = 0;
    std::vector<vt36::Bytes> sent;
};

TEST(GlobalTest, BaudCodesFollowTheTableAndUnknownRatesGiveMinusOne) {
    EXPECT_EQ(Global::GetBaudCode(50), 0);
    EXPECT_EQ(Global::GetBaudCode(9600), 12);
    EXPECT_EQ(Global::GetBaudCode(921600), 19);
    // 9601 shows that the match is exact, not to the nearest rate; 0 and -9600 show that odd input
    // gives the same -1.
    for (int rate : {43000, 56000, 0, -9600, 9601})
        EXPECT_EQ(Global::GetBaudCode(rate), -1) << rate;
    // The round trip proves the two lookups are inverses over codes 0 to 19; a hole in the table
    // would give back something other than the code.
    for (int code = 0; code < 20; ++code)
        EXPECT_EQ(Global::GetBaudCode(Global::BaudRateOfCode(code)), code);
    EXPECT_EQ(Global::BaudRateOfCode(20), -1);
}

TEST_F(CommTest, ListsOpenablePortsProbingEachNumberOnceWithItsClose) {
    fake.openable = {1, 3};
    // The stale entry must vanish: the list is replaced, not appended to.
    std::vector<std::int32_t> list{42};
    EXPECT_EQ(comm.GetComPortList(list), 2);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0], 1);
    EXPECT_EQ(list[1], 3);
    // Found ports are packed at the front and the rest is 0, so the returned count says how many
    // entries are valid.
    EXPECT_TRUE(std::all_of(list.begin() + 2, list.end(), [](int v) { return v == 0; }));

    Calls expected;
    // The close follows even a refused open, so ports 2 and 4 to 100 show the same pair of calls
    // as the two that open.
    for (int n = 1; n <= 100; ++n) {
        expected.push_back("sio_open(" + std::to_string(n) + ")");
        expected.push_back("sio_close(" + std::to_string(n) + ")");
    }
    EXPECT_EQ(fake.callTexts(), expected);
    EXPECT_FALSE(fake.isOpen(1));
    EXPECT_FALSE(fake.isOpen(3));
}

// A probe ends in sio_close, which would shut the port in use. The held number is therefore listed
// without being probed.
TEST_F(CommTest, ListingWhileOpenKeepsTheHeldPortOpenAndListsIt) {
    openPort3();
    fake.openable = {1, 3};
    std::vector<std::int32_t> list;
    EXPECT_EQ(comm.GetComPortList(list), 2);
    EXPECT_EQ(list[1], 3);
    // The first argument of a recorded call is the port number, so this proves that no call of any
    // kind went to port 3.
    for (const auto& call : fake.calls)
        EXPECT_NE(call.args.front(), 3) << call.text();
    EXPECT_TRUE(fake.isOpen(3));
    EXPECT_TRUE(comm.PortOpen());
}

TEST_F(CommTest, OpenSetsUpThePortInOrderAndStartsTheTimer) {
    fake.openable = {3};
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    // 12 is the code for 9600 and 3 the mode for 8 data bits, no parity, one stop bit. The write
    // timeout comes last because it is worked out from the rate that sio_getbaud reports.
    EXPECT_EQ(fake.callTexts(),
              (Calls{"sio_open(3)", "sio_ioctl(3,12,3)", "sio_flowctrl(3,0)", "sio_DTR(3,1)", "sio_RTS(3,1)",
                     "sio_getbaud(3)", "sio_SetWriteTimeouts(3,100)"}));
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 50);
    EXPECT_EQ(comm.PortNumber(), 3);
    EXPECT_EQ(fake.dtr(3), 1);
    EXPECT_EQ(fake.rts(3), 1);
}

// stopBit and parity are the positions given to OpenComm; mode is the value expected in sio_ioctl.
struct ModeRow {
    const char* name;
    int stopBit;
    int parity;
    int mode;
};

// GoogleTest finds this overload by argument lookup and prints the row's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const ModeRow& row, std::ostream* os) {
    *os << row.name;
}

class OpenModeTest : public CommTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(OpenModeTest, LineSettingsBecomeTheLibraryMode) {
    const ModeRow& row = GetParam();
    fake.openable = {2};
    ASSERT_EQ(comm.OpenComm(2, 19200, row.stopBit, row.parity), 0);
    EXPECT_EQ(fake.callTexts("sio_ioctl"), Calls{"sio_ioctl(2,13," + std::to_string(row.mode) + ")"});
}

// The mode is an OR of three parts: 0x03 for 8 data bits, 0x04 for two stop bits, and 0x08 for odd
// or 0x18 for even parity. Two stop bits with even parity thus give 0x03 + 0x04 + 0x18 = 0x1F.
INSTANTIATE_TEST_SUITE_P(Modes, OpenModeTest,
                         ::testing::Values(ModeRow{"one_stop_no_parity", 0, 0, 0x03},
                                           ModeRow{"odd", 0, 1, 0x0B}, ModeRow{"even", 0, 2, 0x1B},
                                           ModeRow{"two_stop", 1, 0, 0x07},
                                           ModeRow{"two_stop_odd", 1, 1, 0x0F},
                                           ModeRow{"two_stop_even", 1, 2, 0x1F},
                                           // Unknown positions keep the codes at creation: 1 stop, no parity.
                                           ModeRow{"unknown_positions", 2, -1, 0x03}),
                         [](const auto& row) { return std::string(row.param.name); });

// The stop and parity codes outlive CloseComm. Positions 7 and 3 match nothing, so the second open
// reuses two stop bits and even parity: 3 + 4 + 24 = 31.
TEST_F(CommTest, UnknownLinePositionsKeepThePreviousCodes) {
    fake.openable = {2};
    ASSERT_EQ(comm.OpenComm(2, 9600, 1, 2), 0);
    comm.CloseComm();
    fake.clearCalls();
    ASSERT_EQ(comm.OpenComm(2, 9600, 7, 3), 0);
    EXPECT_EQ(fake.callTexts("sio_ioctl"), Calls{"sio_ioctl(2,12,31)"});
}

struct RefusalRow {
    const char* name;
    const char* refused; // the library call that fails
    Calls calls;         // every call of the OpenComm
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}

class OpenRefusedTest : public CommTest, public ::testing::WithParamInterface<RefusalRow> {};

// Whichever step fails, OpenComm gives the same 1 and undoes the open; the library's own -7 is not
// passed on.
TEST_P(OpenRefusedTest, ARefusedStepClosesThePortAndLeavesTheTimerStopped) {
    const RefusalRow& row = GetParam();
    fake.openable = {4};
    fake.setResult(row.refused, -7);
    // Started beforehand so that the check below proves OpenComm stops it; an idle timer would
    // pass without that.
    timer.start();
    EXPECT_EQ(comm.OpenComm(4, 9600, 0, 0), 1);
    EXPECT_EQ(fake.callTexts(), row.calls);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(fake.isOpen(4));
}

// A row's list is the successful sequence cut off after the refused call, with sio_close added.
// The close comes even when sio_open itself was refused.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenRefusedTest,
    ::testing::Values(RefusalRow{"open", "sio_open", {"sio_open(4)", "sio_close(4)"}},
                      RefusalRow{"ioctl", "sio_ioctl", {"sio_open(4)", "sio_ioctl(4,12,3)", "sio_close(4)"}},
                      RefusalRow{"flowctrl",
                                 "sio_flowctrl",
                                 {"sio_open(4)", "sio_ioctl(4,12,3)", "sio_flowctrl(4,0)", "sio_close(4)"}},
                      RefusalRow{"dtr",
                                 "sio_DTR",
                                 {"sio_open(4)", "sio_ioctl(4,12,3)", "sio_flowctrl(4,0)", "sio_DTR(4,1)",
                                  "sio_close(4)"}},
                      RefusalRow{"rts",
                                 "sio_RTS",
                                 {"sio_open(4)", "sio_ioctl(4,12,3)", "sio_flowctrl(4,0)", "sio_DTR(4,1)",
                                  "sio_RTS(4,1)", "sio_close(4)"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(CommTest, APortThatIsNotThereGivesOne) {
    fake.openable = {};
    EXPECT_EQ(comm.OpenComm(9, 9600, 0, 0), 1);
    EXPECT_EQ(fake.callTexts(), (Calls{"sio_open(9)", "sio_close(9)"}));
}

TEST_F(CommTest, AFailedOpenLeavesNothingBehindForTheNextTry) {
    fake.openable = {3};
    // pushResult answers one call and is then used up, unlike setResult, so the second open meets
    // a working sio_DTR.
    fake.pushResult("sio_DTR", -8);
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), 1);
    EXPECT_FALSE(fake.isOpen(3));
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_TRUE(timer.isActive());
}

// The open check comes before the arguments are stored: rate 300, two stop bits and even parity
// leave no trace in the codes of the running port.
TEST_F(CommTest, OpenWhileOpenGivesTwoAndChangesNothing) {
    openPort3();
    fake.openable = {3, 5};
    EXPECT_EQ(comm.OpenComm(5, 300, 1, 2), 2);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(comm.PortNumber(), 3);
    EXPECT_EQ(comm.BaudCode(), 12);
    EXPECT_EQ(comm.StopBitsCode(), 0);
    EXPECT_EQ(comm.ParityCode(), 0);
    EXPECT_TRUE(timer.isActive());
}

// The settings are stored before the rate is judged, so the port number and the stop and parity
// codes change even though the open is refused. The baud code becomes -1. The timer keeps running,
// unlike after a refused library step.
TEST_F(CommTest, RatesOutsideTheTableGiveThreeWithoutTouchingLibraryOrTimer) {
    for (int rate : {43000, 56000}) {
        timer.start();
        EXPECT_EQ(comm.OpenComm(6, rate, 1, 1), 3) << rate;
        EXPECT_TRUE(fake.calls.empty()) << rate;
        EXPECT_TRUE(timer.isActive()) << rate;
        EXPECT_FALSE(comm.PortOpen());
        EXPECT_EQ(comm.PortNumber(), 6);
        EXPECT_EQ(comm.BaudCode(), -1);
        EXPECT_EQ(comm.StopBitsCode(), 0x04);
        EXPECT_EQ(comm.ParityCode(), 0x08);
    }
}

// standing is the timeout set at the open and put back after a write; write is the one in force
// while a frame goes out. Both are in milliseconds.
struct TimeoutRow {
    const char* name;
    long reported; // what sio_getbaud answers
    std::uint32_t standing;
    std::uint32_t write;
};

void PrintTo(const TimeoutRow& row, std::ostream* os) {
    *os << row.name;
}

class WriteTimeoutTest : public CommTest, public ::testing::WithParamInterface<TimeoutRow> {};

TEST_P(WriteTimeoutTest, AWriteRunsUnderItsOwnTimeoutAndTheStandingOneComesBack) {
    const TimeoutRow& row = GetParam();
    fake.openable = {3};
    // The reported rate differs from the 9600 asked for in most rows, which shows that the
    // timeouts follow what the library reports and not the OpenComm argument.
    fake.reportedBaud = row.reported;
    ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    EXPECT_EQ(fake.writeTimeout(3), row.standing);
    fake.clearCalls();

    const vt36::Bytes frame{0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0A};
    comm.SendData(frame);
    const std::string w = std::to_string(row.write);
    const std::string s = std::to_string(row.standing);
    // The order matters: the standing value must be read before it is replaced, and the frame's
    // timeout must be set before sio_write. The rate is asked for again at each send.
    EXPECT_EQ(fake.callTexts(),
              (Calls{"sio_GetWriteTimeouts(3)", "sio_getbaud(3)", "sio_SetWriteTimeouts(3," + w + ")",
                     "sio_write(3,[01 03 00 00 00 01 84 0A],8)", "sio_SetWriteTimeouts(3," + s + ")"}));
    ASSERT_EQ(fake.writes.size(), 1u);
    // The fake notes the timeout in force at the moment of the write, so this checks the effect
    // and not just the order of calls.
    EXPECT_EQ(fake.writes[0].timeoutMs, row.write);
    EXPECT_EQ(fake.writeTimeout(3), row.standing);
    EXPECT_EQ(sent, std::vector<vt36::Bytes>{frame});
}

// With ms per bit = 1000 / rate, but at least 1, the write timeout is 512 bit times and the
// standing one 3 bit times, but at least 100. At 300 bit/s, 3.33 * 512 rounds to 1707, while 3 bit
// times fall under the 100. At 16 bit/s the write value uses the unrounded 62.5, giving 32000, and
// the standing one the rounded 62, giving 186.
INSTANTIATE_TEST_SUITE_P(
    Rates, WriteTimeoutTest,
    ::testing::Values(TimeoutRow{"r9600", 9600, 100, 512}, TimeoutRow{"r1200", 1200, 100, 512},
                      TimeoutRow{"r600", 600, 100, 853}, TimeoutRow{"r300", 300, 100, 1707},
                      TimeoutRow{"r150", 150, 100, 3413}, TimeoutRow{"r110", 110, 100, 4655},
                      TimeoutRow{"r50", 50, 100, 10240},
                      // Below the table: 1000/16 = 62.5 rounds to the even 62, times 3.
                      TimeoutRow{"r16_half_to_even", 16, 186, 32000}, TimeoutRow{"r8", 8, 375, 64000},
                      // A rate of 0 is treated as the slowest rate, 50 bit/s; nothing divides by zero.
                      TimeoutRow{"reported_zero", 0, 100, 10240},
                      // A negative rate falls under the floor of 1 ms per bit.
                      TimeoutRow{"reported_negative", -3, 100, 512}),
    [](const auto& row) { return std::string(row.param.name); });

struct WriteFailureRow {
    const char* name;
    int result;    // what sio_write answers for a 2-byte frame
    bool portLost; // the device is gone: the port is closed and portLost raised
};

void PrintTo(const WriteFailureRow& row, std::ostream* os) {
    *os << row.name;
}

class WriteFailureTest : public CommTest, public ::testing::WithParamInterface<WriteFailureRow> {};

// Only a count equal to the frame's length counts as sent. The other results give false and no
// OnSend, and the device-gone result alone also closes the port.
TEST_P(WriteFailureTest, AFrameNotWrittenIsNotReportedAsSent) {
    const WriteFailureRow& row = GetParam();
    openPort3();
    int lost = 0;
    // The handler checks the state from inside the signal: a slot that reacts to the loss, by
    // reopening for instance, must already find the port closed.
    QObject::connect(&comm, &cComm::portLost, [&] {
        ++lost;
        EXPECT_FALSE(comm.PortOpen()) << "closed before the news";
    });
    fake.setResult("sio_write", row.result);
    EXPECT_FALSE(comm.SendData({0x01, 0x02}));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(lost, row.portLost ? 1 : 0);
    EXPECT_EQ(comm.PortOpen(), !row.portLost);
    EXPECT_EQ(fake.isOpen(3), !row.portLost);
    // The standing timeout comes back whatever became of the write.
    if (!row.portLost) {
        // 100 is the standing value for 9600; had the restore been skipped on failure, the frame's
        // 512 would still be there.
        EXPECT_EQ(fake.writeTimeout(3), 100u);
    }
}

INSTANTIATE_TEST_SUITE_P(Results, WriteFailureTest,
                         ::testing::Values(WriteFailureRow{"write_timeout", PComm::kWriteTimeout, false},
                                           WriteFailureRow{"short_write", 1, false},
                                           WriteFailureRow{"system_refused", PComm::kOsFail, false},
                                           WriteFailureRow{"device_gone", PComm::kDeviceGone, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CommTest, AWholeWriteIsReportedAsSent) {
    openPort3();
    EXPECT_TRUE(comm.SendData({0x01, 0x02}));
    // The inner parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(sent, std::vector<vt36::Bytes>{(vt36::Bytes{0x01, 0x02})});
}

// The loss comes 50 ms after the bytes, while their frame is still pending. Later polls on the
// closed port neither repeat portLost nor discard the bytes; they only let the gap run out.
TEST_F(CommTest, AReadThatFindsTheDeviceGoneClosesThePortOnce) {
    openPort3();
    int lost = 0;
    QObject::connect(&comm, &cComm::portLost, [&] { ++lost; });
    fake.deliver(3, {0x01, 0x03});
    tick();
    fake.setResult("sio_read", PComm::kDeviceGone);
    tick();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_FALSE(fake.isOpen(3));
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(lost, 1) << "a closed port is not lost again";
    EXPECT_EQ(onComm, 1) << "what came before still ends as a frame";
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0x01, 0x03}));
}

TEST_F(CommTest, AnEmptyFrameSendsNothingAndTouchesNoTimeout) {
    openPort3();
    comm.SendData({});
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(sent.empty());
}

// Without a value read there is nothing valid to restore, so the single sio_SetWriteTimeouts is
// the one for the frame. The send itself still goes ahead and is reported.
TEST_F(CommTest, ATimeoutThatCouldNotBeReadIsNotPutBack) {
    openPort3();
    fake.setResult("sio_GetWriteTimeouts", -1);
    comm.SendData({0x01});
    EXPECT_EQ(fake.callTexts("sio_SetWriteTimeouts"), Calls{"sio_SetWriteTimeouts(3,512)"});
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CommTest, OneReplyEndsAtTheFirstPollMoreThanTheGapAfterIt) {
    openPort3();
    const vt36::Bytes reply{0x01, 0x03, 0x02, 0x00, 0xFA, 0x38, 0x07};
    fake.deliver(3, reply);
    tick(); // receives
    EXPECT_EQ(comm.DataLen(), 7);
    EXPECT_FALSE(comm.FrameDone());
    tick(); // 50 ms
    tick(); // 100 ms: not more than the gap
    EXPECT_EQ(onComm, 0);
    tick(); // 150 ms
    EXPECT_EQ(onComm, 1);
    EXPECT_TRUE(comm.FrameDone());
    // A finished frame is announced once; further silence must not raise OnComm again.
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), reply);
    // GetData takes the bytes: the length is back to 0 afterwards.
    EXPECT_EQ(comm.DataLen(), 0);
}

// The gap runs from the poll that took the byte: received at 1007, still pending at 1107, ended at
// 1108.
TEST_F(CommTest, TheGapIsStrictlyMoreThan100Ms) {
    openPort3();
    fake.deliver(3, {0x01});
    tick(7);
    tick(100);
    EXPECT_EQ(onComm, 0);
    tick(1);
    EXPECT_EQ(onComm, 1);
}

// The gap restarts with each piece, so the frame may last far longer than 100 ms in all: five
// bytes spread over 500 ms are still one frame. The two last polls add 50 and 51 ms, and only
// their sum of 101 passes the limit.
TEST_F(CommTest, BytesArrivingInPiecesMakeOneFrameWhileGapsStayShort) {
    openPort3();
    for (std::uint8_t b : vt36::Bytes{0x01, 0x03, 0x02, 0x00, 0x10}) {
        fake.deliver(3, {b});
        tick(100);
    }
    EXPECT_EQ(onComm, 0);
    tick(50);
    tick(51);
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0x01, 0x03, 0x02, 0x00, 0x10}));
}

TEST_F(CommTest, TwoBurstsFarApartMakeTwoFramesTakenSeparately) {
    openPort3();
    fake.deliver(3, {0x01, 0x06, 0x00});
    tick();
    tick();
    tick();
    tick();
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0x01, 0x06, 0x00}));
    tick(); // 300 ms after the first burst
    tick();
    fake.deliver(3, {0x02, 0x10});
    tick();
    tick();
    tick();
    tick();
    EXPECT_EQ(onComm, 2);
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0x02, 0x10}));
}

// The end of a frame does not empty the buffer; GetData does. A receiver that misses the first
// OnComm gets both bursts in one piece, with no mark where the first ended.
TEST_F(CommTest, BurstsNotTakenInBetweenAreHandedOverTogether) {
    openPort3();
    fake.deliver(3, {0xAA});
    for (int i = 0; i < 6; ++i)
        tick();
    fake.deliver(3, {0xBB, 0xCC});
    for (int i = 0; i < 6; ++i)
        tick();
    EXPECT_EQ(onComm, 2);
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0xAA, 0xBB, 0xCC}));
}

// The result is never empty: with a length of 0 it holds the byte at position 0 of the buffer,
// 0x00 at first and later whatever was received there last. Callers must ask DataLen() to tell
// this from a real single byte.
TEST_F(CommTest, GetDataWithNothingGatheredGivesOneByte) {
    EXPECT_EQ(comm.GetData(), vt36::Bytes{0x00});
    openPort3();
    fake.deliver(3, {0x11, 0x22, 0x33});
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(comm.GetData().size(), 3u);
    // GetData resets the length but does not wipe the bytes, so the first byte of the frame just
    // taken shows again.
    EXPECT_EQ(comm.GetData(), vt36::Bytes{0x11});
    // A shorter later frame overwrites from position 0 only.
    fake.deliver(3, {0x44});
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(comm.GetData(), vt36::Bytes{0x44});
    EXPECT_EQ(comm.GetData(), vt36::Bytes{0x44});
}

// Taking the bytes early does not end the frame: 0x03 continues it, and a single OnComm covers
// both parts. The second GetData holds just what came since the first.
TEST_F(CommTest, GetDataDuringAFrameLeavesItPending) {
    openPort3();
    fake.deliver(3, {0x01, 0x02});
    tick();
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0x01, 0x02}));
    fake.deliver(3, {0x03});
    tick();
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.GetData(), vt36::Bytes{0x03});
}

// CloseComm leaves the timer running because the polls must still measure the gap and announce the
// frame. Bytes delivered after the close do not join it, so the length stays 2.
TEST_F(CommTest, AClosedPortStillEndsAPendingFrame) {
    openPort3();
    fake.deliver(3, {0x01, 0x03});
    tick();
    comm.CloseComm();
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_TRUE(timer.isActive());
    fake.deliver(3, {0x55, 0x66});
    tick();
    tick();
    tick();
    EXPECT_EQ(onComm, 1);
    EXPECT_EQ(comm.DataLen(), 2);
    EXPECT_EQ(fake.callTexts("sio_read").back(), "sio_read(3,1024)");
    EXPECT_EQ(comm.GetData(), (vt36::Bytes{0x01, 0x03}));
}

TEST_F(CommTest, MoreThanTheBufferHoldsIsDroppedButTheFrameStillEnds) {
    openPort3();
    vt36::Bytes flood(25000);
    // 251 does not divide the 1024-byte read size, so a chunk stored twice or at the wrong offset
    // would show in the comparison.
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<std::uint8_t>(i % 251);
    fake.deliver(3, flood);
    // One poll takes in everything that has arrived: what the buffer cannot hold is dropped, so
    // that the line is not left deaf behind a flood.
    tick(10);
    EXPECT_EQ(fake.pending(3), 0u);
    EXPECT_EQ(comm.DataLen(), cComm::kRecvBufferSize);
    tick(101);
    EXPECT_EQ(onComm, 1);
    const vt36::Bytes got = comm.GetData();
    // The oldest bytes are the ones kept; the overflow is cut from the end of the flood.
    EXPECT_EQ(got, vt36::Bytes(flood.begin(), flood.begin() + cComm::kRecvBufferSize));

    // After GetData the buffer takes bytes from position 0 again.
    fake.deliver(3, {0xEE});
    tick();
    EXPECT_EQ(comm.DataLen(), 1);
}

TEST_F(CommTest, AReadClaimingMoreThanTheChunkIsHeldToTheChunk) {
    openPort3();
    // The claim exceeds the 1024 bytes asked for. Taken at its word, it would have the object copy
    // beyond what its chunk can hold.
    fake.setResult("sio_read", 5000);
    tick();
    // Each read counts for one chunk at most, and a backend that never runs dry ends the poll at
    // its bound of reads.
    EXPECT_EQ(comm.DataLen(), cComm::kRecvBufferSize);
    EXPECT_EQ(fake.callTexts("sio_read").size(), std::size_t(cComm::kMaxReadsPerPoll));
}

TEST_F(CommTest, TheTickCountWrappingChangesNothing) {
    openPort3();
    // The count is 0xFFFFFFEB here, and 50 ms later it is 29. Unsigned 32-bit subtraction still
    // gives 29 - 0xFFFFFFEB = 50, whereas comparing the two stamps directly would put the later
    // one first.
    now = 0xFFFFFFFFu - 20; // 20 ms before the wrap
    fake.deliver(3, {0x01});
    tick(0);
    tick(); // wrapped: 50 ms after
    tick(); // 100 ms after
    EXPECT_EQ(onComm, 0);
    tick(1); // 101 ms after
    EXPECT_EQ(onComm, 1);
}

// FrameDone() is true before anything has been received, and a negative read must leave it so;
// otherwise the gap would run out and announce an empty frame.
TEST_F(CommTest, ReadsThatGiveNothingChangeNoState) {
    openPort3();
    fake.setResult("sio_read", -4);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(comm.DataLen(), 0);
    EXPECT_TRUE(comm.FrameDone());
    EXPECT_EQ(onComm, 0);
}

TEST_F(CommTest, InitObjectStopsTheTimerAndTakesItsTicks) {
    QTimer other;
    // Running with another interval, so that the stop and the change to 50 ms are both visible.
    other.start(1000);
    comm.InitObject(&other);
    EXPECT_FALSE(other.isActive());
    EXPECT_EQ(other.interval(), 50);
    EXPECT_EQ(other.timerType(), Qt::PreciseTimer);
    fake.openable = {3};
    ASSERT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    EXPECT_TRUE(other.isActive());
    // The second InitObject replaces the first timer: the open starts the new one and leaves the
    // old one idle.
    EXPECT_FALSE(timer.isActive());
    fake.clearCalls();
    // This test needs a real event loop to show that the timer's timeout reaches Poll. The
    // deadline keeps the wait to about two seconds if no tick ever comes.
    QDeadlineTimer deadline(2000);
    while (fake.callTexts("sio_read").empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(fake.callTexts("sio_read").front(), "sio_read(3,1024)");
    comm.CloseComm();
    // CloseComm does not stop the timer, so it is stopped here by hand.
    other.stop();
}

// The destructor closes its current port number without asking whether it was ever opened; for an
// object that never opened one, that number is 1.
TEST(CommLifetimeTest, TheEndStopsTheTimerAndClosesThePortNumber) {
    ScopedFakeBackend scoped;
    QTimer timer;
    {
        cComm comm;
        comm.InitObject(&timer);
        // The timer outlives the object, so one left running would go on ticking with nobody to
        // poll; it is started here to prove the destructor stops it.
        timer.start();
        scoped.fake().clearCalls();
    }
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(scoped.fake().callTexts(), Calls{"sio_close(1)"});

    // A timer that ends first is not touched afterwards, and the end still closes the port.
    auto* early = new QTimer;
    {
        cComm comm;
        comm.InitObject(early);
        delete early;
        // The held pointer turns null by itself when the timer is deleted, which lets the
        // destructor tell that there is nothing left to stop.
        EXPECT_TRUE(comm.oTimer.isNull());
        scoped.fake().clearCalls();
    }
    EXPECT_EQ(scoped.fake().callTexts(), Calls{"sio_close(1)"});
}
