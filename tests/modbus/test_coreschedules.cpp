// SPDX-License-Identifier: GPL-3.0-or-later
// The proof of the reply rule: every schedule of events up to a bound, walked through the real
// request core, in a world of one module at station 1 (a second one answering address 0 when the
// schedule says so), on a line that echoes and on one that does not. After every event and at the
// end of every schedule (its timers run out):
// - no request is answered with bytes that were not its own answer (a late reply, a doubled one,
//   an echo, another station's frame, garbage);
// - no write is confirmed without its module's own answer;
// - at most one request is on the line at a time;
// - every request ends exactly once.
//
// The world keeps to the timing the core is built for: a module answers a request no later than
// twice its reply window (the guard covers that much), and a doubled reply starts within the
// module's own turnaround (what the first took) after the first. Bytes arrive after their line time. At
// address 0, before the station that answers there is known, a frame of another station shaped as the answer
// cannot be told from an answer: the chatter here is of other shapes.
#include "tests/support/frames.h"

#include "modbus/requestcore.h"
#include "modbus/rtu.h"
#include "modbus/rtuframer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vt36::core;
using vt36::Bytes;
namespace rtu = vt36::rtu;
using std::chrono::microseconds;

enum Symbol {
    kRead1,   // a read of station 1 queued
    kWrite1,  // a write of station 1 queued
    kReset1,  // a time-bound write of station 1 queued
    kRead0,   // a read at address 0 queued
    kWrite0,  // a write at address 0 queued
    kReply,   // the module answers the last request sent
    kLate,    // the module answers an earlier request, one that timed out
    kDoubled, // the module's last answer again
    kSecond,  // a second module answers the request at address 0 on the line
    kOther,   // station 2's frame of another shape (chatter)
    kGarbage, // one stray byte
    kTimer,   // the clock runs to the core's wake
    kClose,   // the port closes and opens again, as a new run would
    kSymbolCount
};
const char* const kSymbolNames[] = {"read1",   "write1", "reset1", "read0",   "write0", "reply", "late",
                                    "doubled", "second", "other",  "garbage", "timer",  "close"};

constexpr int kMaxRequests = 3;
constexpr std::uint16_t kWriteRegister = 0x0031;
const microseconds kTurnaround{21000};

struct SendInfo {
    RequestId id = 0;
    Bytes bytes;
    microseconds at{0};
    microseconds bound{0}; // the latest start of its module's answer
    Bytes moduleAnswer, secondAnswer;
    bool moduleAnswered = false, secondAnswered = false;
    std::optional<std::uint8_t> zeroKnown; // the station the core knew at 0 when it went out
};

struct World {
    explicit World(const Framer& f, bool lineEchoes) : core(f), framer(&f), echoes(lineEchoes) {}

    RequestCore core;
    const Framer* framer;
    bool echoes;
    microseconds now{1000000};
    std::optional<microseconds> wake;
    std::vector<SendInfo> sends;
    std::vector<int> doneCount{0}; // by request id
    std::vector<bool> isWrite{false};
    int requests = 0, closes = 0, stray = 0;
    std::optional<std::size_t> lastAnswered; // the send whose module answer came last
    microseconds lastAnswerEnd{0};
    microseconds lastTook{0}; // the module's turnaround on its last answer
    bool doubled = false;     // also once a close came after the last answer: the core waits a
                              // doubled reply out within its run only
    std::string failure;

    void fail(const std::string& why) {
        if (failure.empty())
            failure = why;
    }

    void take(const Actions& actions) {
        std::vector<std::size_t> echoed;
        for (const Action& a : actions) {
            switch (a.kind) {
            case Action::Kind::Send: {
                if (!sends.empty()) {
                    const SendInfo& last = sends.back();
                    if (last.id != 0 && doneCount[last.id] == 0)
                        fail("a send while request " + std::to_string(last.id) + " is on the line");
                }
                SendInfo s;
                s.id = a.request;
                s.bytes = a.bytes;
                s.at = now;
                s.bound = now + 2 * framer->replyWindow(a.bytes, kTurnaround);
                s.zeroKnown = core.stationAtZero();
                const std::uint16_t k = static_cast<std::uint16_t>(sends.size());
                if (a.bytes[1] == rtu::kReadHolding) {
                    s.moduleAnswer = reply(1, 0x100 + k);
                    s.secondAnswer = reply(2, 0x200 + k);
                } else {
                    const std::uint16_t value = static_cast<std::uint16_t>(a.bytes[4] << 8 | a.bytes[5]);
                    s.moduleAnswer = rtu::writeRequest(1, kWriteRegister, value);
                    s.secondAnswer = rtu::writeRequest(2, kWriteRegister, value);
                }
                sends.push_back(s);
                if (echoes)
                    echoed.push_back(sends.size() - 1);
                break;
            }
            case Action::Kind::WakeAt:
                wake = a.at;
                break;
            case Action::Kind::Done:
                done(a);
                break;
            case Action::Kind::Log:
            case Action::Kind::Flush:
                break;
            }
        }
        // The adapter gives back what was sent, as it goes out.
        for (std::size_t i : echoed) {
            now = std::max(now, sends[i].at + framer->lineTime(sends[i].bytes.size()));
            take(core.bytesArrived(now, sends[i].bytes));
        }
    }

    static Bytes reply(std::uint8_t station, std::uint16_t value) {
        Bytes f{station, rtu::kReadHolding, 2, static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value & 0xFF)};
        Module1::AppendCRC(f);
        return f;
    }

    void done(const Action& a) {
        if (a.request == 0 || a.request >= doneCount.size()) {
            fail("a Done for no request");
            return;
        }
        if (++doneCount[a.request] > 1)
            fail("request " + std::to_string(a.request) + " ended twice");
        const Outcome& o = a.outcome;
        if (o.kind != Outcome::Kind::Answered)
            return;
        const SendInfo* s = nullptr;
        for (const SendInfo& x : sends)
            if (x.id == a.request)
                s = &x;
        if (!s) {
            fail("request " + std::to_string(a.request) + " answered but never sent");
            return;
        }
        const bool own = (o.frame == s->moduleAnswer && s->moduleAnswered) ||
                         (o.frame == s->secondAnswer && s->secondAnswered);
        if (!own)
            fail("request " + std::to_string(a.request) +
                 " answered with bytes not its own answer: " + hexText(o.frame));
        if (s->bytes[0] == 0 && s->zeroKnown && o.from != *s->zeroKnown)
            fail("at address 0, a second station's frame taken");
    }

    void queue(std::uint8_t station, bool write, bool timeBound) {
        ++requests;
        const Bytes bytes =
            write ? rtu::writeRequest(station, kWriteRegister, static_cast<std::uint16_t>(requests))
                  : rtu::readRequest(station, 0x0000, 1);
        RequestId id = 0;
        const Actions out = core.queue(Request{bytes, kTurnaround, timeBound}, now, &id);
        if (doneCount.size() <= id) {
            doneCount.resize(id + 1, 0);
            isWrite.resize(id + 1, false);
        }
        isWrite[id] = write;
        take(out);
    }

    // Bytes whose first one goes out on the line at start (or now, if later).
    void hear(const Bytes& bytes, microseconds start) {
        now = std::max(now, start) + framer->lineTime(bytes.size());
        take(core.bytesArrived(now, bytes));
    }

    // The earliest a module answers the send: after it is out and the silence that ends it.
    microseconds answerStart(const SendInfo& s) const {
        return std::max(now, s.at + framer->lineTime(s.bytes.size()) + framer->quietTime());
    }

    // Applies symbol; false when the world cannot do it now (the schedule is not walked).
    bool apply(Symbol sym) {
        switch (sym) {
        case kRead1:
        case kWrite1:
        case kReset1:
        case kRead0:
        case kWrite0:
            if (requests >= kMaxRequests)
                return false;
            queue(sym == kRead0 || sym == kWrite0 ? 0 : 1, sym == kWrite1 || sym == kReset1 || sym == kWrite0,
                  sym == kReset1);
            return true;
        case kReply: {
            if (sends.empty() || sends.back().moduleAnswered)
                return false;
            SendInfo& s = sends.back();
            const microseconds start = answerStart(s);
            if (start > s.bound)
                return false;
            s.moduleAnswered = true;
            lastAnswered = sends.size() - 1;
            doubled = false;
            lastTook = start - s.at - framer->lineTime(s.bytes.size());
            hear(s.moduleAnswer, start);
            lastAnswerEnd = now;
            return true;
        }
        case kLate: {
            for (std::size_t i = sends.size(); i-- > 1;) {
                SendInfo& s = sends[i - 1];
                if (s.moduleAnswered)
                    continue;
                const microseconds start = answerStart(s);
                if (start > s.bound)
                    return false;
                s.moduleAnswered = true;
                lastAnswered = i - 1;
                doubled = false;
                lastTook = start - s.at - framer->lineTime(s.bytes.size());
                hear(s.moduleAnswer, start);
                lastAnswerEnd = now;
                return true;
            }
            return false;
        }
        case kDoubled: {
            if (!lastAnswered || doubled || now > lastAnswerEnd + std::min(lastTook, kTurnaround))
                return false;
            doubled = true;
            hear(sends[*lastAnswered].moduleAnswer, now);
            return true;
        }
        case kSecond: {
            if (sends.empty() || sends.back().bytes[0] != 0 || sends.back().secondAnswered)
                return false;
            SendInfo& s = sends.back();
            const microseconds start = answerStart(s);
            if (start > s.bound)
                return false;
            s.secondAnswered = true;
            hear(s.secondAnswer, start);
            return true;
        }
        case kOther: {
            if (stray >= 2)
                return false;
            ++stray;
            Bytes f{2, rtu::kReadHolding, 4, 0x03, 0xE7, 0x00, 0x01};
            Module1::AppendCRC(f);
            hear(f, now);
            return true;
        }
        case kGarbage:
            if (stray >= 2)
                return false;
            ++stray;
            hear(Bytes{0xFF}, now);
            return true;
        case kTimer:
            if (!wake)
                return false;
            now = std::max(now, *wake);
            wake.reset();
            take(core.timerFired(now));
            return true;
        case kClose: {
            if (closes >= 1)
                return false;
            ++closes;
            const microseconds busy = core.lineBusyUntil();
            wake.reset();
            take(core.closed(now));
            take(core.opened(now, busy));
            doubled = true;
            return true;
        }
        case kSymbolCount:
            break;
        }
        return false;
    }

    // The end of a schedule: the clock runs until the core asks for nothing more.
    void finish() {
        for (int i = 0; i < 64 && wake; ++i)
            apply(kTimer);
        if (wake)
            fail("the core still asks for wakes after 64 of them");
        for (std::size_t id = 1; id < doneCount.size(); ++id)
            if (doneCount[id] != 1)
                fail("request " + std::to_string(id) + " ended " + std::to_string(doneCount[id]) + " times");
        if (!core.idle())
            fail("requests still queued at the end");
    }
};

struct Walk {
    int bound = 0;
    long schedules = 0; // walked to their end (every prefix is checked on the way)
    long events = 0;
    std::string firstFailure;
    std::vector<Symbol> path;

    void run(const World& w, int depth) {
        if (!firstFailure.empty())
            return;
        bool any = false;
        if (depth < bound) {
            for (int s = 0; s < kSymbolCount; ++s) {
                World next = w;
                if (!next.apply(static_cast<Symbol>(s)))
                    continue;
                any = true;
                ++events;
                path.push_back(static_cast<Symbol>(s));
                if (!next.failure.empty())
                    record(next.failure);
                else
                    run(next, depth + 1);
                path.pop_back();
            }
        }
        if (!any) {
            World end = w;
            end.finish();
            ++schedules;
            if (!end.failure.empty())
                record(end.failure);
        }
    }

    void record(const std::string& why) {
        if (!firstFailure.empty())
            return;
        firstFailure = why + " after:";
        for (Symbol s : path)
            firstFailure += std::string(" ") + kSymbolNames[s];
    }
};

// The bound: every schedule of up to this many events (and at most kMaxRequests requests, two
// stray frames and one close), each walked on an echoing line and on a plain one. A sanitizer
// build, forty times slower at this, walks two events less to stay within seconds;
// VT36_WALK_BOUND walks deeper by hand (8 events: some 17 million schedules).
#ifdef VT36_WALK_SHALLOW
constexpr int kDefaultBound = 5;
#else
constexpr int kDefaultBound = 7;
#endif
int walkBound() {
    if (const char* v = std::getenv("VT36_WALK_BOUND"))
        if (const int n = std::atoi(v); n > 0 && n <= 12)
            return n;
    return kDefaultBound;
}

TEST(CoreSchedules, NoRequestTakesBytesThatAreNotItsAnswer) {
    const RtuFramer framer(rtu::Line{9600});
    const int bound = walkBound();
    long schedules = 0, events = 0;
    for (const bool echoes : {false, true}) {
        World start(framer, echoes);
        start.take(start.core.opened(start.now));
        Walk walk;
        walk.bound = bound;
        walk.run(start, 0);
        EXPECT_EQ(walk.firstFailure, "") << (echoes ? "echoing line" : "plain line");
        schedules += walk.schedules;
        events += walk.events;
    }
    std::printf("every schedule of up to %d events: %ld schedules, %ld events fed\n", bound, schedules,
                events);
    RecordProperty("bound", bound);
    RecordProperty("schedules", std::to_string(schedules));
    // The walk covers what it claims, not a handful of schedules cut short by a world that refuses
    // every event: 7 events give 3,014,256 schedules, 5 give 93,599.
    EXPECT_GE(schedules, bound >= 7 ? 3000000 : bound >= 5 ? 90000 : 1);
}

} // namespace
