// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/requestcore.h"

#include <algorithm>

namespace vt36::core {

namespace {
// The most bytes kept unjudged: a flood costs time, never memory.
constexpr std::size_t kMaxHeld = 4 * 256;
// The longest RTU frame: a flood is held at most a few of them, and a line that never falls
// silent holds a request back at most its line time and more (see sendAllowedAt).
constexpr std::size_t kLongestFrame = 256;

bool startsWith(const Bytes& block, const Bytes& prefix, std::size_t n) {
    return block.size() >= n && prefix.size() >= n &&
           std::equal(prefix.begin(), prefix.begin() + n, block.begin());
}
} // namespace

const char* reasonText(Reason reason) {
    switch (reason) {
    case Reason::None:
        return "taken";
    case Reason::TooShort:
        return "too short";
    case Reason::BadCrc:
        return "bad CRC";
    case Reason::OtherStation:
        return "another station";
    case Reason::WrongFunction:
        return "another function";
    case Reason::WrongShape:
        return "not the byte count or echo asked for";
    case Reason::TrailingBytes:
        return "bytes after the reply";
    case Reason::WrongTransaction:
        return "another transaction";
    case Reason::NoRequest:
        return "no request pending";
    case Reason::SecondStation:
        return "a second station at address 0";
    case Reason::Unfinished:
        return "unfinished at the end of the wait";
    case Reason::PortClosed:
        return "the port closed";
    }
    return "?";
}

const char* labelText(Label label) {
    switch (label) {
    case Label::Sent:
        return "sent";
    case Label::Taken:
        return "taken";
    case Label::NotTaken:
        return "not taken";
    case Label::Echo:
        return "echo";
    case Label::WhileDraining:
        return "while draining";
    }
    return "?";
}

RequestCore::RequestCore(const Framer& framer) : m_framer(&framer) {}

RequestCore::State RequestCore::state() const {
    if (!m_open)
        return State::Closed;
    if (m_pending)
        return State::AwaitingReply;
    if (!m_queue.empty())
        return State::Quiet;
    if (m_now < m_guardUntil || m_now < m_timedOutUntil || m_now < m_openBusyUntil)
        return State::Draining;
    return State::Idle;
}

Micros RequestCore::lineBusyUntil() const {
    if (m_pending)
        return m_pending->busyUntil;
    // A module that answers address 0 late, the next run cannot tell from its own answers. (A
    // module that says its last answer twice is waited out within the run, not after it: a
    // clean run costs the next nothing.)
    const Micros busy = std::max({m_guardUntil, m_zeroGuardUntil, m_timedOutUntil, m_openBusyUntil});
    return m_now < busy ? busy : Micros{0};
}

Actions RequestCore::opened(Micros now, Micros busyUntil) {
    Actions out;
    m_now = std::max(m_now, now);
    m_open = true;
    m_buf.clear();
    m_pending.reset();
    m_echo = Echo::Unknown;
    m_zeroStation.reset();
    m_lastAnswered.clear();
    m_lastByte = Micros{-1000000000};
    m_guardUntil = Micros{0};
    m_openBusyUntil = busyUntil;
    m_zeroGuardUntil = Micros{0};
    m_timedOut.clear();
    m_timedOutUntil = Micros{0};
    m_stray.clear();
    m_lastBusyUntil = Micros{0};
    m_unasked.reset();
    m_readySince.reset();
    Action flush;
    flush.kind = Action::Kind::Flush;
    out.push_back(flush);
    process(now, out);
    return out;
}

Actions RequestCore::closed(Micros now) {
    Actions out;
    m_now = std::max(m_now, now);
    if (!m_buf.empty())
        log(m_buf, Label::NotTaken, Reason::PortClosed, out);
    m_buf.clear();
    if (m_pending) {
        Outcome o;
        o.kind = Outcome::Kind::Unanswered;
        o.heard = Reason::PortClosed;
        finish(o, out);
    }
    while (!m_queue.empty()) {
        Outcome o;
        o.kind = Outcome::Kind::Refused;
        o.heard = Reason::PortClosed;
        Action a;
        a.kind = Action::Kind::Done;
        a.request = m_queue.front().id;
        a.outcome = o;
        out.push_back(a);
        m_queue.erase(m_queue.begin());
    }
    m_open = false;
    m_wake.reset();
    m_readySince.reset();
    return out;
}

Actions RequestCore::queue(const Request& request, Micros now, RequestId* id) {
    Actions out;
    m_now = std::max(m_now, now);
    const RequestId mine = m_nextId++;
    if (id)
        *id = mine;
    if (!m_open || m_framer->replyLength(request.bytes) == 0) {
        Action a;
        a.kind = Action::Kind::Done;
        a.request = mine;
        a.outcome.kind = Outcome::Kind::Refused;
        out.push_back(a);
        return out;
    }
    m_queue.push_back(Queued{mine, request, false});
    process(now, out);
    return out;
}

Actions RequestCore::bytesArrived(Micros at, const Bytes& bytes) {
    Actions out;
    if (bytes.empty())
        return out;
    m_now = std::max(m_now, at);
    if (!m_open) {
        log(bytes, Label::NotTaken, Reason::PortClosed, out);
        return out;
    }
    // A block that ended at a silence before these bytes is judged first, on its own.
    if (!m_buf.empty() && at >= m_lastByte + (m_pending ? pendingGap() : drainGap()))
        process(m_lastByte + (m_pending ? pendingGap() : drainGap()), out);
    if (m_pending)
        m_pending->anything = true;
    if (m_buf.empty())
        m_headAt = at;
    m_buf.insert(m_buf.end(), bytes.begin(), bytes.end());
    m_lastByte = at;
    if (m_buf.size() > kMaxHeld) {
        log(m_buf, m_pending ? Label::NotTaken : Label::WhileDraining, Reason::TooShort, out);
        m_buf.clear();
        if (m_pending)
            m_pending->skipping = true;
        trouble(at);
    }
    process(at, out);
    return out;
}

Actions RequestCore::timerFired(Micros now) {
    Actions out;
    m_now = std::max(m_now, now);
    if (m_wake && now >= *m_wake)
        m_wake.reset();
    process(now, out);
    return out;
}

void RequestCore::process(Micros now, Actions& out) {
    if (!m_open)
        return;
    // One pass can end a request and send the next; the next may not be judged on old bytes.
    for (int round = 0; round < 4; ++round) {
        const bool had = m_pending.has_value();
        if (m_pending)
            processPending(now, out);
        if (!m_pending)
            processDraining(now, out);
        if (!m_pending)
            trySend(now, out);
        if (had == m_pending.has_value())
            break;
    }
    scheduleWake(out);
}

bool RequestCore::mayBeOurs() const {
    const Pending& p = *m_pending;
    if (m_buf.empty() || p.skipping)
        return false;
    const Bytes& req = p.request.bytes;
    if (m_framer->mayEcho() && m_echo != Echo::No && !p.echoSeen && m_buf.size() < req.size() &&
        startsWith(m_buf, req, m_buf.size()))
        return true;
    return m_framer->mayBeAnswer(req, m_buf);
}

bool RequestCore::isGoodFrame(const Bytes& frame) const {
    const Bytes probe = m_lastSent.bytes.empty() ? m_framer->echoCheck(0) : m_lastSent.bytes;
    if (probe.empty())
        return false;
    const Reason why = m_framer->judge(probe, frame).reason;
    return why != Reason::TooShort && why != Reason::BadCrc && why != Reason::WrongTransaction;
}

void RequestCore::markUnasked(std::uint8_t station) {
    m_unasked.set(station);
    if (m_zeroStation == station)
        m_zeroStation.reset(); // what it said at 0 was no answer either
}

bool RequestCore::mayBeLateReply(Micros at) const {
    // Until the last request sent could have answered late, any request before it could too; and
    // another run's, or another module's late answer at 0 under its own address.
    return at < std::max({m_lastBusyUntil, m_timedOutUntil, m_zeroGuardUntil, m_openBusyUntil, m_guardUntil});
}

Micros RequestCore::pendingGap() const {
    // An answer in progress waits for its rest as long as for its first byte: USB adapters and
    // serial servers hand a frame over in pieces, with pauses far longer than the frame gap.
    // Anything else ends at the gap.
    const Micros gap = m_framer->frameGap();
    if (mayBeOurs() || gap <= Micros{0})
        return m_framer->replyWindow(m_pending->request.bytes, m_pending->request.turnaround);
    return gap;
}

Micros RequestCore::drainGap() const {
    const Micros gap = m_framer->frameGap();
    return gap > Micros{0} ? gap : Micros{1000};
}

void RequestCore::eraseFront(std::size_t n) {
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<long>(std::min(n, m_buf.size())));
    m_headAt = m_lastByte; // the new first byte came no later than the last read
}

void RequestCore::log(const Bytes& bytes, Label label, Reason why, Actions& out) {
    Action a;
    a.kind = Action::Kind::Log;
    a.request = m_pending ? m_pending->id : 0;
    a.bytes = bytes;
    a.label = label;
    a.reason = why;
    out.push_back(a);
}

void RequestCore::trouble(Micros now) {
    if (m_lastSent.bytes.empty()) {
        m_guardUntil = std::max(m_guardUntil, now + m_framer->quietTime());
        return;
    }
    m_guardUntil = std::max(m_guardUntil, now + m_framer->guardTime(m_lastSent.bytes, m_lastSent.turnaround));
}

void RequestCore::processPending(Micros now, Actions& out) {
    Pending& p = *m_pending;
    const Bytes& req = p.request.bytes;
    const std::uint8_t target = m_framer->station(req);
    while (m_pending && !m_buf.empty() && !p.skipping) {
        // The line's echo of the request, before anything else.
        if (m_framer->mayEcho() && m_echo != Echo::No && !p.echoSeen) {
            const std::size_t n = std::min(m_buf.size(), req.size());
            if (startsWith(m_buf, req, n)) {
                if (m_buf.size() < req.size())
                    break; // the echo is still coming
                if (!m_framer->answerCopiesRequest(req) || m_echo == Echo::Yes || m_buf.size() > req.size()) {
                    log(Bytes(req), Label::Echo, Reason::None, out);
                    eraseFront(req.size());
                    p.echoSeen = true;
                    m_echo = Echo::Yes;
                    continue;
                }
                // A lone copy of a write its module answers with its own bytes, on a line whose echo
                // is unknown: the echo, or the answer. Only a second copy confirms the write.
                log(Bytes(req), Label::Echo, Reason::None, out);
                eraseFront(req.size());
                p.echoSeen = true;
                p.copySeen = true;
                continue;
            }
        }
        const auto len = m_framer->frameLength(m_buf);
        if (!len || m_buf.size() < *len)
            break; // more may come, or the gap ends the block
        const Bytes frame(m_buf.begin(), m_buf.begin() + static_cast<long>(*len));
        const Judgement j = m_framer->judge(req, frame);
        if (j.taken) {
            const std::uint8_t from = m_framer->station(frame);
            if (target == 0 && m_unasked.test(from)) {
                // Another master's traffic: never this request's answer, and no trouble either.
                log(frame, Label::NotTaken, Reason::OtherStation, out);
                p.heard = Reason::OtherStation;
                p.heardBytes = frame;
                eraseFront(frame.size());
                continue;
            }
            if (target == 0) {
                if (m_zeroStation && from != *m_zeroStation) {
                    log(frame, Label::NotTaken, Reason::SecondStation, out);
                    p.several = true;
                    p.heard = Reason::SecondStation;
                    p.heardBytes = frame;
                    eraseFront(frame.size());
                    continue;
                }
                if (!m_zeroStation) {
                    // The station that answers 0 is not known yet: the whole window tells whether one
                    // station answers or several do.
                    auto it = std::find_if(p.heardAtZero.begin(), p.heardAtZero.end(),
                                           [from](const Pending::Heard& h) { return h.station == from; });
                    if (it == p.heardAtZero.end()) {
                        if (!p.heardAtZero.empty()) {
                            log(frame, Label::NotTaken, Reason::SecondStation, out);
                            p.heard = Reason::SecondStation;
                            p.heardBytes = frame;
                        }
                        p.heardAtZero.push_back(Pending::Heard{from, 1, frame, m_headAt});
                    } else if (++it->count > 2) {
                        // More than an answer and its copy: a station talking on its own.
                        markUnasked(from);
                        log(frame, Label::NotTaken, Reason::OtherStation, out);
                        p.heard = Reason::OtherStation;
                        p.heardBytes = frame;
                    } else {
                        log(frame, Label::NotTaken, Reason::TrailingBytes, out);
                        trouble(now);
                    }
                    eraseFront(frame.size());
                    continue;
                }
            }
            answer(frame, j, m_headAt, now, out);
            return;
        }
        log(frame, Label::NotTaken, j.reason, out);
        p.heard = j.reason;
        p.heardBytes = frame;
        trouble(now);
        if (j.reason == Reason::BadCrc) {
            // The frame's length cannot be trusted: drop bytes until the line falls silent.
            if (m_buf.size() > frame.size())
                log(Bytes(m_buf.begin() + static_cast<long>(frame.size()), m_buf.end()), Label::NotTaken,
                    Reason::BadCrc, out);
            m_buf.clear();
            p.skipping = true;
        } else {
            eraseFront(frame.size());
        }
    }
    if (!m_pending)
        return;
    // The block ends at a silence.
    if (!m_buf.empty() && now >= m_lastByte + pendingGap()) {
        if (!p.skipping) {
            const Judgement j = m_framer->judge(req, m_buf);
            const Reason why = j.taken ? Reason::Unfinished : j.reason;
            log(m_buf, Label::NotTaken, why, out);
            p.heard = why;
            p.heardBytes = m_buf;
        }
        m_buf.clear();
        trouble(now);
    }
    if (p.skipping && m_buf.empty() && now >= m_lastByte + m_framer->frameGap())
        p.skipping = false;
    if ((now >= p.deadline && !mayBeOurs()) || now >= p.hardEnd)
        timeOut(now, out);
}

void RequestCore::answer(const Bytes& frame, const Judgement& j, Micros firstByteAt, Micros now,
                         Actions& out) {
    Pending& p = *m_pending;
    if (m_framer->mayEcho() && m_echo == Echo::Unknown)
        m_echo = p.copySeen ? Echo::Yes : p.echoSeen ? Echo::Yes : Echo::No;
    Outcome o;
    o.kind = p.several ? Outcome::Kind::Several : Outcome::Kind::Answered;
    o.frame = frame;
    o.from = m_framer->station(frame);
    o.exception = j.exception;
    o.heard = p.heard;
    o.heardBytes = p.heardBytes;
    if (p.several) {
        log(frame, Label::NotTaken, Reason::SecondStation, out);
        o.frame.clear();
        trouble(now);
    } else {
        log(frame, Label::Taken, Reason::None, out);
        if (m_framer->station(p.request.bytes) == 0) {
            m_zeroStation = o.from;
            // Another module may yet answer 0 late, under its own address: a request to that
            // address waits the guard out first.
            // (until its own late replies would have come, from the send).
            m_zeroGuardUntil = std::max(m_zeroGuardUntil, p.busyUntil);
        }
    }
    eraseFront(frame.size());
    if (!m_buf.empty()) {
        // Bytes after the answer with no silence between: dropped, and the line drains.
        log(m_buf, Label::NotTaken, Reason::TrailingBytes, out);
        m_buf.clear();
        trouble(now);
    }
    m_lastAnswered = p.request.bytes;
    // What the module took from the request's end to its answer's first byte (as late as the
    // driver saw it); where that comes out before the request could have left (a
    // pseudo-terminal spends no line time), from the send.
    Micros took = firstByteAt - p.sentAt - m_framer->lineTime(p.request.bytes.size());
    if (took < Micros{0})
        took = firstByteAt - p.sentAt;
    m_copyWait = p.request.copyWithin >= Micros{0} ? p.request.copyWithin
                                                   : 2 * std::clamp(took, Micros{0}, p.request.turnaround);
    finish(o, out);
}

void RequestCore::timeOut(Micros now, Actions& out) {
    Pending& p = *m_pending;
    if (!m_buf.empty()) {
        log(m_buf, Label::NotTaken, Reason::Unfinished, out);
        p.heard = Reason::Unfinished;
        p.heardBytes = m_buf;
        m_buf.clear();
    }
    // The stations that answered 0 in the whole window, but for those heard talking unasked.
    std::vector<Pending::Heard> answers;
    for (const Pending::Heard& h : p.heardAtZero)
        if (!m_unasked.test(h.station))
            answers.push_back(h);
    if (!answers.empty()) {
        if (answers.size() > 1) {
            p.several = true;
            p.heard = Reason::SecondStation;
            p.heardBytes = answers[1].frame;
        }
        const Pending::Heard one = answers.front();
        answer(one.frame, m_framer->judge(p.request.bytes, one.frame), one.at, now, out);
        return;
    }
    // An echoing adapter gives the request back whether or not a module answers.
    if (m_framer->mayEcho() && m_echo == Echo::Unknown && !p.anything)
        m_echo = Echo::No;
    Outcome o;
    o.kind = p.copySeen ? Outcome::Kind::Unconfirmed : Outcome::Kind::Unanswered;
    o.heard = p.heard;
    o.heardBytes = p.heardBytes;
    o.echoOnly = p.echoSeen && !p.copySeen && p.heard == Reason::None;
    if (m_framer->station(p.request.bytes) == 0)
        m_zeroStation.reset(); // a module swapped on the bench is learnt again
    // Its late reply may yet come: a request whose answer it could pass for waits the guard out.
    // One to another station goes out at once, and the late reply is told apart by its address.
    m_timedOut = p.request.bytes;
    m_timedOutUntil = now + m_framer->guardTime(p.request.bytes, p.request.turnaround);
    m_lastAnswered.clear();
    finish(o, out);
}

void RequestCore::finish(Outcome outcome, Actions& out) {
    const RequestId id = m_pending->id;
    m_pending.reset();
    if (id == 0)
        return; // the core's own echo check: the write behind it follows
    Action a;
    a.kind = Action::Kind::Done;
    a.request = id;
    a.outcome = std::move(outcome);
    out.push_back(a);
}

void RequestCore::processDraining(Micros now, Actions& out) {
    const Label label = now < m_guardUntil ? Label::WhileDraining : Label::NotTaken;
    bool heard = false;
    while (!m_buf.empty()) {
        const auto len = m_framer->frameLength(m_buf);
        if (!len || m_buf.size() < *len)
            break;
        const Bytes frame(m_buf.begin(), m_buf.begin() + static_cast<long>(*len));
        log(frame, label, Reason::NoRequest, out);
        eraseFront(*len);
        if (isGoodFrame(frame)) {
            const std::uint8_t from = m_framer->station(frame);
            if (!m_unasked.test(from) && !mayBeLateReply(m_lastByte))
                markUnasked(from);
            if (m_unasked.test(from))
                continue; // another master's traffic: no late reply of ours, nothing to drain
        }
        m_stray = frame;
        m_strayAt = m_lastByte;
        // Another station's good frame is the line's own business, no late reply of ours.
        if (m_lastSent.bytes.empty() ||
            m_framer->judge(m_lastSent.bytes, m_stray).reason != Reason::OtherStation)
            heard = true;
    }
    if (!m_buf.empty() && now >= m_lastByte + drainGap()) {
        log(m_buf, label, Reason::NoRequest, out);
        m_buf.clear();
        heard = true;
    }
    // A late or doubled reply, or bytes after one: the line drains before the next request. A
    // guard already running is not drawn out by more of them.
    if (heard && now >= m_guardUntil)
        trouble(std::min(now, m_lastByte));
}

Micros RequestCore::sendAllowedAt() const {
    // A line that never falls silent (a flood, a floating bus) holds a request back at most one
    // guard time, the longest frame and two quiet times from when it was ready: then it goes out
    // all the same. Only the waits for a late reply of a request sent are never cut short.
    Micros soft = softAllowedAt();
    if (m_readySince) {
        const Micros guard = m_lastSent.bytes.empty()
                                 ? m_framer->quietTime()
                                 : m_framer->guardTime(m_lastSent.bytes, m_lastSent.turnaround);
        soft = std::min(soft, *m_readySince + guard + m_framer->lineTime(kLongestFrame) +
                                  2 * m_framer->quietTime());
    }
    return std::max(soft, hardAllowedAt());
}

Micros RequestCore::softAllowedAt() const {
    Micros quiet = m_framer->quietTime();
    // A doubled reply to the last request would pass for this one's: the line must first have
    // been quiet for as long as such a copy may come (the driver's word, or twice the module's
    // turnaround), so that it shows up before the send.
    if (!m_queue.empty() && !m_lastAnswered.empty() &&
        m_framer->repliesAlike(m_lastAnswered, m_queue.front().request.bytes))
        quiet += m_copyWait;
    Micros allowed = std::max(m_guardUntil, m_lastByte + quiet);
    // A frame heard with no request pending that would pass for this one's answer (a late reply)
    // may come twice: the line must first be quiet for this request's turnaround too.
    if (!m_queue.empty() && !m_stray.empty() && m_framer->judge(m_queue.front().request.bytes, m_stray).taken)
        allowed = std::max(allowed, m_strayAt + quiet + m_queue.front().request.turnaround);
    return allowed;
}

Micros RequestCore::hardAllowedAt() const {
    // Another run's request's late reply.
    Micros allowed = m_openBusyUntil;
    if (m_queue.empty())
        return allowed;
    const Bytes& next = m_queue.front().request.bytes;
    const std::uint8_t station = m_framer->station(next);
    // After an answer at 0, another module's late answer there is told apart only by the station
    // known to answer 0.
    if (!m_zeroStation || (station != 0 && station != *m_zeroStation))
        allowed = std::max(allowed, m_zeroGuardUntil);
    if (!m_timedOut.empty() && m_framer->repliesAlike(m_timedOut, next))
        allowed = std::max(allowed, m_timedOutUntil);
    return allowed;
}

void RequestCore::trySend(Micros now, Actions& out) {
    if (m_pending || m_queue.empty() || !m_open)
        return;
    if (!m_readySince)
        m_readySince = now;
    if (now < sendAllowedAt())
        return;
    if (!m_buf.empty()) {
        log(m_buf, Label::NotTaken, Reason::NoRequest, out);
        m_buf.clear();
    }
    Queued& head = m_queue.front();
    Pending p;
    const Bytes& bytes = head.request.bytes;
    if (m_framer->mayEcho() && m_echo == Echo::Unknown && !head.request.timeBound && !head.echoChecked &&
        m_framer->isWrite(bytes) && m_framer->answerCopiesRequest(bytes)) {
        // The write's answer is its own bytes: learn first whether the line echoes.
        p.request = Request{m_framer->echoCheck(m_framer->station(bytes)), head.request.turnaround, false};
        head.echoChecked = true;
        p.checked = true;
    }
    if (p.request.bytes.empty()) {
        p.id = head.id;
        p.request = head.request;
        m_queue.erase(m_queue.begin());
    }
    p.sentAt = now;
    const Micros window = m_framer->replyWindow(p.request.bytes, p.request.turnaround);
    const Micros guard = m_framer->guardTime(p.request.bytes, p.request.turnaround);
    std::size_t replyBytes = m_framer->replyLength(p.request.bytes);
    if (replyBytes == 0)
        replyBytes = kLongestFrame;
    p.deadline = now + window;
    p.hardEnd = p.deadline + m_framer->lineTime(replyBytes) + window;
    p.busyUntil = p.deadline + guard;
    m_lastSent = p.request;
    m_lastBusyUntil = std::max(m_lastBusyUntil, p.busyUntil);
    m_stray.clear();
    m_readySince.reset();
    m_pending = p;
    log(m_pending->request.bytes, Label::Sent, Reason::None, out);
    Action send;
    send.kind = Action::Kind::Send;
    send.request = m_pending->id;
    send.bytes = m_pending->request.bytes;
    out.push_back(send);
}

void RequestCore::scheduleWake(Actions& out) {
    std::optional<Micros> wake;
    auto at = [&wake](Micros t) {
        if (!wake || t < *wake)
            wake = t;
    };
    if (m_pending) {
        const Pending& p = *m_pending;
        if (!m_buf.empty())
            at(m_lastByte + pendingGap());
        if (p.skipping)
            at(m_lastByte + m_framer->frameGap());
        at(mayBeOurs() ? p.hardEnd : p.deadline);
        if (m_buf.empty() || !mayBeOurs())
            at(p.deadline);
    } else {
        if (!m_buf.empty())
            at(m_lastByte + drainGap());
        if (!m_queue.empty())
            at(sendAllowedAt());
    }
    if (!wake) {
        m_wake.reset();
        return;
    }
    if (m_wake && *m_wake == *wake)
        return;
    m_wake = wake;
    Action a;
    a.kind = Action::Kind::WakeAt;
    a.at = *wake;
    out.push_back(a);
}

} // namespace vt36::core
