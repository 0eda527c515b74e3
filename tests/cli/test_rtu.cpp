// SPDX-License-Identifier: GPL-3.0-or-later
// The RTU client against a scripted module on a pseudo-terminal: what counts as an answer, when a
// reply ends, retries and exceptions.
#include "cli/commands.h"
#include "cli/rtu.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"
#include "serial/qtbackend.h"
#include "serial/termiosbackend.h"
#include "tests/support/frames.h"
#include "tests/support/pty.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using namespace vt36::cli;
using Clock = std::chrono::steady_clock;

namespace {

struct Piece {
    vt36::Bytes bytes;
    int pauseBeforeMs = 0;
};
using Answer = std::vector<Piece>;

// Plays one answer per request heard (8-byte requests); requests beyond the script get silence.
class ScriptedModule {
public:
    explicit ScriptedModule(std::vector<Answer> answers) : m_answers(std::move(answers)) {
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedModule() {
        m_stop = true;
        m_thread.join();
    }
    QString path() const { return m_pty.slavePath(); }
    int requestsHeard() const { return m_heard; }
    vt36::Bytes lastRequest() const { return m_last; }
    // Noise after each answer: one byte every ms for this long, so the line never falls silent.
    void setNoiseAfterMs(int ms) { m_noiseMs = ms; }

private:
    void serve() {
        vt36::Bytes buf;
        while (!m_stop) {
            auto got = m_pty.readMaster(8 - buf.size(), 20);
            buf.insert(buf.end(), got.begin(), got.end());
            if (buf.size() < 8)
                continue;
            m_last = buf;
            buf.clear();
            const std::size_t n = static_cast<std::size_t>(m_heard++);
            if (n >= m_answers.size())
                continue;
            for (const Piece& p : m_answers[n]) {
                std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseBeforeMs));
                m_pty.writeMaster(p.bytes);
            }
            for (int i = 0; i < m_noiseMs && !m_stop; ++i) {
                m_pty.writeMaster({0xFF});
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    PtyPair m_pty;
    std::vector<Answer> m_answers;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_heard{0};
    std::atomic<int> m_noiseMs{0};
    vt36::Bytes m_last;
};

struct Case {
    const char* name;
    std::uint8_t address;
    std::vector<Answer> answers; // per request
    Reply::Status status;
    int requestsSent;   // with one retry
    const char* detail; // part of the message, or ""
};

// 01 03 02 00 FD: a read of one register answered with 253.
const vt36::Bytes kGood = withCrc("01 03 02 00 FD");

class RtuReplies : public ::testing::TestWithParam<Case> {};

TEST_P(RtuReplies, ReadOfOneRegister) {
    const Case& c = GetParam();
    ScriptedModule module(c.answers);
    RtuClient rtu;
    // 1200 bit/s: a silent interval of 29 ms, so the pauses below keep their meaning under load.
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{1200, 1, Parity::None}),
              RtuClient::OpenResult::Ok);
    rtu.setRetries(1);
    const Reply r = rtu.readRegisters(c.address, 0x0000, 1);
    EXPECT_EQ(r.status, c.status) << r.message();
    EXPECT_NE(r.message().find(c.detail), std::string::npos) << r.message();
    if (c.status == Reply::Status::Ok) {
        EXPECT_EQ(r.words, std::vector<std::uint16_t>{253});
    }
    EXPECT_EQ(rtu.stats().requests, c.requestsSent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtuReplies,
    ::testing::Values(
        Case{"Answer", 1, {{{kGood}}}, Reply::Status::Ok, 1, ""},
        Case{"SplitInsideTheSilentInterval",
             1,
             {{{hexBytes("01 03")}, {{kGood.begin() + 2, kGood.end()}, 2}}},
             Reply::Status::Ok,
             1,
             ""},
        // Another station's frame on the line is no answer; ours after it is.
        Case{"StrangerFirst", 1, {{{withCrc("02 03 02 00 01")}, {kGood, 1}}}, Reply::Status::Ok, 1, ""},
        Case{"StrangerOnly", 1, {{{withCrc("02 03 02 00 01")}}}, Reply::Status::NoAnswer, 2, "someone else"},
        Case{"OtherFunction", 1, {{{withCrc("01 04 02 00 01")}}}, Reply::Status::NoAnswer, 2, ""},
        Case{"BadCrcIsRetried",
             1,
             {{{hexBytes("01 03 02 00 FD 00 00")}}, {{kGood}}},
             Reply::Status::Ok,
             2,
             ""},
        Case{"BadCrcTwice",
             1,
             {{{hexBytes("01 03 02 00 FD 00 00")}}, {{hexBytes("01 03 02 00 FD 00 00")}}},
             Reply::Status::NoAnswer,
             2,
             "bad CRC"},
        // A USB adapter or a serial server hands a reply over in pieces, far apart against the
        // silent interval (29 ms here): a frame whose length is still to come waits for the rest.
        Case{"PiecesOfAReply",
             1,
             {{{hexBytes("01")},
               {{kGood.begin() + 1, kGood.begin() + 3}, 60},
               {{kGood.begin() + 3, kGood.end()}, 60}}},
             Reply::Status::Ok,
             1,
             ""},
        // ... but not beyond the wait for a reply (133 ms at 1200 bit/s): the halves are no answer.
        Case{"PauseBreaksTheFrame",
             1,
             {{{hexBytes("01 03 02")}, {{kGood.begin() + 3, kGood.end()}, 500}}},
             Reply::Status::NoAnswer,
             2,
             ""},
        // A frame of a function we never send ends at the silent interval; ours follows.
        Case{"StrangerOfAnotherFunction",
             1,
             {{{hexBytes("05 2B 0E 01 01 00")}, {kGood, 40}}},
             Reply::Status::Ok,
             1,
             ""},
        Case{"ExceptionIsNotRetried",
             1,
             {{{withCrc("01 83 03")}}},
             Reply::Status::Exception,
             1,
             "illegal data value (exception 03)"},
        Case{"WrongByteCount",
             1,
             {{{withCrc("01 03 04 00 FD 00 00")}}},
             Reply::Status::NoAnswer,
             2,
             "a reply of 4 bytes to a read of 1 registers"},
        Case{"SilenceIsRetried", 1, {}, Reply::Status::NoAnswer, 2, "no answer"},
        // Address 0 reaches a module of unknown address, which answers with its own.
        Case{"AddressZeroTakesAnyStation", 0, {{{withCrc("07 03 02 00 FD")}}}, Reply::Status::Ok, 1, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RtuClient, EchoOfAWriteMustMatch) {
    // The first request is the read that tells whether the adapter echoes.
    ScriptedModule module({{{kGood}}, {{withCrc("01 06 00 9B 00 FF")}}, {{withCrc("01 06 00 9B 00 FE")}}});
    RtuClient rtu;
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{}), RtuClient::OpenResult::Ok);
    rtu.setRetries(0);
    EXPECT_TRUE(rtu.writeRegister(1, 0x009B, 0x00FF).ok());
    EXPECT_EQ(hexText(module.lastRequest()), "01 06 00 9B 00 FF B8 65");
    const Reply wrong = rtu.writeRegister(1, 0x009B, 0x00FF);
    EXPECT_EQ(wrong.status, Reply::Status::NoAnswer);
    EXPECT_NE(wrong.message().find("an echo that differs from the request"), std::string::npos);
}

// A reply whose length is complete is taken at once, even when the line never falls silent after it.
TEST(RtuClient, ReplyEndsByItsLength) {
    ScriptedModule module({{{kGood}}});
    module.setNoiseAfterMs(300);
    RtuClient rtu;
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{115200, 1, Parity::None}),
              RtuClient::OpenResult::Ok);
    const auto start = Clock::now();
    const Reply r = rtu.readRegisters(1, 0x0000, 1);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(r.ok()) << r.message();
    EXPECT_LT(took, std::chrono::milliseconds(150));
}

// A line that never falls silent (a chatty neighbour, a floating bus) ends the wait all the same.
TEST(RtuClient, EndlessNoiseEndsTheWait) {
    ScriptedModule module({Answer{Piece{vt36::Bytes{0xFF}}}});
    module.setNoiseAfterMs(1000);
    RtuClient rtu;
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{115200, 1, Parity::None}),
              RtuClient::OpenResult::Ok);
    rtu.setTimeoutMs(100);
    rtu.setRetries(0);
    const auto start = Clock::now();
    EXPECT_EQ(rtu.readRegisters(1, 0, 1).status, Reply::Status::NoAnswer);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

// No answer costs the timeout once per try, and no more.
TEST(RtuClient, TimeoutAndRetries) {
    ScriptedModule module({});
    RtuClient rtu;
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{}), RtuClient::OpenResult::Ok);
    rtu.setTimeoutMs(100);
    rtu.setRetries(2);
    const auto start = Clock::now();
    EXPECT_EQ(rtu.readRegisters(1, 0, 1).status, Reply::Status::NoAnswer);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_GE(took.count(), 300);
    EXPECT_LT(took.count(), 600);
    EXPECT_EQ(module.requestsHeard(), 3);
}

// A backend with no wait of its own (the default sio_waitread only sleeps): replies still arrive.
class PollingOnly : public PComm::Backend {
public:
    int sio_open(int port) override { return m_real.sio_open(port); }
    int sio_close(int port) override { return m_real.sio_close(port); }
    int sio_ioctl(int port, int baud, int mode) override { return m_real.sio_ioctl(port, baud, mode); }
    int sio_flowctrl(int port, int mode) override { return m_real.sio_flowctrl(port, mode); }
    int sio_DTR(int port, int mode) override { return m_real.sio_DTR(port, mode); }
    int sio_RTS(int port, int mode) override { return m_real.sio_RTS(port, mode); }
    long sio_getbaud(int port) override { return m_real.sio_getbaud(port); }
    int sio_read(int port, char* buf, int len) override { return m_real.sio_read(port, buf, len); }
    int sio_write(int port, const char* buf, int len) override { return m_real.sio_write(port, buf, len); }
    int sio_SetWriteTimeouts(int port, std::uint32_t ms) override {
        return m_real.sio_SetWriteTimeouts(port, ms);
    }
    int sio_GetWriteTimeouts(int port, std::uint32_t& ms) override {
        return m_real.sio_GetWriteTimeouts(port, ms);
    }

private:
    QtBackend m_real;
};

TEST(RtuClient, BackendWithoutAWaitOfItsOwn) {
    struct Installed {
        std::unique_ptr<PComm::Backend> previous = PComm::setBackend(std::make_unique<PollingOnly>());
        ~Installed() { PComm::setBackend(std::move(previous)); }
    } installed;
    ScriptedModule module({{{kGood}}});
    RtuClient rtu;
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{}), RtuClient::OpenResult::Ok);
    const Reply r = rtu.readRegisters(1, 0, 1);
    EXPECT_TRUE(r.ok()) << r.message();
}

// A module that refuses to read several registers at once is read setting by setting, and asked
// no more blocks in the same run.
TEST(Commands, BlockReadRefusedFallsBackToSingleReads) {
    ScriptedModule module({{{withCrc("01 83 02")}},
                           {{withCrc("01 03 02 00 FD")}},
                           {{withCrc("01 03 02 02 64")}},
                           {{withCrc("01 03 02 00 FE")}},
                           {{withCrc("01 03 02 02 65")}}});
    std::ostringstream out, err;
    vt36::cli::Console console{out, err, false};
    EXPECT_EQ(
        vt36::cli::run({"--port", module.path().toStdString(), "watch", "--count", "2", "--interval", "0.05"},
                       console),
        0)
        << err.str();
    EXPECT_NE(out.str().find(" temperature=25.3 humidity=61.2\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" temperature=25.4 humidity=61.3\n"), std::string::npos) << out.str();
    EXPECT_EQ(module.requestsHeard(), 5);
}

TEST(RtuTiming, DefaultsFromTheLine) {
    // 10 bits a character at 9600: 1042 us; 9 characters (request and the reply's first byte),
    // 3.5 characters of silence and the turnaround: 9.4 + 3.6 + 21 ms.
    EXPECT_EQ(defaultTimeoutMs(LineSettings{9600, 1, Parity::None}, 8), 35);
    // 300 bit/s: 300 + 117 + 21 ms; a standard module answers after 267 + 117 ms at the earliest.
    EXPECT_EQ(defaultTimeoutMs(LineSettings{300, 1, Parity::None}, 8), 438);
    // Through a serial server, 200 ms more.
    EXPECT_EQ(defaultTimeoutMs(LineSettings{9600, 1, Parity::None}, 8, true), 235);
    // Parity and a second stop bit lengthen every character: 12 bits, 11.25 + 4.4 + 21 ms.
    EXPECT_EQ(defaultTimeoutMs(LineSettings{9600, 2, Parity::Even}, 8), 37);
}

// A pseudo-terminal has no parity bit: --parity even on one (the simulator's) is a no-op.
TEST(RtuClient, ParityOnAPseudoTerminalIsANoOp) {
    ScriptedModule module({{{kGood}}});
    RtuClient rtu;
    ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{9600, 1, Parity::Even}),
              RtuClient::OpenResult::Ok);
    EXPECT_TRUE(rtu.readRegisters(1, 0, 1).ok());
    EXPECT_TRUE(rtu.apply(LineSettings{19200, 2, Parity::Odd}));
}

// A clean run leaves the next nothing to wait; one that ends with a request owed leaves its time.
TEST(RtuClient, ACleanRunLeavesTheNextNothingToWait) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    {
        ScriptedModule module({{{kGood}}});
        RtuClient rtu;
        ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{115200, 1, Parity::None}),
                  RtuClient::OpenResult::Ok);
        const auto start = Clock::now();
        EXPECT_TRUE(rtu.readRegisters(1, 0, 1).ok());
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "nothing waited at the start";
        rtu.close();
        // At most a doubled reply's wait is left (3.5 characters and 21 ms), gone by the next run.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ASSERT_EQ(rtu.open(module.path().toStdString(), LineSettings{115200, 1, Parity::None}),
                  RtuClient::OpenResult::Ok);
        LineState next;
        next.open(*PortNames::portForName(module.path()));
        EXPECT_EQ(next.busyUntil().count(), 0);
        // A request that gets no answer leaves its late reply's time for the next run.
        rtu.setRetries(0);
        EXPECT_EQ(rtu.readRegisters(1, 0, 1).status, Reply::Status::NoAnswer);
        rtu.close();
        next.open(*PortNames::portForName(module.path()));
        const auto now =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
        EXPECT_GT(next.busyUntil(), now);
        EXPECT_LE(next.busyUntil(), now + LineState::kLongestWait);
    }
    if (before.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", before);
}

// The termios backend times a wait in microseconds: 1.5 ms is not 2.
TEST(TermiosWait, SilenceIsTimedInMicroseconds) {
    PtyPair pty;
    TempPortDir ports;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(ports.link(7, pty.slavePath()));
    TermiosBackend backend;
    ASSERT_EQ(backend.sio_open(7), 0);
    auto shortest = std::chrono::microseconds::max();
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        EXPECT_EQ(backend.sio_waitreadUs(7, 1500), 0);
        shortest =
            std::min(shortest, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    EXPECT_GE(shortest.count(), 1500);
    EXPECT_LT(shortest.count(), 1900) << "rounded up to whole milliseconds";
    pty.writeMaster({0x01});
    EXPECT_EQ(backend.sio_waitreadUs(7, 100000), 1);
    backend.sio_close(7);
}

TEST(RtuClient, PortThatCannotOpen) {
    TempPortDir ports;
    RtuClient rtu;
    EXPECT_EQ(rtu.open("COM9", LineSettings{}), RtuClient::OpenResult::OpenFailed);
    EXPECT_EQ(rtu.open("", LineSettings{}), RtuClient::OpenResult::BadName);
    EXPECT_EQ(rtu.open("COM3", LineSettings{56000, 1, Parity::None}), RtuClient::OpenResult::BadRate);
}

} // namespace
