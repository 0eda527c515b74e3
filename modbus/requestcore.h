// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request core: the one rule by which every program's requests get their replies, as a state
// machine with no I/O and no clock of its own. A driver owns the port and the timers; it feeds the
// core events (a request queued, bytes arrived, a timer fired, the port opened or closed), each
// with the time in microseconds of its own monotonic clock, and carries out the actions it gets
// back (send these bytes, wake me at t, this request is done, log this frame, flush the input).
//
// The rule:
// - One request on the line at a time. A reply is taken only while its request is pending and only
//   when the framer says it answers it; anything else is logged as not taken, with why.
// - The reply window runs from the send; bytes that cannot be the answer never extend it.
// - After a timeout, a rejected frame or trailing bytes, nothing is sent until the framer's guard
//   time has passed and the line has been quiet for its quiet time; what arrives meanwhile is
//   logged while draining and dropped. After a timeout, a request whose answer the late reply
//   could not pass for (another station's, by the framer's repliesAlike) need not wait.
// - A line's local echo is learnt once, from the first requests, and skipped. Before the first
//   write on a line whose echo is unknown, a harmless read learns it, except before a time-bound
//   write (a reset), which goes out at once: a lone copy of it is then reported as unconfirmed.
// - Address 0 (whichever one module listens): the answer of the one station that answers is
//   taken. That station is learnt from its answers and forgotten after a request that gets none;
//   a second station's frame is never taken, and a request that two stations answer ends as
//   Several. A write is confirmed only by its module's own answer, never by an echo.
// - Another master's traffic: a station heard when no request of ours could be answering (none
//   pending and no late reply owed, or more often in one window than an answer and its copy) is
//   talking unasked. Until the port reopens its frames are never taken at address 0, and they
//   neither start a guard nor hold a request back.
#include "modbus/bytes.h"
#include "modbus/framer.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt36::core {

using RequestId = std::uint64_t;

struct Request {
    Bytes bytes;
    // The module's and the adapter's time from the request's end to its reply's start.
    Micros turnaround{21000};
    // A reset or another write that must go out at once: no echo check is put before it.
    bool timeBound = false;
    // How long after its answer's last byte a copy of that answer may still come (a module or
    // adapter that says it twice); negative: twice the turnaround the module was seen to take. A
    // request whose answer such a copy would pass for waits it out before going out.
    Micros copyWithin{-1};
};

// How a request ended. Exactly one Done action carries it, for every request queued.
struct Outcome {
    enum class Kind {
        Answered,    // frame is its answer; exception set when the module refused it
        Unanswered,  // nothing that answers it within its window; heard says what came
        Unconfirmed, // a time-bound write on a line of unknown echo: only one copy of it came back,
                     // the echo or the module's confirmation, which cannot be told apart
        Several,     // at address 0, more than one station answered: nothing is taken
        Refused,     // never sent: the port is closed, or the bytes are no request
    };
    Kind kind = Kind::Unanswered;
    Bytes frame;                           // Answered: the frame taken, CRC included
    std::uint8_t from = 0;                 // Answered: the station it came from
    std::optional<std::uint8_t> exception; // Answered: the module's exception code
    Reason heard = Reason::None;           // Unanswered/Several: the last thing not taken, and why
    Bytes heardBytes;
    bool echoOnly = false; // Unanswered: nothing came but the line's echo of the request
    bool answered() const { return kind == Kind::Answered; }
};

// The labels a frame is logged under.
enum class Label {
    Sent,         // a request going out (the core's own echo check too)
    Taken,        // the answer to the request pending
    NotTaken,     // a frame or bytes not taken while a request is pending, or with none pending
    Echo,         // the line's echo of the request, skipped
    WhileDraining // heard during the guard time after trouble, dropped
};
const char* labelText(Label label);

struct Action {
    enum class Kind {
        Send,   // write bytes now
        WakeAt, // call timerFired() at `at` (or later); replaces any earlier wake
        Done,   // request ended with outcome
        Log,    // bytes heard or sent, under label, with reason
        Flush,  // drop what the port holds unread (the port just opened)
    };
    Kind kind = Kind::Log;
    RequestId request = 0;         // Send/Done/Log: the request concerned (0: the core's echo check or none)
    Bytes bytes;                   // Send: what to write; Log: the frame
    Micros at{0};                  // WakeAt
    Outcome outcome;               // Done
    Label label = Label::NotTaken; // Log
    Reason reason = Reason::None;  // Log
};
using Actions = std::vector<Action>;

class RequestCore {
public:
    enum class State {
        Closed,        // no port
        Idle,          // open, nothing queued, no guard running
        Quiet,         // a request waits for the line's quiet time (or the guard) before going out
        AwaitingReply, // a request is on the line
        Draining,      // the guard time after trouble, nothing queued
    };
    enum class Echo { Unknown, Yes, No };

    // framer must outlive the core. The core is a value: copy it to explore what-ifs (the tests
    // walk every schedule that way).
    explicit RequestCore(const Framer& framer);

    // The port opened at now; the line may carry another run's late reply until busyUntil (a
    // request it left on its way): nothing is sent before then. Flushes the port.
    Actions opened(Micros now, Micros busyUntil = Micros{0});
    // The port closed: the request on its way ends Unanswered, the queued ones Refused.
    Actions closed(Micros now);
    // Queues a request; its Done comes in these actions or later ones. id: where its id goes.
    Actions queue(const Request& request, Micros now, RequestId* id = nullptr);
    // Bytes read from the port; at is when the driver read them (never before they arrived).
    Actions bytesArrived(Micros at, const Bytes& bytes);
    // A wake asked for has come (early or late wakes are harmless).
    Actions timerFired(Micros now);

    State state() const;
    Echo echo() const { return m_echo; }
    // What a driver knows of the line's echo already (from an earlier run of the same port).
    void setEcho(Echo echo) { m_echo = echo; }
    // At address 0, the station that answers there, once learnt.
    std::optional<std::uint8_t> stationAtZero() const { return m_zeroStation; }
    // The wake last asked for, if any.
    std::optional<Micros> wakeAt() const { return m_wake; }
    // Until when the line may still carry a reply of a request sent (the request on its way's
    // guard end), for a driver that records it across runs; zero when nothing is owed.
    Micros lineBusyUntil() const;
    bool idle() const { return !m_pending && m_queue.empty(); }

private:
    struct Queued {
        RequestId id = 0;
        Request request;
        bool echoChecked = false; // the core's echo check has been tried before it
    };
    struct Pending {
        RequestId id = 0; // 0: the core's own echo check
        Request request;
        Micros sentAt{0};
        Micros deadline{0};  // the reply window's end: a first byte later than this is no answer
        Micros hardEnd{0};   // an answer begun in time may run on to here
        Micros busyUntil{0}; // a late reply may run until here
        bool echoSeen = false;
        bool copySeen = false; // a lone copy of a time-bound write on a line of unknown echo
        bool anything = false; // any byte at all since the send
        bool several = false;  // at address 0, a second station answered too
        bool checked = false;  // the core's echo check of the write behind it
        // Address 0, station not known yet: each station's first frame in the window, and how
        // many it sent.
        struct Heard {
            std::uint8_t station = 0;
            int count = 0;
            Bytes frame;
            Micros at{0};
        };
        std::vector<Heard> heardAtZero;
        Reason heard = Reason::None;
        Bytes heardBytes;
        bool skipping = false; // after a bad frame: drop bytes until the line falls silent
    };

    void process(Micros now, Actions& out);
    void processPending(Micros now, Actions& out);
    void processDraining(Micros now, Actions& out);
    void trySend(Micros now, Actions& out);
    // A whole frame the framer says answers the request pending.
    void answer(const Bytes& frame, const Judgement& j, Micros firstByteAt, Micros now, Actions& out);
    void finish(Outcome outcome, Actions& out);
    void timeOut(Micros now, Actions& out);
    void log(const Bytes& bytes, Label label, Reason why, Actions& out);
    // Trouble at now: nothing goes out until the guard time of the last request has passed.
    void trouble(Micros now);
    void eraseFront(std::size_t n);
    void scheduleWake(Actions& out);
    bool mayBeOurs() const;
    // Whether a frame heard at `at`, with no request pending, could be a late reply of ours.
    bool mayBeLateReply(Micros at) const;
    void markUnasked(std::uint8_t station);
    // A whole frame whose check holds, from a station.
    bool isGoodFrame(const Bytes& frame) const;
    Micros pendingGap() const;
    Micros drainGap() const;
    Micros sendAllowedAt() const;
    Micros softAllowedAt() const; // quiet, guard: a never-silent line cuts them short
    Micros hardAllowedAt() const; // a late reply's time: never cut short

    const Framer* m_framer;
    bool m_open = false;
    RequestId m_nextId = 1;
    std::vector<Queued> m_queue; // a few at most: a vector copies cheaply
    std::optional<Pending> m_pending;
    Bytes m_buf; // bytes heard and not yet judged
    Micros m_lastByte{-1000000000};
    Micros m_guardUntil{0};
    std::optional<Micros> m_readySince; // the head of the queue waits for quiet since
    Micros m_now{0};                    // the time of the last event
    Bytes m_lastAnswered;               // the request whose reply came last, for the doubled-reply wait
    Micros m_copyWait{0};               // how long a copy of its answer may still come
    Micros m_headAt{0};                 // when the first byte of m_buf came, at the latest
    Request m_lastSent;                 // its guard time is the one trouble waits out
    Echo m_echo = Echo::Unknown;
    std::optional<std::uint8_t> m_zeroStation;
    Micros m_zeroGuardUntil{0}; // after an answer at 0, for a request to another station
    Micros m_openBusyUntil{0};  // another run's request's late reply may come until then
    Bytes m_timedOut;           // the last request that timed out, whose late reply may come
    Micros m_timedOutUntil{0};  // until then, for a request whose answer it could pass for
    Bytes m_stray;              // the last whole frame heard with no request pending
    Micros m_strayAt{0};
    Micros m_lastBusyUntil{0};  // a late reply of a request sent may come until then
    std::bitset<256> m_unasked; // stations heard talking unasked since the port opened
    std::optional<Micros> m_wake;
};

} // namespace vt36::core
