// SPDX-License-Identifier: GPL-3.0-or-later
#include "detect/cautocomm.h"

#include "device/registers.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/rounding.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cmath>

namespace {
// A Modbus RTU frame is at most 256 bytes.
constexpr int kMaxFrameBytes = 256;
} // namespace

cAutoComm::cAutoComm(QObject* parent) : QObject(parent), m_pump([] { QCoreApplication::processEvents(); }) {
    // Every module rate but 43000, which the module never runs at, slowest first.
    static_assert(std::tuple_size_v<decltype(m_baudList)> == vt36::reg::kModuleBaudRates.size() - 1);
    std::size_t n = 0;
    for (std::size_t i = 0; i < vt36::reg::kModuleBaudRates.size() && n < m_baudList.size(); ++i)
        if (static_cast<int>(i) != vt36::reg::kModuleBaud43000)
            m_baudList[n++] = vt36::reg::kModuleBaudRates[i];
}

cAutoComm::~cAutoComm() = default;

void cAutoComm::InitComm(cComm* oFrmComm, QTimer* oFrmTimer, const vt36::Bytes& arrSendBuff) {
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(kAnswerDelayMs);
    }
    if (oComm)
        disconnect(oComm, nullptr, this, nullptr);
    if (oTimer)
        disconnect(oTimer, nullptr, this, nullptr);
    oComm = oFrmComm;
    oTimer = oFrmTimer;
    // Connected after the engine's handlers, which the window wires at load, so the detector's
    // re-arming of the shared timer is the last word on each tick.
    if (oComm)
        connect(oComm, &cComm::OnComm, this, &cAutoComm::onComm);
    if (oTimer)
        connect(oTimer, &QTimer::timeout, this, &cAutoComm::TimerTick);
    m_probeFrame = arrSendBuff;
    m_detectStep = kIdle;
    m_comPort = 0;
    m_baudIndex = -1;
}

void cAutoComm::StartAutoDetect() {
    m_cancelled = false;
    m_detectStep = kNextCandidate;
    m_comPort = 0;
    m_baudIndex = -1;
    if (oTimer)
        oTimer->start();
}

void cAutoComm::CancelAutoDetect() {
    if (m_detectStep == kIdle && !m_inStep)
        return;
    m_cancelled = true;
    m_detectStep = kIdle;
    if (oTimer)
        oTimer->stop();
    if (oComm) {
        // What the probe drew in is no answer to anything the window asks next.
        if (oComm->PortOpen())
            oComm->DiscardInput();
        oComm->CloseComm();
    }
}

std::int32_t cAutoComm::Baudrate() const {
    if (m_baudIndex < 0 || m_baudIndex > kLastBaudIndex)
        return 0;
    return m_baudList[static_cast<std::size_t>(m_baudIndex)];
}

int cAutoComm::WaitAfterProbe(int probeBytes, std::int32_t rate) {
    if (rate <= 0)
        return kMinWaitMs;
    const double frameSeconds = static_cast<double>(probeBytes) * 10.0 / rate;
    const double ms = vt36::roundTiming(frameSeconds * 4.5 * 1000.0);
    return ms < kMinWaitMs ? kMinWaitMs : static_cast<int>(ms);
}

int cAutoComm::GraceAfterWait(int probeBytes, std::int32_t rate) {
    if (rate <= 0)
        return kMinWaitMs;
    // 10 bits a character: the search opens every candidate with 8N1.
    return static_cast<int>(std::ceil((probeBytes + 2) * 10.0 * 1000.0 / rate)) + 20;
}

int cAutoComm::MaxPendingMs(std::int32_t rate) {
    if (rate <= 0)
        return 1000;
    return static_cast<int>(std::ceil(kMaxFrameBytes * 10.0 * 1000.0 / rate)) + 500;
}

void cAutoComm::setEventPump(EventPump pump) {
    m_pump = pump ? std::move(pump) : EventPump([] {});
}

bool cAutoComm::pumpEvents() {
    QPointer<cAutoComm> self(this);
    // A copy: the pump may release this object, and with it m_pump.
    const EventPump pump = m_pump;
    pump();
    // A cancel handled among those events ends the step here too.
    return !self.isNull() && !m_cancelled;
}

void cAutoComm::restartTimer(int intervalMs) {
    if (!oTimer)
        return;
    oTimer->setInterval(intervalMs);
    oTimer->start();
}

void cAutoComm::TimerTick() {
    if (oTimer)
        oTimer->stop();
    // A tick delivered while a step is pumping events must not start a second step inside it.
    if (m_inStep || m_cancelled)
        return;
    m_inStep = true;
    QPointer<cAutoComm> self(this);
    switch (m_detectStep) {
    case kNextCandidate:
        tryNextCandidate();
        break;
    case kWaitingForAnswer:
        waitRanOut();
        break;
    case kAnswerEnded:
        answerEnded();
        break;
    case kIdle:
        break;
    }
    if (self)
        m_inStep = false;
}

void cAutoComm::tryNextCandidate() {
    if (m_baudIndex >= kLastBaudIndex || m_comPort == 0) {
        m_baudIndex = -1;
        ++m_comPort;
        if (m_comPort > kLastPort) {
            // Idle from here on, so a stray tick of the shared timer cannot end the search twice.
            m_detectStep = kIdle;
            emit AllOK();
            return;
        }
    }
    ++m_baudIndex;
    const int port = m_comPort;
    const int rate = Baudrate();
    m_lastOpenFailed = false;
    m_lastRateRefused = false;
    QPointer<cAutoComm> self(this);
    emit StartDetect(port, rate);
    if (!self || m_cancelled)
        return;

    if (oComm)
        oComm->CloseComm();
    if (!pumpEvents())
        return;

    cComm::OpenResult result = cComm::kOpenRefused;
    if (oComm)
        result = oComm->OpenComm(port, rate, 0, 0);

    if (oComm && oComm->PortOpen()) {
        // Bytes still held from before this probe (a frame the window never took, the tail of
        // the last candidate's answer) are no answer to it.
        // The system's buffer too: the late answer to the last candidate may wait there.
        oComm->DiscardInput();
        oComm->SendData(m_probeFrame);
        if (!pumpEvents())
            return;
        m_detectStep = kWaitingForAnswer;
        m_pendingMs = 0;
        m_graceGiven = false;
        restartTimer(WaitAfterProbe(static_cast<int>(m_probeFrame.size()), rate));
        return;
    }

    m_lastOpenFailed = true;
    m_lastRateRefused = result == cComm::kRateUnknown;
    emit EndDetect(port, rate, false);
    if (!self || m_cancelled)
        return;
    // A rate the port object does not know says nothing about the port: go on with its next rate.
    // Any other failure means the port itself is missing or busy.
    if (result != cComm::kRateUnknown)
        m_baudIndex = kLastBaudIndex;
    restartTimer(kNextCandidateMs);
    m_detectStep = kNextCandidate;
}

void cAutoComm::waitRanOut() {
    if (oComm) {
        // Take in what the line holds before deciding: an answer that began inside the wait may
        // not have been polled yet. A frame end found here re-arms the timer to take the answer.
        oComm->Poll();
        if (m_detectStep == kAnswerEnded)
            return;
        // Bytes taken in but not yet ended by the idle gap belong to this candidate's probe:
        // moving on now would close the port under the answer and credit it to the next one.
        if (!oComm->FrameDone() && m_pendingMs < MaxPendingMs(Baudrate())) {
            m_pendingMs += kPendingCheckMs;
            restartTimer(kPendingCheckMs);
            return;
        }
        // Nothing yet: an answer that began late in the wait may still be on its way.
        if (oComm->DataLen() == 0 && !m_graceGiven) {
            m_graceGiven = true;
            restartTimer(GraceAfterWait(static_cast<int>(m_probeFrame.size()), Baudrate()));
            return;
        }
        // The frame ended while this step was pumping events and its notice was overwritten.
        if (oComm->FrameDone() && oComm->DataLen() > 0) {
            answerEnded();
            return;
        }
        // What is left of an answer that never ended belongs to this candidate only.
        if (oComm->DataLen() > 0)
            oComm->GetData();
        oComm->CloseComm();
    }
    restartTimer(kNextCandidateMs);
    m_detectStep = kNextCandidate;
    m_lastOpenFailed = false;
    emit EndDetect(m_comPort, Baudrate(), false);
}

void cAutoComm::answerEnded() {
    m_replyData = oComm ? oComm->GetData() : vt36::Bytes{};
    m_continueFlag = false;
    if (oComm)
        oComm->CloseComm();
    QPointer<cAutoComm> self(this);
    emit RecvData(m_replyData, m_continueFlag);
    if (!self || m_cancelled)
        return;
    emit EndDetect(m_comPort, Baudrate(), true);
    if (!self || m_cancelled)
        return;
    if (!m_continueFlag) {
        m_detectStep = kIdle;
        emit AllOK();
        return;
    }
    restartTimer(kNextCandidateMs);
    m_detectStep = kNextCandidate;
}

void cAutoComm::onComm() {
    // An idle detector (before a search, or after it ended) leaves the port to the window:
    // taking over here would steal the window's reply and close its port.
    if (m_detectStep == kIdle)
        return;
    // The end of a frame whose bytes were thrown away carries no answer.
    if (oComm && oComm->DataLen() == 0)
        return;
    if (oTimer) {
        oTimer->stop();
        oTimer->setInterval(kAnswerDelayMs);
        oTimer->start();
    }
    m_detectStep = kAnswerEnded;
}

QString cAutoComm::GetHEXString(const vt36::Bytes& bData) {
    return QString::fromStdString(Module1::GetHEXString(bData));
}
