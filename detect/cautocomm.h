// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Searches ports 1 to 16 and a list of rates for a module that answers a fixed probe.
// It owns neither port nor timer: it drives the window's cComm and borrows the window's Timer1.
#include "modbus/bytes.h"
#include "modbus/rtu.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

class cComm;
class QTimer;

class cAutoComm : public QObject {
    Q_OBJECT
public:
    using EventPump = std::function<void()>;
    using LineCheck = std::function<bool(int port)>;

    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 16;
    static constexpr int kLastBaudIndex = 10;
    static constexpr int kNextCandidateMs = 10;
    static constexpr int kAnswerDelayMs = 300;
    // While a frame is still arriving the wait is extended in steps of one polling period.
    static constexpr int kPendingCheckMs = 50;
    // What the first pass over a port allows a module for its answer to begin, so that a port
    // nobody answers costs a few seconds; and on a serial server, the network's round trip and the
    // server's holding of bytes until a pause (the first bytes of an answer are not held back by
    // TCP). A port where anything was heard and nothing was credited is searched again with the
    // window's own second (the second pass).
    static constexpr vt36::rtu::Millis kModuleAllowance{150};
    static constexpr int kNetworkAllowanceMs = 100;
    // How often a serial server's connection is looked at while it is being made.
    static constexpr int kConnectCheckMs = 5;

    // What the next tick of the timer does. The numbers are the detector's own; tests compare them.
    enum Step : std::int32_t {
        kIdle = 0,             // no search, or it has ended: the port is the window's
        kNextCandidate = 1,    // open the next port and rate, send the probe
        kWaitingForAnswer = 2, // the wait after the probe has run out: look for an answer
        kAnswerEnded = 3,      // an answer's frame has ended: take it
        kDraining = 4,         // the wait has run out: a late answer to this probe may still come
        kConnecting = 5,       // a serial server is being reached: the port's opened() goes on
    };

    explicit cAutoComm(QObject* parent = nullptr);
    ~cAutoComm() override;

    void InitComm(cComm* oFrmComm, QTimer* oFrmTimer, const vt36::Bytes& arrSendBuff);
    void StartAutoDetect();
    // Ends a running search at once: the timer stops, the port is closed and the detector is idle.
    // No further event is raised, AllOK included. Safe from inside an event the detector raised.
    void CancelAutoDetect();
    bool Cancelled() const { return m_cancelled; }
    // After an EndDetect with isOK False: whether the candidate's port failed to open (rather than
    // opening and not answering), and whether that was its rate.
    bool LastOpenFailed() const { return m_lastOpenFailed; }
    bool LastRateRefused() const { return m_lastRateRefused; }

    std::int32_t ComPort() const { return m_comPort; }
    // The rate under test; 0 while no candidate is current.
    std::int32_t Baudrate() const;

    Step DetectStep() const { return m_detectStep; }
    // The port is being searched again with the window's allowance (see kModuleAllowance).
    bool SecondPass() const { return m_secondPass; }
    std::int32_t BaudIndex() const { return m_baudIndex; }
    const std::array<std::int32_t, 11>& BaudList() const { return m_baudList; }
    const vt36::Bytes& ProbeFrame() const { return m_probeFrame; }
    const vt36::Bytes& ReplyData() const { return m_replyData; }

    // Wait after the probe at rate, 8N1, for its answer to begin (a frame still arriving then
    // extends it). The first pass: the probe's line time, 3.5 characters, the module allowance and
    // one poll for the first bytes to be read (on a server port the network's allowance, which
    // covers that poll). The
    // second pass: the reply timeout a read has at that rate (the reply deadline with the window's
    // second for the module, and the frame end).
    static int WaitAfterProbe(const vt36::Bytes& probe, std::int32_t rate, bool secondPass = false,
                              bool serverPort = false);
    // Then, in the second pass, the line is drained before the next rate of the same port: a late
    // answer reaches the next rate as garbage on a real line, and 3.5 characters and a poll
    // suffice; where the next rate would hear it intact (a pseudo-terminal, a raw TCP server: their
    // bytes do not depend on the rate) for the window's guard time. The first pass does not drain:
    // on such a line an answer is credited only when a second probe at the same rate is answered
    // too, and elsewhere a late answer is garbage that matches nothing (and sends the port to its
    // second pass).
    static int DrainAfterProbe(const vt36::Bytes& probe, std::int32_t rate, bool keepsFrames,
                               bool secondPass = false);
    // True when port carries frames unchanged whatever rate it is set to; replaceable for tests.
    static bool KeepsFramesAcrossRates(int port);
    void setLineCheck(LineCheck check);
    // Longest extension of a wait while an answer is arriving: a maximal RTU frame at the rate,
    // plus margin. Bounds the search on a line that never falls silent.
    static int MaxPendingMs(std::int32_t rate);

    // One tick of oTimer; connected at InitComm, tests call it directly.
    void TimerTick();
    // The port object's frame end.
    void onComm();
    // The end of a serial server's open begun by the search.
    void onOpened(int result);

    // "Let pending events run" in the middle of a step; replaceable for tests.
    void setEventPump(EventPump pump);

    // A frame as the monitor pane writes it: hex pairs and blanks.
    static QString GetHEXString(const vt36::Bytes& bData);

    QPointer<cComm> oComm;
    QPointer<QTimer> oTimer;

signals:
    void RecvData(vt36::Bytes& outData, bool& isContinue);
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void AllOK();

private:
    void tryNextCandidate();
    // The candidate's open has ended, at once or after connecting.
    void candidateOpened(int result);
    void waitRanOut();
    void drained();
    // A frame still arriving keeps the wait open, within a bound; true when it did.
    bool extendForFrame();
    void candidateFailed();
    void answerEnded();
    void restartTimer(int intervalMs);
    // False when this object was released while pending events ran.
    bool pumpEvents();

    Step m_detectStep = kIdle;
    std::array<std::int32_t, 11> m_baudList{};
    std::int32_t m_comPort = 0;
    std::int32_t m_baudIndex = -1;
    vt36::Bytes m_probeFrame;
    vt36::Bytes m_replyData;
    bool m_continueFlag = false;
    int m_pendingMs = 0;
    vt36::Bytes m_partial; // the start of an answer that arrived in pieces
    LineCheck m_keepsFrames;
    bool m_secondPass = false;
    bool m_heardOnPort = false; // bytes came on this port in its first pass, and nothing answered
    bool m_confirming = false;  // an answer came: the same probe again, on a line that keeps frames
    bool m_serverPort = false;
    bool m_keepsFramesNow = false; // m_keepsFrames of the candidate's port
    unsigned m_probesSent = 0;
    bool m_inStep = false;
    bool m_cancelled = false;
    bool m_lastOpenFailed = false;
    bool m_lastRateRefused = false;
    EventPump m_pump;
};
