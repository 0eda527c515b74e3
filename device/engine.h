// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's request/reply engine and the action behind every module button.
// It reaches the window only through View, the port only through cComm, and time through Timer1
// and a replaceable clock, so it can be driven without a window and in virtual time.
#include "device/tickclock.h"
#include "device/view.h"
#include "modbus/bytes.h"
#include "modbus/requestcore.h"
#include "modbus/rtu.h"
#include "modbus/rtuframer.h"
#include "modbus/tcpframer.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class cComm;
class QTimer;

namespace vt36 {

struct SetButton;
struct ReadButton;

// The owner wires the signals: each module button's click to handleButton(its name), the bt list's
// click, text change and focus-out to btEvent(), cComm::OnComm to onComm() and Timer1's timeout to
// onTimer1Tick(); and tells it when the user opens or closes the port, when the port is lost and
// when a search starts and ends. The engine connects only its own line timer, so tests drive it
// directly.
//
// Replies belong to their requests, by the one request core (modbus/requestcore.h) that this engine
// drives: it owns the port, the timers and what the user sees. One request is on the line at a
// time: a button pressed while one waits (or while a search runs) is checked and composed at once,
// then queued and handed to the core in order. Each frame end hands the core what the port object
// gathered; the core's answer is shown after the display wait (Timer1). Echoes, guard times, the
// station that answers at address 0 and the echo check before a first write are the core's. The
// window tells the core its own generous turnaround, which includes the port object's frame end
// (the core sees bytes only then).
class CommandEngine : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The window's figures for the core's timing. The module's turnaround: what the window allows
    // a module to answer in. The frame end: the port object's 100 ms of silence, seen up to two
    // polls late. The display wait: Timer1, between a reply's frame end and its display.
    static constexpr rtu::Millis kTurnaround{1000};
    static constexpr int kFrameEndMs = 200;
    static constexpr int kDisplayWaitMs = 300;

    // What the window tells the core a module and the port object take, from the request's end to
    // the reply's first bytes reaching the core: the turnaround, the longest reply's line time and
    // the frame end.
    static core::Micros CoreTurnaround(const Bytes& request, const rtu::Line& line);
    // The reply timeout of request on line: the core's reply window with that turnaround (request,
    // 3.5 characters, the server margin on a server port, one character).
    static int ReplyTimeoutMs(const Bytes& request, const rtu::Line& line, bool serverPort = false);
    // How long nothing is sent after a timeout or a frame not taken: the core's guard with that
    // turnaround (one reply deadline again).
    static int GuardMs(const Bytes& request, const rtu::Line& line, bool serverPort = false);

    // Makes timer1 a precise timer (the reply wait is a bound); never touches its interval.
    CommandEngine(View& view, cComm& comm, QTimer& timer1, QObject* parent = nullptr);

    // Runs the action bound to a button name; false when the name has no action here.
    bool handleButton(const QString& name);
    // Any event of the module baud-rate list (click, text change, focus out).
    void btEvent();

    // Completes hex text with its CRC and sends it under the current request code, or queues it
    // behind the request on the line; refuses with a message when the port is closed or the text
    // cannot be converted. True when the frame went out or was queued.
    bool SendCommand(const QString& hexText);
    void ParseResponse();

    // A read for another part of the window (the trend), queued like a button's under its own
    // code, which no button uses. Nothing is shown: its reply comes back by requestAnswered, its
    // loss (no answer, port closed, search) by requestLost. False, with no message, when the port
    // is closed or the same read already waits.
    bool submitRead(std::int32_t code, int address, std::uint16_t firstRegister, std::uint16_t count);
    // Whether a request of this code is on the line or queued.
    bool hasRequest(std::int32_t code) const;

    // Handlers of the port's frame end and of Timer1's tick.
    void onComm();
    void onTimer1Tick();
    // Gives the request on the line up once its reply timeout has passed with no frame ended.
    // Run by the engine's own timer; tests running virtual time call it on every poll.
    void checkReplyTimeout();

    // The user opened the port: what the system holds from before is dropped unread.
    void portOpened();
    // The port was closed by the user or lost: the request on the line and the queue are dropped.
    void portClosed();
    // A port search owns the line: requests wait in the queue until it has ended.
    void searchStarted();
    void searchEnded();

    // A request waits for its reply, or its reply for the display wait.
    bool isWaitingForReply() const { return m_pending.has_value() || m_answer.has_value(); }
    std::size_t queuedRequests() const { return m_queue.size(); }
    // The reply timeout of the request on the line, 0 when none is.
    int replyTimeoutMs() const;
    // The line is being drained: nothing goes out before the guard time has passed.
    bool isDraining() const;
    // Local echoes recognised and skipped since the port opened.
    int echoesSkipped() const { return m_echoes; }
    // Whether this port gives back what is sent: unknown after every open until a request shows
    // it. Set by a caller that knows it already (as a first read would have shown).
    std::optional<bool> lineEchoes() const;
    void setLineEchoes(std::optional<bool> echoes);

    std::int32_t RequestCode() const { return m_requestCode; }
    void setRequestCode(std::int32_t code) { m_requestCode = code; }
    const Bytes& RecvBytes() const { return m_recvBytes; }
    float LastValue() const { return m_lastValue; }
    bool AllowMonitor = true;

    // The PC clock for tiamset; tests put a fixed time here.
    void setClock(Clock clock);
    // Regional number format for reading and writing values; QLocale::system() by default.
    void setLocale(const QLocale& locale);
    const QLocale& locale() const { return m_locale; }

    static void type_to_ListIndex(std::uint8_t intype, std::int16_t& outData);
    static void ListIndex_to_type(std::uint8_t intype, std::uint8_t& outData);

signals:
    // Every frame taken as the answer to a request of code (an exception reply included).
    void requestAnswered(std::int32_t code, const vt36::Bytes& reply);
    // A request of code given up after its timeout, or dropped with the queue.
    void requestLost(std::int32_t code);

private:
    void dropAll();
    // The codes of the request awaiting its answer and of the answer awaiting its display.
    std::vector<std::int32_t> onTheLine() const;
    struct Request {
        std::int32_t code;
        Bytes frame;            // CRC included
        bool timeBound = false; // a reset: no echo check before it
        // Another part of the window's read (the trend): it keeps its own cadence, so the next
        // read of the same shape does not wait a whole turnaround for a copy of its answer.
        bool background = false;
    };
    // The request handed to the core, under the core's id for it.
    struct Pending {
        Request request;
        core::RequestId id = 0;
        bool sent = false; // the core has sent it (it may first wait for the line to be quiet)
    };
    // A reply taken, shown when the display wait has run.
    struct Answer {
        std::int32_t code;
        Bytes frame; // in RTU form, for the decoders
        bool refused;
        Bytes wire{}; // as it came, when that is not frame (a gateway's Modbus TCP)
    };

    bool submit(Request request);
    bool transmit(Request request);
    void sendNext();
    void scheduleNext();
    // The engine's clock for the core: microseconds of the port object's tick count, never wrapping.
    core::Micros nowUs();
    core::Micros nowUs() const;
    // Tells the core the port is open (flushing it) when it does not know yet.
    void ensureOpen();
    // Tells the core the port is gone; what it still owes is dropped unreported.
    void closeCore();
    void run(const core::Actions& actions);
    void sendFrame(const core::Action& action);
    void logFrame(const core::Action& action);
    void finished(const core::Outcome& outcome);
    // A time-bound write's lone copy, judged once the echo check after it has shown the line.
    void resolveUnconfirmed();
    void lost(const Request& request, const QString& words);
    void reset();
    rtu::Line line() const;
    void logBlock(const QString& head, const Bytes& bytes);

    void readAction(const ReadButton& row);
    void setAction(const SetButton& row);
    void clockAction();
    std::optional<int> slaveAddress();
    std::optional<std::uint16_t> valueOf(const SetButton& row);
    // The text of control read by the rule's shift (1 for tenths), rounded, within low..high;
    // refused with "<label>: 请输入..." otherwise.
    std::optional<long long> wholeFromText(const QString& control, int shift, long long low, long long high,
                                           const QString& label);
    void decode(std::int32_t code, const Bytes& b);
    void refuse(const QString& text);

    View& m_view;
    cComm& m_comm;
    QTimer& m_timer1;
    Clock m_clock;
    std::int32_t m_requestCode = 0;
    Bytes m_recvBytes;
    float m_lastValue = 0;
    QLocale m_locale = QLocale::system();

    core::RtuFramer m_framer;
    // A port that names a Modbus TCP gateway: the core runs on this framer instead.
    core::ModbusTcpFramer m_tcpFramer;
    bool m_gateway = false;
    core::RequestCore m_core{m_framer};
    std::optional<Pending> m_pending; // with the core, waiting for its reply
    std::optional<Answer> m_answer;   // taken, waiting for the display wait
    std::deque<Request> m_queue;
    std::optional<Request> m_unconfirmed; // a time-bound write whose lone copy waits for the check
    std::optional<bool> m_echoHint;       // what a caller said of the line's echo
    TickClock m_clockUs;
    bool m_sendFailed = false;
    bool m_serverPort = false;
    int m_echoes = 0;
    bool m_searching = false;
    int m_decoding = 0;  // a modal box shown while decoding lets frames be parsed meanwhile
    QTimer* m_wakeTimer; // the core's wakes
};

} // namespace vt36
