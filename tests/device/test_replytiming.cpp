// SPDX-License-Identifier: GPL-3.0-or-later
// The window's reply rule as a table of timings: a scripted module on the fake port, in virtual
// time. Three reads go out one after another (the temperature, its correction, the humidity); each
// row says what each box holds afterwards: its own value or nothing, never another's. Every row
// runs at the module's own address 1 and at 0, the window's default, where the module answers
// under its own address.
#include "tests/device/enginefixture.h"

#include "modbus/rtu.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using vt36::Bytes;

// The scripted module and the line around it.
struct Script {
    long rate = 9600;
    bool answers = true;    // a module is on the line
    int delayMs = 5;        // from the request's write to the reply's first byte
    int repeatAfterMs = -1; // the reply again this long after its first byte (0: back to back)
    bool trailingByte = false;
    bool badCrc = false;
    bool echo = false;      // the adapter gives back what is sent
    int chatterEveryMs = 0; // another station's frame every so many ms, the whole time
    int splitAfter = 0;     // the reply in two pieces, this many bytes first...
    int splitPauseMs = 0;   // ...then a pause
    std::uint8_t exception = 0;
};

struct TimingCase {
    const char* name;
    Script script;
    const char* tc;      // 实时温度
    const char* tadjust; // 温度校准
    const char* humidity;
    int noAnswer; // 无应答 lines
    int echoes = 0;
};

void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.name;
}

// What the module holds: each read's register has a value of its own.
std::uint16_t registerValue(std::uint16_t reg) {
    switch (reg) {
    case 0x0000:
        return 235; // 23.5
    case 0x0097:
        return 5; // 0.5
    case 0x0001:
        return 452; // 45.2
    default:
        return 0;
    }
}

// The scripted module's own address, under which it answers a request to 0 too.
constexpr std::uint8_t kModuleStation = 1;
// Another station's reply on the line, 99.9 in a box if it were ever taken.
const char* const kOtherStation = "07 03 02 03 E7";

class ReplyTiming : public EngineTest, public ::testing::WithParamInterface<std::tuple<TimingCase, int>> {
protected:
    struct Delivery {
        std::uint32_t at;
        Bytes bytes;
    };
    std::vector<Delivery> deliveries;

    std::uint32_t lineMs(std::size_t bytes, long rate) const {
        return static_cast<std::uint32_t>(
            std::ceil(static_cast<double>(bytes) * 10 * 1000 / static_cast<double>(rate)));
    }

    void schedule(std::uint32_t at, Bytes bytes) { deliveries.push_back({at, std::move(bytes)}); }

    void install(const Script& s) {
        // What a first read would have shown of the line.
        engine.setLineEchoes(s.echo);
        if (s.rate != 9600) {
            comm.CloseComm();
            ASSERT_EQ(comm.OpenComm(kPort, static_cast<std::int32_t>(s.rate), 0, 0), 0);
        }
        fake().onWrite = [this, s](int, const Bytes& request) {
            const std::uint32_t sent = now;
            if (s.echo)
                schedule(sent + lineMs(request.size(), s.rate), request);
            if (!s.answers || request.size() != 8 || request[1] != 0x03)
                return;
            const std::uint16_t reg = static_cast<std::uint16_t>(request[2] << 8 | request[3]);
            const std::uint16_t v = registerValue(reg);
            const std::uint8_t station = request[0] == 0 ? kModuleStation : request[0];
            Bytes reply = s.exception ? Bytes{station, 0x83, s.exception}
                                      : Bytes{station, 0x03, 0x02, std::uint8_t(v >> 8), std::uint8_t(v)};
            Module1::AppendCRC(reply);
            if (s.badCrc)
                reply.back() ^= 0xFF;
            if (s.trailingByte)
                reply.push_back(0x00);
            const std::uint32_t start =
                sent + lineMs(request.size(), s.rate) + static_cast<std::uint32_t>(s.delayMs);
            if (s.splitAfter > 0) {
                const auto cut = reply.begin() + s.splitAfter;
                schedule(start + lineMs(static_cast<std::size_t>(s.splitAfter), s.rate),
                         Bytes(reply.begin(), cut));
                schedule(start + static_cast<std::uint32_t>(s.splitPauseMs) + lineMs(reply.size(), s.rate),
                         Bytes(cut, reply.end()));
            } else {
                schedule(start + lineMs(reply.size(), s.rate), reply);
            }
            if (s.repeatAfterMs >= 0) {
                const std::uint32_t again = s.repeatAfterMs == 0
                                                ? lineMs(reply.size(), s.rate)
                                                : static_cast<std::uint32_t>(s.repeatAfterMs);
                schedule(start + again + lineMs(reply.size(), s.rate), reply);
            }
        };
        if (s.chatterEveryMs > 0)
            for (std::uint32_t t = now + 20; t < now + 60000;
                 t += static_cast<std::uint32_t>(s.chatterEveryMs))
                schedule(t, withCrc(kOtherStation));
        // Bytes reach the port when their time has come; the next poll reads them.
        afterPoll = [this] {
            for (auto it = deliveries.begin(); it != deliveries.end();) {
                if (static_cast<std::int32_t>(now - it->at) >= 0) {
                    fake().deliver(kPort, it->bytes);
                    it = deliveries.erase(it);
                } else {
                    ++it;
                }
            }
        };
    }

    // Every request has ended, and the line is drained: another station's frames, no late reply
    // of ours, never keep it from settling.
    bool idle() const {
        return !engine.isWaitingForReply() && engine.queuedRequests() == 0 && !engine.isDraining();
    }
};

TEST_P(ReplyTiming, EachBoxHoldsItsOwnValueOrNothing) {
    const auto& [c, address] = GetParam();
    view.texts["Slaveaddr"] = QString::number(address);
    install(c.script);
    ASSERT_TRUE(click("Command8"));
    ASSERT_TRUE(click("Command10"));
    ASSERT_TRUE(click("Command11"));
    const std::uint32_t start = now;
    while (!idle() && now - start < 40000)
        advance(50);
    advance(3000); // late bytes, if any, arrive and are dropped
    ASSERT_TRUE(idle()) << "the queue never drained";
    EXPECT_EQ(sent().size(), 3u);
    if (address == 0 && c.script.chatterEveryMs > 0) {
        // Another station talks on the line: at 0 its frames look like answers. It is never
        // taken for the module; whether the module's own is, the rule at 0 decides.
        for (const char* box : {"TC", "tadjust", "Module_T"})
            EXPECT_NE(view.texts[box], QStringLiteral("99.9")) << box;
        for (const auto& [box, own] :
             {std::pair{"TC", c.tc}, {"tadjust", c.tadjust}, {"Module_T", c.humidity}})
            EXPECT_TRUE(view.texts[box].isEmpty() || view.texts[box].toStdString() == own)
                << box << " holds " << view.texts[box].toStdString();
        return;
    }
    EXPECT_EQ(view.texts["TC"].toStdString(), c.tc);
    EXPECT_EQ(view.texts["tadjust"].toStdString(), c.tadjust);
    EXPECT_EQ(view.texts["Module_T"].toStdString(), c.humidity);
    EXPECT_EQ(view.monitor.filter(QStringLiteral("无应答")).size(), c.noAnswer);
    EXPECT_EQ(engine.echoesSkipped(), c.echoes);
}

Script slowAt(long rate, int ms) {
    Script s;
    s.rate = rate;
    s.delayMs = ms;
    return s;
}

Script with(void (*set)(Script&)) {
    Script s;
    set(s);
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyTiming,
    ::testing::Combine(
        ::testing::Values(
            TimingCase{"prompt_module", Script{}, "23.5", "0.5", "45.2", 0},
            TimingCase{"slow_300ms", slowAt(9600, 300), "23.5", "0.5", "45.2", 0},
            TimingCase{"slow_900ms", slowAt(9600, 900), "23.5", "0.5", "45.2", 0},
            // Just after the timeout (1220 ms at 9600): no answer, and the late reply lands in the guard.
            TimingCase{"reply_just_after_the_timeout", slowAt(9600, 1220), "", "", "", 3},
            // The reported fault: each late reply was shown in the next request's box.
            TimingCase{"slow_1540ms", slowAt(9600, 1540), "", "", "", 3},
            TimingCase{"slow_2000ms", slowAt(9600, 2000), "", "", "", 3},
            TimingCase{"doubled_back_to_back", with([](Script& s) { s.repeatAfterMs = 0; }), "23.5", "0.5",
                       "45.2", 0},
            TimingCase{"repeated_540ms_late", with([](Script& s) { s.repeatAfterMs = 540; }), "23.5", "0.5",
                       "45.2", 0},
            TimingCase{"repeated_200ms_late", with([](Script& s) { s.repeatAfterMs = 200; }), "23.5", "0.5",
                       "45.2", 0},
            TimingCase{"trailing_byte", with([](Script& s) { s.trailingByte = true; }), "", "", "", 3},
            TimingCase{"bad_crc", with([](Script& s) { s.badCrc = true; }), "", "", "", 3},
            TimingCase{"exception", with([](Script& s) { s.exception = 2; }), "", "", "", 0},
            TimingCase{"split_3_200ms", with([](Script& s) { s.splitAfter = 3, s.splitPauseMs = 200; }),
                       "23.5", "0.5", "45.2", 0},
            TimingCase{"silent_module", with([](Script& s) { s.answers = false; }), "", "", "", 3},
            // Frames 150 ms apart, as 50 ms polls see them, never leave the port object's 100 ms gap: no
            // frame ends, so nothing is taken, but each request still ends on time and the queue drains.
            TimingCase{"other_station_every_150ms", with([](Script& s) { s.chatterEveryMs = 150; }), "", "",
                       "", 3},
            TimingCase{"other_station_every_200ms", with([](Script& s) { s.chatterEveryMs = 200; }), "23.5",
                       "0.5", "45.2", 0},
            TimingCase{"other_station_every_280ms", with([](Script& s) { s.chatterEveryMs = 280; }), "23.5",
                       "0.5", "45.2", 0},
            // Before, the reply timeout deferred to the chatter and the queue never drained.
            TimingCase{"other_station_every_200ms_silent_module", with([](Script& s) {
                           s.chatterEveryMs = 200;
                           s.answers = false;
                       }),
                       "", "", "", 3},
            TimingCase{"local_echo_and_module", with([](Script& s) { s.echo = true; }), "23.5", "0.5", "45.2",
                       0, 3},
            TimingCase{"local_echo_no_module", with([](Script& s) {
                           s.echo = true;
                           s.answers = false;
                       }),
                       "", "", "", 3, 3},
            TimingCase{"slow_900ms_at_300", slowAt(300, 900), "23.5", "0.5", "45.2", 0},
            TimingCase{"slow_900ms_at_600", slowAt(600, 900), "23.5", "0.5", "45.2", 0},
            TimingCase{"slow_900ms_at_115200", slowAt(115200, 900), "23.5", "0.5", "45.2", 0},
            TimingCase{"slow_1540ms_at_300", slowAt(300, 1540), "", "", "", 3},
            TimingCase{"slow_1540ms_at_115200", slowAt(115200, 1540), "", "", "", 3}),
        ::testing::Values(1, 0)),
    [](const auto& row) {
        return std::string(std::get<0>(row.param).name) + "_address_" +
               std::to_string(std::get<1>(row.param));
    });

// The figures the README gives: the reply timeout and the guard of a one-register read per rate,
// as the window tells the core its turnaround.
TEST(WindowTiming, ReplyTimeoutAndGuardPerRate) {
    struct Row {
        long rate;
        int timeoutMs, guardMs;
    };
    const Row rows[] = {{300, 1851, 2084},   {600, 1526, 1642},   {1200, 1363, 1421},  {2400, 1282, 1311},
                        {4800, 1241, 1256},  {9600, 1221, 1228},  {19200, 1211, 1214}, {38400, 1206, 1208},
                        {57600, 1205, 1206}, {115200, 1204, 1204}};
    const Bytes read = withCrc("01 03 00 00 00 01");
    for (const Row& r : rows) {
        EXPECT_EQ(vt36::CommandEngine::ReplyTimeoutMs(read, vt36::rtu::Line{r.rate}), r.timeoutMs) << r.rate;
        EXPECT_EQ(vt36::CommandEngine::GuardMs(read, vt36::rtu::Line{r.rate}), r.guardMs) << r.rate;
        EXPECT_EQ(vt36::CommandEngine::ReplyTimeoutMs(read, vt36::rtu::Line{r.rate}, true),
                  r.timeoutMs + 200);
    }
}

} // namespace
