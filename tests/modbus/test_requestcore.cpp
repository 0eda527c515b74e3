// SPDX-License-Identifier: GPL-3.0-or-later
// The request core's timing as tables: a reply in time or just after its window, doubled, echoed,
// among other stations' chatter, from a slow module, at each rate; address 0; the echo check.
#include "tests/modbus/coredriver.h"
#include "tests/support/frames.h"

#include "modbus/rtu.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using namespace vt36::core;
using namespace vt36::core::test;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using vt36::Bytes;
namespace rtu = vt36::rtu;
using Kind = Outcome::Kind;

Bytes readReply(std::uint8_t station, std::uint16_t value) {
    Bytes f{station, 0x03, 0x02, static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value & 0xFF)};
    Module1::AppendCRC(f);
    return f;
}
Bytes chatter() {
    return withCrc("02 03 04 03 E7 00 01");
}

const microseconds kTurn{21000};

// ---- The RTU framer's timing per rate -------------------------------------------------------

// The silence before a request and after a frame: 3.5 characters, Modbus's fixed 1750 us above
// 19200 bit/s; the window and guard of a read of one register (8 bytes out, 7 back), for a module
// allowed the standard 21 ms and a first contact's 180 ms.
TEST(RtuFramerTiming, PerRate) {
    struct Row {
        long baud;
        long quietUs, window21Us, guard21Us, window180Us, guard180Us;
    };
    const Row rows[] = {
        {1200, 29169, 125175, 183513, 284175, 342513}, {9600, 3647, 34025, 41319, 193025, 200319},
        {19200, 1823, 27512, 31159, 186512, 190159},   {38400, 1750, 25099, 26926, 184099, 185926},
        {115200, 1750, 23533, 24142, 182533, 183142},
    };
    const Bytes read = rtu::readRequest(1, 0, 1);
    for (const Row& r : rows) {
        const RtuFramer f(rtu::Line{r.baud});
        EXPECT_EQ(f.quietTime().count(), r.quietUs) << r.baud;
        EXPECT_EQ(f.frameGap().count(), r.quietUs) << r.baud;
        EXPECT_EQ(f.replyWindow(read, milliseconds(21)).count(), r.window21Us) << r.baud;
        EXPECT_EQ(f.guardTime(read, milliseconds(21)).count(), r.guard21Us) << r.baud;
        EXPECT_EQ(f.replyWindow(read, milliseconds(180)).count(), r.window180Us) << r.baud;
        EXPECT_EQ(f.guardTime(read, milliseconds(180)).count(), r.guard180Us) << r.baud;
    }
}

// ---- Timing per rate ------------------------------------------------------------------------

struct TimingRow {
    const char* name;
    long baud;
    // What happens after the read of station 1 goes out, relative to its reply window's end.
    enum Script { InTime, JustLate, Doubled, Echoed, Chatter, SlowWithAllowance, SlowWithout } script;
    Kind first;       // the read's outcome
    Kind second;      // a second read's, of the same shape
    bool guardBefore; // the second read waited out the guard time after the trouble
};

void PrintTo(const TimingRow& row, std::ostream* os) {
    *os << row.name;
}

class CoreTiming : public testing::TestWithParam<TimingRow> {};

TEST_P(CoreTiming, EachRequestGetsOnlyItsOwnReply) {
    const TimingRow& r = GetParam();
    RtuFramer framer(rtu::Line{r.baud});
    CoreDriver d(framer);
    d.open();
    const Bytes read = rtu::readRequest(1, 0, 1);
    const microseconds slow = milliseconds(150);
    const microseconds turn = r.script == TimingRow::SlowWithAllowance ? slow + milliseconds(20) : kTurn;
    const auto window = framer.replyWindow(read, turn);
    const auto charTime = rtu::charTime(framer.line());
    const auto id = d.ask(read, turn);
    const auto sentAt = d.now;
    ASSERT_EQ(d.sent.size(), 1u);
    const Bytes answer = readReply(1, 0x0101);
    auto troubleAt = sentAt + window; // a timeout; a doubled reply's arrival
    switch (r.script) {
    case TimingRow::InTime:
        d.runTo(sentAt + window - charTime);
        d.hear(answer);
        break;
    case TimingRow::JustLate:
        d.runTo(sentAt + window + microseconds(1));
        d.hear(answer);
        break;
    case TimingRow::Doubled:
        d.after(framer.lineTime(8) + milliseconds(3));
        d.hear(answer);
        d.after(framer.frameGap() + charTime);
        d.hear(answer);
        troubleAt = d.now;
        break;
    case TimingRow::Echoed:
        d.after(framer.lineTime(8));
        d.hear(read);
        d.after(milliseconds(3));
        d.hear(answer);
        break;
    case TimingRow::Chatter:
        // Another station talks through the whole window: it does not draw the window out.
        while (d.now < sentAt + window + milliseconds(50)) {
            d.hear(chatter());
            d.after(milliseconds(2));
        }
        break;
    case TimingRow::SlowWithAllowance:
    case TimingRow::SlowWithout:
        d.runTo(sentAt + framer.lineTime(8) + framer.frameGap() + slow);
        d.hear(answer);
        break;
    }
    d.runTo(d.now + milliseconds(1));
    if (r.script == TimingRow::Chatter) {
        EXPECT_LE(d.now - sentAt, window + milliseconds(60)) << "the window ended on time";
    }
    const auto o = d.outcome(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, r.first);
    if (r.first == Kind::Answered) {
        EXPECT_EQ(o->frame, answer);
    }
    // A second read of the same shape: it goes out only when a doubled or late reply of the first
    // can no longer pass for its answer.
    const auto before = d.now;
    const auto id2 = d.ask(read, turn);
    d.untilSent(2);
    ASSERT_EQ(d.sent.size(), 2u);
    const auto wait = d.sent[1].at - before;
    if (r.guardBefore)
        EXPECT_GE(d.sent[1].at, troubleAt + framer.guardTime(read, turn))
            << "waited " << wait.count() << " us";
    else
        EXPECT_LE(wait, framer.quietTime() + 2 * turn + milliseconds(1))
            << "waited " << wait.count() << " us";
    d.after(framer.lineTime(8) + milliseconds(3));
    d.hear(readReply(1, 0x0202));
    const auto o2 = d.outcome(id2);
    ASSERT_TRUE(o2);
    EXPECT_EQ(o2->kind, r.second);
    if (r.second == Kind::Answered) {
        EXPECT_EQ(o2->frame, readReply(1, 0x0202));
    }
}

using S = TimingRow;
const TimingRow kTimingRows[] = {
    {"in_time_9600", 9600, S::InTime, Kind::Answered, Kind::Answered, false},
    {"in_time_115200", 115200, S::InTime, Kind::Answered, Kind::Answered, false},
    {"just_after_timeout_9600", 9600, S::JustLate, Kind::Unanswered, Kind::Answered, true},
    {"just_after_timeout_19200", 19200, S::JustLate, Kind::Unanswered, Kind::Answered, true},
    {"just_after_timeout_115200", 115200, S::JustLate, Kind::Unanswered, Kind::Answered, true},
    {"doubled_9600", 9600, S::Doubled, Kind::Answered, Kind::Answered, true},
    {"doubled_115200", 115200, S::Doubled, Kind::Answered, Kind::Answered, true},
    {"echoed_9600", 9600, S::Echoed, Kind::Answered, Kind::Answered, false},
    {"echoed_115200", 115200, S::Echoed, Kind::Answered, Kind::Answered, false},
    {"chatter_9600", 9600, S::Chatter, Kind::Unanswered, Kind::Answered, true},
    {"chatter_115200", 115200, S::Chatter, Kind::Unanswered, Kind::Answered, true},
    {"slow_150ms_allowed_9600", 9600, S::SlowWithAllowance, Kind::Answered, Kind::Answered, false},
    {"slow_150ms_allowed_19200", 19200, S::SlowWithAllowance, Kind::Answered, Kind::Answered, false},
    {"slow_150ms_allowed_115200", 115200, S::SlowWithAllowance, Kind::Answered, Kind::Answered, false},
    {"slow_150ms_without_9600", 9600, S::SlowWithout, Kind::Unanswered, Kind::Answered, true},
    {"slow_150ms_without_115200", 115200, S::SlowWithout, Kind::Unanswered, Kind::Answered, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, CoreTiming, testing::ValuesIn(kTimingRows),
                         [](const testing::TestParamInfo<TimingRow>& i) {
                             return std::string(i.param.name);
                         });

// A doubled reply that comes after the answer was taken is logged, never taken for the next
// request of the same shape.
TEST(RequestCore, DoubledReplyIsDroppedBeforeTheNextRequestGoesOut) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Bytes read = rtu::readRequest(1, 0, 1);
    d.ask(read);
    d.after(milliseconds(12));
    d.hear(readReply(1, 1));
    const auto id2 = d.ask(read);
    EXPECT_EQ(d.sent.size(), 1u)
        << "waits the module's turnaround: a doubled reply would pass for its answer";
    d.after(milliseconds(2));
    d.hear(readReply(1, 1));
    d.untilSent(2);
    ASSERT_EQ(d.sent.size(), 2u);
    d.after(milliseconds(12));
    d.hear(readReply(1, 2));
    ASSERT_TRUE(d.outcome(id2));
    EXPECT_EQ(d.outcome(id2)->frame, readReply(1, 2));
    bool drained = false;
    for (const Action& a : d.logs)
        drained |= a.bytes == readReply(1, 1) && a.label == Label::NotTaken && a.reason == Reason::NoRequest;
    EXPECT_TRUE(drained);
}

// A driver that allows a module a long turnaround says how late a copy of its answer may come:
// one that late is waited out too, never taken for the next read of the same shape.
TEST(RequestCore, ACopyAsLateAsTheDriverAllowsIsDroppedBeforeTheNextRequest) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Request first{rtu::readRequest(1, 0, 1), milliseconds(1000), false, milliseconds(1000)};
    d.ask(first);
    d.after(milliseconds(15));
    d.hear(readReply(1, 1));
    const auto id2 =
        d.ask(Request{rtu::readRequest(1, 0x97, 1), milliseconds(1000), false, milliseconds(1000)});
    d.after(milliseconds(540));
    EXPECT_EQ(d.sent.size(), 1u) << "a copy may still come";
    const auto copyAt = d.now;
    d.hear(readReply(1, 1));
    d.untilSent(2);
    ASSERT_EQ(d.sent.size(), 2u);
    EXPECT_GT(d.sent[1].at, copyAt);
    d.after(milliseconds(15));
    d.hear(readReply(1, 2));
    ASSERT_TRUE(d.outcome(id2));
    EXPECT_EQ(d.outcome(id2)->frame, readReply(1, 2));
}

// ---- Address 0 ------------------------------------------------------------------------------

TEST(RequestCoreAtZero, TheOneStationThatAnswersIsLearntAndForgotten) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Bytes read0 = rtu::readRequest(0, 0, 1);
    // First contact: the whole window tells whether one station answers.
    const auto a = d.ask(read0);
    d.after(milliseconds(12));
    d.hear(readReply(1, 7));
    EXPECT_FALSE(d.outcome(a)) << "waits the window out";
    d.settle(4);
    ASSERT_TRUE(d.outcome(a));
    EXPECT_EQ(d.outcome(a)->kind, Kind::Answered);
    EXPECT_EQ(d.outcome(a)->from, 1);
    EXPECT_EQ(d.core.stationAtZero(), std::optional<std::uint8_t>(1));
    // Known: its answer is taken at once, another station's never.
    const auto b = d.ask(read0);
    d.untilSent(2);
    d.after(milliseconds(12));
    d.hear(readReply(2, 99));
    EXPECT_FALSE(d.outcome(b));
    d.after(milliseconds(2));
    d.hear(readReply(1, 8));
    ASSERT_TRUE(d.outcome(b));
    EXPECT_EQ(d.outcome(b)->kind, Kind::Several) << "two stations answered 0: nothing is taken";
    d.settle(8);
    // A request that nobody answers forgets the station: a module swapped on the bench is taken.
    const auto c = d.ask(read0);
    d.settle(8);
    ASSERT_TRUE(d.outcome(c));
    EXPECT_EQ(d.outcome(c)->kind, Kind::Unanswered);
    EXPECT_FALSE(d.core.stationAtZero());
    const auto e = d.ask(read0);
    d.untilSent(4);
    d.after(milliseconds(12));
    d.hear(readReply(5, 3));
    d.settle(8);
    ASSERT_TRUE(d.outcome(e));
    EXPECT_EQ(d.outcome(e)->kind, Kind::Answered);
    EXPECT_EQ(d.outcome(e)->from, 5);
}

TEST(RequestCoreAtZero, TwoStationsInTheFirstWindowAreSeveral) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const auto a = d.ask(rtu::readRequest(0, 0, 1));
    d.after(milliseconds(12));
    d.hear(readReply(1, 7));
    d.after(milliseconds(8));
    d.hear(readReply(3, 7));
    d.settle(4);
    ASSERT_TRUE(d.outcome(a));
    EXPECT_EQ(d.outcome(a)->kind, Kind::Several);
    EXPECT_TRUE(d.outcome(a)->frame.empty());
}

// Another master's traffic at 0: a station heard with no request of ours to answer, or more often
// in one window than an answer and its copy, is never taken there until the port reopens.
struct UnaskedRow {
    const char* name;
    bool heardIdle;     // station 2 talks before the request, with nothing pending
    bool reopen;        // the port reopens between
    int inWindow;       // station 2's frames in the request's window
    bool moduleAnswers; // station 1 answers the request
    Kind outcome;
    std::uint8_t from; // Answered: the station taken
};
void PrintTo(const UnaskedRow& row, std::ostream* os) {
    *os << row.name;
}
class CoreUnasked : public testing::TestWithParam<UnaskedRow> {};

TEST_P(CoreUnasked, AStationTalkingUnaskedIsNeverTakenAtZero) {
    const UnaskedRow& r = GetParam();
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Bytes other = readReply(2, 999);
    if (r.heardIdle) {
        d.hear(other);
        d.after(milliseconds(150));
        d.hear(other);
    }
    if (r.reopen) {
        d.close();
        d.open();
    }
    const auto heardAt = d.now;
    // A first contact's allowance: the window holds all of the chatter below.
    const auto id = d.ask(rtu::readRequest(0, 0, 1), milliseconds(200));
    d.untilSent(1);
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_LE(d.sent[0].at - heardAt, framer.quietTime() + milliseconds(1))
        << "another master's traffic holds no request back";
    d.after(milliseconds(12));
    if (r.moduleAnswers)
        d.hear(readReply(1, 7));
    for (int i = 0; i < r.inWindow; ++i) {
        d.after(milliseconds(3));
        d.hear(other);
        d.after(milliseconds(20));
    }
    d.settle(8);
    const auto o = d.outcome(id);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, r.outcome);
    if (r.outcome == Kind::Answered) {
        EXPECT_EQ(o->from, r.from);
    }
    EXPECT_LE(d.now, d.sent[0].at + std::chrono::seconds(1)) << "the line settled";
}
const UnaskedRow kUnaskedRows[] = {
    {"heard_idle_silent_module", true, false, 1, false, Kind::Unanswered, 0},
    {"heard_idle_module_answers", true, false, 1, true, Kind::Answered, 1},
    {"talks_on_in_the_window_silent_module", false, false, 4, false, Kind::Unanswered, 0},
    {"talks_on_in_the_window_module_answers", false, false, 4, true, Kind::Answered, 1},
    {"doubled_answer_is_no_chatter", false, false, 2, false, Kind::Answered, 2},
    {"forgotten_when_the_port_reopens", true, true, 1, false, Kind::Answered, 2},
};
INSTANTIATE_TEST_SUITE_P(Rows, CoreUnasked, testing::ValuesIn(kUnaskedRows),
                         [](const testing::TestParamInfo<UnaskedRow>& i) {
                             return std::string(i.param.name);
                         });

TEST(RequestCoreAtZero, AWriteIsConfirmedByItsStationsEcho) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Bytes write0 = hexBytes("00 06 00 97 00 0F 79 F3");
    const auto a = d.ask(write0);
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_EQ(d.sent[0].bytes, write0) << "a write at 0 needs no echo check: its answer is never its copy";
    d.after(milliseconds(12));
    d.hear(hexBytes("01 06 00 97 00 0F 78 22"));
    d.settle(4);
    ASSERT_TRUE(d.outcome(a));
    EXPECT_EQ(d.outcome(a)->kind, Kind::Answered);
    EXPECT_EQ(d.outcome(a)->from, 1);
}

// ---- The echo check -------------------------------------------------------------------------

TEST(RequestCoreEcho, AWriteOnAnUnknownLineIsPrecededByAReadOnce) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Bytes write = rtu::writeRequest(1, 0x0031, 5);
    const auto a = d.ask(write);
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_EQ(d.sent[0].bytes, rtu::readRequest(1, 0, 1));
    d.after(milliseconds(12));
    d.hear(readReply(1, 0));
    EXPECT_EQ(d.core.echo(), RequestCore::Echo::No);
    d.untilSent(2);
    ASSERT_EQ(d.sent.size(), 2u);
    EXPECT_EQ(d.sent[1].bytes, write);
    d.after(milliseconds(12));
    d.hear(write);
    ASSERT_TRUE(d.outcome(a));
    EXPECT_EQ(d.outcome(a)->kind, Kind::Answered);
    // The next write goes straight out.
    d.ask(write);
    d.untilSent(3);
    EXPECT_EQ(d.sent.size(), 3u);
}

TEST(RequestCoreEcho, AnEchoingLineSkipsTheEchoAndWaitsForTheModule) {
    RtuFramer framer(rtu::Line{19200});
    CoreDriver d(framer);
    d.open();
    const Bytes read = rtu::readRequest(1, 0, 1);
    d.ask(read);
    d.after(framer.lineTime(8));
    d.hear(read);
    d.after(milliseconds(5));
    d.hear(readReply(1, 1));
    EXPECT_EQ(d.core.echo(), RequestCore::Echo::Yes);
    const Bytes write = rtu::writeRequest(1, 0x0031, 5);
    const auto w = d.ask(write);
    d.untilSent(2);
    ASSERT_EQ(d.sent.size(), 2u);
    EXPECT_EQ(d.sent[1].bytes, write) << "the echo is known: no check";
    d.after(framer.lineTime(8));
    d.hear(write); // the echo
    EXPECT_FALSE(d.outcome(w)) << "an echo never confirms a write";
    d.settle(8);
    ASSERT_TRUE(d.outcome(w));
    EXPECT_EQ(d.outcome(w)->kind, Kind::Unanswered);
    EXPECT_TRUE(d.outcome(w)->echoOnly);
}

struct TimeBoundRow {
    const char* name;
    int copies; // how many copies of the reset come back
    Kind outcome;
};
void PrintTo(const TimeBoundRow& row, std::ostream* os) {
    *os << row.name;
}
class CoreTimeBound : public testing::TestWithParam<TimeBoundRow> {};

// A reset on a line whose echo is unknown goes out at once, and says honestly what came back.
TEST_P(CoreTimeBound, AResetIsNeverDelayedByTheEchoCheck) {
    const auto& r = GetParam();
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const Bytes reset = rtu::writeRequest(1, 0x0040, 1);
    const auto queuedAt = d.now;
    const auto id = d.ask(reset, kTurn, true);
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_EQ(d.sent[0].bytes, reset);
    EXPECT_EQ(d.sent[0].at, queuedAt);
    for (int i = 0; i < r.copies; ++i) {
        d.after(framer.lineTime(8) + milliseconds(2));
        d.hear(reset);
    }
    d.settle(8);
    ASSERT_TRUE(d.outcome(id));
    EXPECT_EQ(d.outcome(id)->kind, r.outcome);
}
const TimeBoundRow kTimeBoundRows[] = {
    {"nothing_back", 0, Kind::Unanswered},
    {"one_copy_echo_or_answer", 1, Kind::Unconfirmed},
    {"echo_and_answer", 2, Kind::Answered},
};
INSTANTIATE_TEST_SUITE_P(Rows, CoreTimeBound, testing::ValuesIn(kTimeBoundRows),
                         [](const testing::TestParamInfo<TimeBoundRow>& i) {
                             return std::string(i.param.name);
                         });

// ---- Ports ----------------------------------------------------------------------------------

TEST(RequestCorePort, AnOpenWaitsOutWhatAnotherRunLeftOnTheLine) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open(d.now + milliseconds(300));
    d.ask(rtu::readRequest(1, 0, 1));
    EXPECT_TRUE(d.sent.empty());
    d.after(milliseconds(100));
    d.hear(readReply(1, 9)); // the other run's late reply
    d.runTo(d.now + milliseconds(201));
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_GE(d.sent[0].at, microseconds(1000000) + milliseconds(300));
}

// A line that never falls silent (a flood, a floating bus) holds a request back a bounded time,
// and the request still ends: the flood never draws out a guard for ever.
TEST(RequestCorePort, AFloodHoldsARequestBackABoundedTime) {
    RtuFramer framer(rtu::Line{9600}, true);
    CoreDriver d(framer);
    d.open();
    d.hear(Bytes(4096, 0x5A));
    const auto queuedAt = d.now;
    const auto id = d.ask(rtu::readRequest(1, 0, 1), milliseconds(180));
    while (!d.outcome(id) && d.now < queuedAt + std::chrono::seconds(5)) {
        d.after(microseconds(500));
        d.hear(Bytes(512, 0x5A));
    }
    ASSERT_EQ(d.sent.size(), 1u);
    EXPECT_LT(d.sent[0].at - queuedAt, milliseconds(400));
    ASSERT_TRUE(d.outcome(id));
    EXPECT_EQ(d.outcome(id)->kind, Kind::Unanswered);
}

TEST(RequestCorePort, CloseEndsEveryRequestOnce) {
    RtuFramer framer(rtu::Line{9600});
    CoreDriver d(framer);
    d.open();
    const auto a = d.ask(rtu::readRequest(1, 0, 1));
    const auto b = d.ask(rtu::readRequest(1, 1, 1));
    d.close();
    ASSERT_TRUE(d.outcome(a));
    ASSERT_TRUE(d.outcome(b));
    EXPECT_EQ(d.outcome(a)->kind, Kind::Unanswered);
    EXPECT_EQ(d.outcome(a)->heard, Reason::PortClosed);
    EXPECT_EQ(d.outcome(b)->kind, Kind::Refused);
    const auto c = d.ask(rtu::readRequest(1, 0, 1));
    ASSERT_TRUE(d.outcome(c));
    EXPECT_EQ(d.outcome(c)->kind, Kind::Refused);
    EXPECT_EQ(d.done.size(), 3u);
}

} // namespace
