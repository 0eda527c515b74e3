// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's request/reply engine and the action behind every module button.
// It reaches the window only through View, the port only through cComm, and time through Timer1
// and a replaceable clock, so it can be driven without a window and in virtual time.
#include "device/view.h"
#include "modbus/bytes.h"

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class cComm;
class QTimer;

namespace vt36 {

struct SetButton;
struct ReadButton;

// The owner wires the signals: each module button's click to handleButton(its name), the bt list's
// click, text change and focus-out to btEvent(), cComm::OnComm to onComm() and Timer1's timeout to
// onTimer1Tick(); and tells it when the user closes the port, when the port is lost and when a
// search starts and ends. The engine connects only its own reply timer, so tests drive it directly.
//
// One request is on the line at a time. A button pressed while one waits for its reply (or while
// a search runs) is checked and composed at once, then queued and sent in order when the line is
// free: the reply taken, or the request given up after its reply timeout.
class CommandEngine : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // What is still needed after a request's last byte is written, besides the line time of the
    // request and of its reply: the module's turnaround, the frame end (100 ms of silence, seen
    // up to two polls late) and the window's 300 ms display wait.
    static constexpr int kTurnaroundMs = 1000;
    static constexpr int kFrameEndMs = 200;
    static constexpr int kDisplayWaitMs = 300;
    // The longest character the port can be set to: start, 8 data, parity and 2 stop bits.
    static constexpr int kBitsPerChar = 12;

    // The reply timeout of a request of requestBytes whose longest reply is replyBytes, at rate.
    static int ReplyTimeoutMs(std::size_t requestBytes, std::size_t replyBytes, long rate);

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

    // The port was closed by the user or lost: the request on the line and the queue are dropped.
    void portClosed();
    // A port search owns the line: requests wait in the queue until it has ended.
    void searchStarted();
    void searchEnded();

    bool isWaitingForReply() const { return m_pending.has_value(); }
    std::size_t queuedRequests() const { return m_queue.size(); }
    // The reply timeout of the request on the line, 0 when none is.
    int replyTimeoutMs() const { return m_pending ? m_pending->timeoutMs : 0; }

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
    struct Request {
        std::int32_t code;
        Bytes frame; // CRC included
        std::uint32_t sentAt = 0;
        int timeoutMs = 0;
    };

    bool submit(Request request);
    bool transmit(Request request);
    void sendNext();
    void scheduleNext();
    void giveUp();
    bool overdue() const;
    void takeBlock(const Bytes& block);
    void takeFrame(const Bytes& frame);
    void logBlock(const char* head, const Bytes& bytes);
    static bool answers(const Bytes& request, const Bytes& reply);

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
    std::deque<Request> m_queue;
    bool m_searching = false;
    int m_decoding = 0; // a modal box shown while decoding lets frames be parsed meanwhile
    QTimer* m_replyTimer;
};

} // namespace vt36
