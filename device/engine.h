// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's request/reply engine and the action behind every module button.
// It reaches the window only through View, the port only through cComm, and time through Timer1
// and a replaceable clock, so it can be driven without a window and in virtual time.
#include "device/view.h"
#include "modbus/bytes.h"
#include "modbus/rtu.h"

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
// Replies belong to their requests. One request is on the line at a time: a button pressed while
// one waits (or while a search runs, or while the line is drained) is checked and composed at once,
// then queued and sent in order. Each frame end hands the engine what was gathered, which the
// framer (modbus/rtu.h) matches against the request pending: the answer is taken and shown after
// the display wait (Timer1); the request's local echo is skipped; anything else is logged as not
// taken and changes nothing. The reply timeout runs from the request, whatever else the line
// carries. After a timeout or a frame that is not taken, nothing is sent for the guard time and
// until the line is quiet; what arrives meanwhile is logged and dropped.
class CommandEngine : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The window's figures for the framer's timing. The module's turnaround: what the window allows
    // a module to answer in. The frame end: the port object's 100 ms of silence, seen up to two
    // polls late. The display wait: Timer1, between a reply's frame end and its display.
    static constexpr rtu::Millis kTurnaround{1000};
    static constexpr int kFrameEndMs = 200;
    static constexpr int kDisplayWaitMs = 300;

    // The reply timeout of request on line: its reply deadline (request, 3.5 characters, the
    // turnaround, the server margin on a server port, the longest reply) and the frame end.
    static int ReplyTimeoutMs(const Bytes& request, const rtu::Line& line, bool serverPort = false);
    // How long nothing is sent after a timeout or a frame not taken: the framer's guard with the
    // window's turnaround (one reply deadline again), and one poll for bytes not yet read.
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
    int replyTimeoutMs() const { return m_pending ? m_pending->timeoutMs : 0; }
    // The line is being drained: nothing goes out before the guard time has passed.
    bool isDraining() const;
    // Local echoes recognised and skipped since the port opened.
    int echoesSkipped() const { return m_echoes; }
    // Whether this port gives back what is sent: unknown after every open until a request shows
    // it. Set by a caller that knows it already (as a first read would have shown).
    std::optional<bool> lineEchoes() const { return m_lineEchoes; }
    void setLineEchoes(std::optional<bool> echoes) { m_lineEchoes = echoes; }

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
        Bytes frame; // CRC included
        std::uint32_t sentAt = 0;
        int timeoutMs = 0;
        int guardMs = 0;
        bool echoed = false; // its local echo has come back: what follows is the module's
    };
    // A reply taken, shown when the display wait has run.
    struct Answer {
        std::int32_t code;
        Bytes frame;
        bool refused;
    };

    bool submit(Request request);
    bool transmit(Request request);
    void sendNext();
    void scheduleNext();
    void giveUp();
    // True when a request may go out now: no guard running, nothing arriving, the line quiet.
    bool lineFree();
    void armLineTimer();
    void startGuard(bool extend);
    rtu::Line line() const;
    void takeBlock(const Bytes& block);
    bool fromTheStationAsked(const Bytes& frame) const;
    // After the answer's first bytes, only copies of it or whole frames of other stations.
    bool onlyOthersAfter(const Bytes& block, std::size_t answer) const;
    void notTaken(const Bytes& bytes, rtu::Reason reason);
    // What a request that ended shows of the line's echo, while that is unknown.
    void learnLineEcho(const Request& request);
    void reset();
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

    std::optional<Request> m_pending; // on the line, waiting for its reply
    std::optional<Answer> m_answer;   // taken, waiting for the display wait
    std::deque<Request> m_queue;
    Bytes m_lastRequest;   // what the guard and the labels of late frames are worked out from
    int m_lastGuardMs = 0; // the guard of the last request sent
    Bytes m_partial;       // the start of a reply that arrived in pieces
    std::optional<std::uint32_t> m_drainUntil;
    std::optional<std::uint32_t> m_lastHeard; // when the line last carried bytes, at the latest
    int m_seenDataLen = 0;                    // what the port object held when last looked at
    std::uint32_t m_dataChangedAt = 0;        // and when that last changed
    std::optional<bool> m_lineEchoes;         // this port gives back what is sent; unknown yet
    bool m_flushed = false;                   // the port has been flushed since it opened
    bool m_serverPort = false;
    int m_echoes = 0;
    bool m_searching = false;
    int m_decoding = 0; // a modal box shown while decoding lets frames be parsed meanwhile
    QTimer* m_replyTimer;
    QTimer* m_lineTimer; // wakes the queue when the guard has run or the line fell quiet
};

} // namespace vt36
