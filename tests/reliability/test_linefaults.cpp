// SPDX-License-Identifier: GPL-3.0-or-later
// Line faults on real pseudo-terminals: a garbage flood, the device vanishing under an open port,
// and a module that answers slowly, twice or in pieces. The port object runs on the real backend
// in real time; every case is bounded (the 30 s flood is the one long case).
#include "linetool.h"

#include "modbus/module1.h"
#include "modbus/rtu.h"
#include "sim/simulator.h"
#include "tests/support/cputime.h"
#include "tests/support/pty.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {
using namespace std::chrono_literals;

const vt36::Bytes kReadTemp = [] {
    vt36::Bytes b{0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
    Module1::AppendCRC(b);
    return b;
}();
const vt36::Bytes kTempReply{0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}; // 25.3

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string hex(const vt36::Bytes& b) {
    return Module1::GetHEXString(b);
}

// Waits until no byte has arrived for quietMs: whatever the flood left behind has been taken.
bool waitForQuiet(LineTool& tool, int quietMs, int maxMs) {
    QElapsedTimer quiet;
    quiet.start();
    return waitUntil(
        [&] {
            if (!tool.comm.FrameDone() || tool.comm.DataLen() > 0 || tool.timer1.isActive() ||
                tool.engine.isWaitingForReply() || tool.engine.queuedRequests() > 0 ||
                tool.engine.isDraining())
                quiet.restart();
            return quiet.elapsed() >= quietMs;
        },
        maxMs);
}

// Asks for the temperature and answers as the module would, from the test's end of the pty.
void expectReadWorks(LineTool& tool, PtyPair& pty, const char* when) {
    pty.drainMaster();
    tool.view.texts[QStringLiteral("TC")] = QString();
    const int before = tool.view.received();
    ASSERT_TRUE(tool.click("Command8"));
    EXPECT_EQ(hex(pty.readMaster(kReadTemp.size(), 2000)), hex(kReadTemp)) << when;
    ASSERT_TRUE(pty.writeMaster(kTempReply));
    EXPECT_TRUE(waitUntil(
        [&] { return tool.view.texts.value(QStringLiteral("TC")) == QStringLiteral("25.3"); }, 3000))
        << when << ": TC shows '" << tool.view.texts.value(QStringLiteral("TC")).toStdString() << "'";
    EXPECT_EQ(tool.view.received(), before + 1) << when;
}

class LineFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports.ok());
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(ports.link(1, pty.slavePath()));
    }
    TempPortDir ports;
    PtyPair pty;
};

TEST_F(LineFaults, GarbageFloodForThirtySeconds) {
    constexpr int kFloodMs = 30000;
    LineTool tool;
    ASSERT_EQ(tool.comm.OpenComm(1, 115200, 0, 0), 0);

    // The far end writes random bytes as fast as the pty takes them, and swallows what the tool
    // sends meanwhile, so the tool's writes never stall on a full line.
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> flooded{0};
    const int fd = pty.masterFd();
    std::thread far([&] {
        std::mt19937 rng(36);
        std::vector<std::uint8_t> chunk(4096);
        std::uint8_t sink[4096];
        while (!stop) {
            for (auto& b : chunk)
                b = std::uint8_t(rng());
            pollfd p{fd, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (p.revents & POLLIN)
                while (::read(fd, sink, sizeof sink) > 0) {
                }
            if (p.revents & POLLOUT) {
                const ssize_t n = ::write(fd, chunk.data(), chunk.size());
                if (n > 0)
                    flooded += std::uint64_t(n);
            }
        }
    });

    // Reads go on: a read of the temperature every second, into the flood.
    QElapsedTimer clock;
    clock.start();
    long rssAtFive = 0, rssMax = 0;
    int clicks = 0;
    while (clock.elapsed() < kFloodMs) {
        runFor(250);
        if (clock.elapsed() / 1000 > clicks) {
            ++clicks;
            tool.click("Command8");
        }
        const long rss = residentKb();
        if (clock.elapsed() >= 5000 && rssAtFive == 0)
            rssAtFive = rss;
        rssMax = std::max(rssMax, rss);
        ASSERT_LE(tool.maxDataLen, cComm::kRecvBufferSize);
    }
    stop = true;
    far.join();

    std::printf(
        "flood: %llu bytes in %d ms, %d polls, %d reads, highest DataLen %d, resident %ld kB at 5 s, %ld kB "
        "at most\n",
        static_cast<unsigned long long>(flooded.load()), kFloodMs, tool.polls, clicks, tool.maxDataLen,
        rssAtFive, rssMax);
    EXPECT_LE(tool.maxDataLen, cComm::kRecvBufferSize);
    EXPECT_EQ(tool.maxDataLen, cComm::kRecvBufferSize) << "the flood never filled the receive buffer";
    EXPECT_LT(rssMax - rssAtFive, 32 * 1024) << "memory grew with the flood";
    EXPECT_TRUE(tool.comm.PortOpen());

    // What the line still holds drains, and a real reply after the flood is decoded.
    ASSERT_TRUE(waitForQuiet(tool, 1000, 30000)) << "the flood's bytes never stopped coming";
    expectReadWorks(tool, pty, "after the flood");
}

TEST_F(LineFaults, DeviceVanishesUnderTheOpenPort) {
    LineTool tool;
    ASSERT_EQ(tool.comm.OpenComm(1, 9600, 0, 0), 0);
    expectReadWorks(tool, pty, "before the device went");

    pty.closeMaster();
    // No spin: two seconds of polling a dead device cost little CPU.
    const double cpuBefore = processCpuSeconds();
    runFor(2000);
    const double cpu = processCpuSeconds() - cpuBefore;
    std::printf("device gone: %.3f s CPU in 2 s of polling\n", cpu);
    EXPECT_LT(cpu, 0.5);
    EXPECT_EQ(tool.comm.DataLen(), 0);

    // A read into the dead device returns at once and brings nothing.
    QElapsedTimer t;
    t.start();
    const int before = tool.view.received();
    tool.click("Command8");
    EXPECT_LT(t.elapsed(), 1000) << "a write to a vanished device hung";
    runFor(800);
    EXPECT_EQ(tool.view.received(), before);
    EXPECT_EQ(tool.comm.DataLen(), 0);

    // The device comes back under the same name: close and open again, and it answers.
    PtyPair again;
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(ports.link(1, again.slavePath()));
    tool.comm.CloseComm();
    ASSERT_EQ(tool.comm.OpenComm(1, 9600, 0, 0), 0);
    expectReadWorks(tool, again, "after the device came back");
}

TEST_F(LineFaults, ReplyInManyPiecesWithinTheGap) {
    // Seven pieces 40 ms apart: no gap of 100 ms, so one frame, decoded once.
    LineTool tool;
    ASSERT_EQ(tool.comm.OpenComm(1, 9600, 0, 0), 0);
    ASSERT_TRUE(tool.click("Command8"));
    EXPECT_EQ(hex(pty.readMaster(kReadTemp.size(), 2000)), hex(kReadTemp));
    for (std::uint8_t b : kTempReply) {
        ASSERT_TRUE(pty.writeMaster({b}));
        runFor(40);
    }
    EXPECT_TRUE(waitUntil(
        [&] { return tool.view.texts.value(QStringLiteral("TC")) == QStringLiteral("25.3"); }, 3000));
    runFor(600);
    EXPECT_EQ(tool.view.received(), 1);
}

TEST_F(LineFaults, AnotherStationEveryTwoHundredMsStopsNoReadAndNoTimeout) {
    // Before, the chatter restarted the frame end and display timers and the reply timeout deferred
    // to it: replies were left undisplayed and a silent module's queue never drained.
    LineTool tool;
    // The module's own address: at 0 every station's frame may be an answer.
    tool.view.texts[QStringLiteral("Slaveaddr")] = QStringLiteral("1");
    ASSERT_EQ(tool.comm.OpenComm(1, 9600, 0, 0), 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> answering{true};
    const int fd = pty.masterFd();
    std::thread far([&] {
        const vt36::Bytes chatter = [] {
            vt36::Bytes b{0x07, 0x03, 0x02, 0x01, 0x2C};
            Module1::AppendCRC(b);
            return b;
        }();
        auto next = std::chrono::steady_clock::now();
        vt36::Bytes heard;
        while (!stop) {
            pollfd p{fd, POLLIN, 10};
            if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                std::uint8_t buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0)
                    heard.insert(heard.end(), buf, buf + n);
            }
            if (heard.size() >= 8) {
                // The module answers each read with its register's number as the value.
                const std::uint16_t reg = std::uint16_t(heard[2] << 8 | heard[3]);
                heard.clear();
                vt36::Bytes reply{0x01, 0x03, 0x02, std::uint8_t(reg >> 8), std::uint8_t(reg & 0xFF)};
                Module1::AppendCRC(reply);
                std::this_thread::sleep_for(5ms);
                if (answering && ::write(fd, reply.data(), reply.size()) < 0)
                    break;
            }
            if (std::chrono::steady_clock::now() >= next) {
                if (::write(fd, chatter.data(), chatter.size()) < 0)
                    break;
                next += 200ms;
            }
        }
    });
    for (const char* button : {"Command8", "Command10", "Command11"})
        ASSERT_TRUE(tool.click(button));
    const auto idle = [&] {
        return !tool.engine.isWaitingForReply() && tool.engine.queuedRequests() == 0 &&
               !tool.engine.isDraining();
    };
    EXPECT_TRUE(waitUntil(idle, 6000)) << "the queue never drained";
    EXPECT_EQ(tool.view.texts.value(QStringLiteral("TC")), QStringLiteral("0"));
    EXPECT_EQ(tool.view.texts.value(QStringLiteral("tadjust")), QStringLiteral("15.1")); // register 0x97
    EXPECT_EQ(tool.view.texts.value(QStringLiteral("Module_T")), QStringLiteral("0.1"));
    // A module that answers nothing: each read ends in its time all the same.
    answering = false;
    for (const char* button : {"Command8", "Command10", "Command11"})
        ASSERT_TRUE(tool.click(button));
    // Each read's reply timeout and the guard after it, and a little for the real timers.
    const vt36::Bytes read = vt36::rtu::readRequest(1, 0, 1);
    const int perRead = vt36::CommandEngine::ReplyTimeoutMs(read, vt36::rtu::Line{9600}) +
                        vt36::CommandEngine::GuardMs(read, vt36::rtu::Line{9600});
    EXPECT_TRUE(waitUntil(idle, 3 * perRead + 600));
    EXPECT_EQ(tool.view.monitor.filter(QStringLiteral("无应答")).size(), 3);
    stop = true;
    far.join();
}

// Against the simulated module.
class ModuleFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ports.ok());
        vt36::sim::Options opt;
        opt.drift = false;
        opt.linkPath = (ports.path() + QStringLiteral("/COM2")).toStdString();
        sim = std::make_unique<vt36::sim::Simulator>(opt);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        ASSERT_EQ(tool.comm.OpenComm(2, 9600, 0, 0), 0);
    }
    bool readShows(const char* value, int ms) {
        return waitUntil(
            [&] { return tool.view.texts.value(QStringLiteral("TC")) == QString::fromLatin1(value); }, ms);
    }
    void read() {
        tool.view.texts[QStringLiteral("TC")] = QStringLiteral("?");
        ASSERT_TRUE(tool.click("Command8"));
    }
    TempPortDir ports;
    std::unique_ptr<vt36::sim::Simulator> sim;
    LineTool tool;
};

TEST_F(ModuleFaults, SlowReplyIsStillTaken) {
    // A second of turnaround is within the reply timeout.
    sim->setSlow(1000ms);
    read();
    runFor(900);
    EXPECT_EQ(tool.view.texts.value(QStringLiteral("TC")), QString()) << "cleared while waiting";
    EXPECT_TRUE(readShows("23.5", 3000));
    EXPECT_EQ(tool.view.received(), 1);
}

TEST_F(ModuleFaults, ReplyPastTheTimeoutIsGivenUpAndLoggedOnly) {
    sim->setSlow(2500ms);
    read();
    EXPECT_TRUE(
        waitUntil([&] { return tool.view.monitor.filter(QStringLiteral("无应答")).size() == 1; }, 3000));
    EXPECT_TRUE(
        waitUntil([&] { return tool.view.monitor.filter(QStringLiteral("未采用")).size() == 1; }, 3000));
    EXPECT_EQ(tool.view.received(), 0);
    EXPECT_EQ(tool.view.texts.value(QStringLiteral("TC")), QString()) << "a late reply is shown nowhere";
}

TEST_F(ModuleFaults, ThreeReadsOfAModuleSlowerThanTheTimeoutShowNothingOfAnother) {
    // vt36-sim --slow 1540 and three reads: before, 实时温度 stayed empty, 温度校准 showed the
    // temperature and 实时湿度 the correction, each late reply taken by the next request.
    sim->setSlow(1540ms);
    tool.view.texts[QStringLiteral("tadjust")] = QStringLiteral("?");
    tool.view.texts[QStringLiteral("Module_T")] = QStringLiteral("?");
    for (const char* button : {"Command8", "Command10", "Command11"})
        ASSERT_TRUE(tool.click(button));
    EXPECT_TRUE(waitUntil(
        [&] {
            return !tool.engine.isWaitingForReply() && tool.engine.queuedRequests() == 0 &&
                   !tool.engine.isDraining();
        },
        3 * 2500));
    runFor(600); // the last late reply arrives and is dropped
    for (const char* box : {"TC", "tadjust", "Module_T"})
        EXPECT_EQ(tool.view.texts.value(QString::fromLatin1(box)), QString()) << box;
    EXPECT_EQ(tool.view.monitor.filter(QStringLiteral("无应答")).size(), 3);
    EXPECT_EQ(tool.view.monitor.filter(QStringLiteral("未采用")).size(), 3);
}

struct SplitCase {
    const char* name;
    int pauseMs;
    bool shown; // taken as one reply
};
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitReply : public ModuleFaults, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitReply, PauseInsideTheReply) {
    // A pause under the gap is one frame; a longer one within the reply timeout leaves a first
    // piece that may still become the answer, and the two are taken together; past the timeout
    // both pieces are logged as not taken.
    sim->setSplit(3, std::chrono::milliseconds(GetParam().pauseMs));
    read();
    runFor(GetParam().pauseMs + 1000);
    if (GetParam().shown) {
        EXPECT_TRUE(readShows("23.5", 1000));
        EXPECT_EQ(tool.view.received(), 1);
    } else {
        EXPECT_EQ(tool.view.texts.value(QStringLiteral("TC")), QString());
        EXPECT_TRUE(
            waitUntil([&] { return tool.view.monitor.filter(QStringLiteral("未采用")).size() == 2; }, 2000));
        EXPECT_TRUE(
            waitUntil([&] { return !tool.engine.isWaitingForReply() && !tool.engine.isDraining(); }, 3000));
    }
    // Nothing of it lingers: the next read, whole, shows its value.
    sim->setSplit(0, 0ms);
    read();
    EXPECT_TRUE(readShows("23.5", 2000));
    EXPECT_EQ(tool.view.received(), GetParam().shown ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SplitReply,
                         ::testing::Values(SplitCase{"under_gap", 50, true},
                                           SplitCase{"under_wait", 200, true},
                                           SplitCase{"past_wait", 700, true},
                                           SplitCase{"past_timeout", 1400, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ModuleFaults, ReplySentTwice) {
    // Back to back the two copies are one block of 14 bytes: the first is taken, the copy logged
    // as not taken, and the line drained after it.
    sim->setAnswerTwice(true);
    read();
    EXPECT_TRUE(readShows("23.5", 2000));
    runFor(400);
    EXPECT_EQ(tool.view.received(), 1);
    EXPECT_EQ(tool.view.monitor.filter(QStringLiteral("未采用")).size(), 1);
    sim->setAnswerTwice(false);
    read();
    EXPECT_TRUE(readShows("23.5", 3000));
    EXPECT_EQ(tool.view.received(), 2);
}

} // namespace
