// SPDX-License-Identifier: GPL-3.0-or-later
#include "detect/cautocomm.h"

#include "device/engine.h"
#include "device/registers.h"
#include "modbus/module1.h"
#include "modbus/rtu.h"
#include "serial/ccomm.h"
#include "serial/portnames.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// A Modbus RTU frame is at most 256 bytes.
constexpr int kMaxFrameBytes = 256;

// Every candidate is opened 8N1.
vt36::rtu::Line lineAt(std::int32_t rate) {
    return vt36::rtu::Line{rate > 0 ? rate : 50, false, 1.0};
}
} // namespace

cAutoComm::cAutoComm(QObject* parent)
    : QObject(parent), m_keepsFrames(&cAutoComm::KeepsFramesAcrossRates),
      m_pump([] { QCoreApplication::processEvents(); }) {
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
    if (oComm) {
        connect(oComm, &cComm::OnComm, this, &cAutoComm::onComm);
        connect(oComm, &cComm::opened, this, [this](cComm::OpenResult result) { onOpened(result); });
    }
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

int cAutoComm::WaitAfterProbe(const vt36::Bytes& probe, std::int32_t rate, bool secondPass, bool serverPort) {
    if (secondPass)
        return vt36::CommandEngine::ReplyTimeoutMs(probe, lineAt(rate), serverPort);
    return vt36::rtu::ceilMs(vt36::rtu::replyWindow(lineAt(rate), probe.size(), kModuleAllowance, false)) +
           (serverPort ? kNetworkAllowanceMs : cComm::kPollIntervalMs);
}

int cAutoComm::DrainAfterProbe(const vt36::Bytes& probe, std::int32_t rate, bool keepsFrames,
                               bool secondPass) {
    if (!secondPass)
        return 0;
    if (keepsFrames)
        return vt36::CommandEngine::GuardMs(probe, lineAt(rate));
    return vt36::rtu::ceilMs(vt36::rtu::quietTime(lineAt(rate))) + cComm::kPollIntervalMs;
}

bool cAutoComm::KeepsFramesAcrossRates(int port) {
    const auto target = PortNames::targetForPort(port);
    if (!target)
        return false;
    switch (target->transport) {
    case PortNames::Transport::RawTcp:
    case PortNames::Transport::ModbusTcp:
        return true; // the server's port, or the gateway's line, keeps its own rate
    case PortNames::Transport::Rfc2217:
        return false; // the server sets its port to each rate
    case PortNames::Transport::Device:
        return PortNames::isPseudoTerminal(target->device);
    }
    return false;
}

void cAutoComm::setLineCheck(LineCheck check) {
    m_keepsFrames = check ? std::move(check) : LineCheck(&cAutoComm::KeepsFramesAcrossRates);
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
    case kDraining:
        drained();
        break;
    case kConnecting:
        // The port's opened() carries the search on; the port object's own poll would notice it
        // up to 50 ms late on every candidate of a server port.
        if (oComm)
            oComm->Poll();
        if (self && m_detectStep == kConnecting)
            restartTimer(kConnectCheckMs);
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
        // Bytes came on this port and nothing was credited: a module slower than the first pass
        // allows may be there. Once more with the window's allowance; else the next port.
        m_secondPass = m_comPort > 0 && !m_secondPass && m_heardOnPort;
        m_heardOnPort = false;
        if (!m_secondPass)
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
    // A serial server is reached in the background, so that one nobody answers holds no events.
    if (oComm)
        result = oComm->OpenCommAsync(port, rate, 0, 0);
    if (result == cComm::kConnecting) {
        m_detectStep = kConnecting;
        restartTimer(kConnectCheckMs);
        return;
    }
    candidateOpened(result);
}

void cAutoComm::onOpened(int result) {
    if (m_detectStep != kConnecting || m_cancelled)
        return;
    if (m_inStep) {
        // Raised while a step pumps events: taken once that step has returned.
        QTimer::singleShot(0, this, [this, result] { onOpened(result); });
        return;
    }
    m_inStep = true;
    QPointer<cAutoComm> self(this);
    candidateOpened(result);
    if (self)
        m_inStep = false;
}

void cAutoComm::candidateOpened(int result) {
    const int port = m_comPort;
    const int rate = Baudrate();
    QPointer<cAutoComm> self(this);
    if (oComm && oComm->PortOpen()) {
        // Bytes still held from before this probe (a frame the window never took, the tail of
        // the last candidate's answer) are no answer to it.
        // The system's buffer too: the late answer to the last candidate may wait there.
        m_confirming = false;
        m_serverPort = PortNames::isServerPort(port);
        m_keepsFramesNow = m_keepsFrames(port);
        sendProbe();
        if (!pumpEvents())
            return;
        // An answer taken while events ran has set the timer for itself.
        if (m_detectStep == kWaitingForAnswer)
            restartTimer(WaitAfterProbe(m_probeFrame, rate, m_secondPass, m_serverPort));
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

bool cAutoComm::extendForFrame() {
    // Bytes taken in but not yet ended by the idle gap may be this probe's answer: moving on now
    // would close the port under it.
    if (oComm && oComm->DataLen() > 0 && !oComm->FrameDone() && m_pendingMs < MaxPendingMs(Baudrate())) {
        m_pendingMs += kPendingCheckMs;
        restartTimer(kPendingCheckMs);
        return true;
    }
    return false;
}

bool cAutoComm::settledByTheLine(Step step) {
    if (!oComm)
        return false;
    // Take in what the line holds before deciding: an answer that began inside the wait may not
    // have been polled yet. An answer found here re-arms the timer to take it, or sends the probe
    // again to confirm it; a frame still arriving extends the wait.
    const unsigned probes = m_probesSent;
    oComm->Poll();
    if (m_detectStep != step || m_probesSent != probes || extendForFrame())
        return true;
    if (!m_core || !m_fed)
        return false;
    // An answer heard: at address 0 the core takes it once its window has shown that one station
    // answers. The wait runs on to that moment.
    if (run(m_core->timerFired(nowUs()))) {
        answered();
        return true;
    }
    if (m_core->state() == vt36::core::RequestCore::State::AwaitingReply && m_core->wakeAt()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*m_core->wakeAt() - nowUs()).count();
        restartTimer(static_cast<int>(std::clamp<long long>(ms, 1, 10000)));
        return true;
    }
    return false;
}

void cAutoComm::waitRanOut() {
    if (settledByTheLine(kWaitingForAnswer))
        return;
    // In the second pass the next rate of this port may hear a late answer to this probe: drain
    // first. Another port, or none, cannot.
    const int drain = DrainAfterProbe(m_probeFrame, Baudrate(), m_keepsFramesNow, m_secondPass);
    if (drain > 0 && oComm && oComm->PortOpen() && m_baudIndex < kLastBaudIndex) {
        m_detectStep = kDraining;
        m_pendingMs = 0;
        restartTimer(drain);
        return;
    }
    candidateFailed();
}

void cAutoComm::drained() {
    if (!settledByTheLine(kDraining))
        candidateFailed();
}

void cAutoComm::candidateFailed() {
    if (oComm) {
        // What is left of a frame that never ended belongs to this candidate only.
        oComm->DiscardInput();
        oComm->CloseComm();
    }
    m_core.reset();
    restartTimer(kNextCandidateMs);
    m_detectStep = kNextCandidate;
    m_lastOpenFailed = false;
    emit EndDetect(m_comPort, Baudrate(), false);
}

void cAutoComm::answerEnded() {
    // m_replyData holds the answer taken at its frame end; anything after it is no part of it.
    m_continueFlag = false;
    if (oComm) {
        oComm->DiscardInput();
        oComm->CloseComm();
    }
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
    if (m_detectStep == kIdle || !oComm)
        return;
    const vt36::Bytes got = oComm->GetData();
    // Only while this candidate's probe waits for its answer, or the line drains after it.
    if ((m_detectStep != kWaitingForAnswer && m_detectStep != kDraining) || !m_core || got.empty())
        return;
    m_heardOnPort = true;
    m_fed = true;
    if (run(m_core->bytesArrived(nowUs(), got)))
        answered();
}

void cAutoComm::answered() {
    if (m_keepsFramesNow && !m_confirming) {
        // Here a late answer to an earlier rate's probe looks the same as this rate's: only a
        // module that hears this rate answers the probe again.
        m_confirming = true;
        sendProbe();
        restartTimer(WaitAfterProbe(m_probeFrame, Baudrate(), m_secondPass, m_serverPort));
        return;
    }
    // The answer to this rate's probe, and to nothing else: taken 300 ms after its end.
    m_heardOnPort = false;
    m_core.reset();
    if (oTimer) {
        oTimer->stop();
        oTimer->setInterval(kAnswerDelayMs);
        oTimer->start();
    }
    m_detectStep = kAnswerEnded;
}

void cAutoComm::sendProbe() {
    m_pendingMs = 0;
    m_fed = false;
    m_detectStep = kWaitingForAnswer;
    m_framer = vt36::core::RtuFramer(lineAt(Baudrate()), m_serverPort);
    m_core.emplace(m_framer);
    // Bytes still held from before this probe (a frame the window never took, the tail of the
    // last candidate's answer, a late answer in the system's buffer) are no answer to it: the
    // core flushes the port it is told is open.
    const vt36::core::Micros now = nowUs();
    run(m_core->opened(now));
    run(m_core->queue(vt36::core::Request{m_probeFrame, probeTurnaround(), false}, now));
}

bool cAutoComm::run(const vt36::core::Actions& actions) {
    bool answer = false;
    for (const vt36::core::Action& a : actions) {
        switch (a.kind) {
        case vt36::core::Action::Kind::Flush:
            if (oComm && oComm->PortOpen())
                oComm->DiscardInput();
            break;
        case vt36::core::Action::Kind::Send:
            ++m_probesSent;
            if (oComm)
                oComm->SendData(a.bytes);
            break;
        case vt36::core::Action::Kind::Done:
            // A refusal is a module's answer too; where several answer 0, one of them is shown.
            if (a.outcome.answered()) {
                m_replyData = a.outcome.frame;
                answer = true;
            } else if (a.outcome.kind == vt36::core::Outcome::Kind::Several) {
                m_replyData = a.outcome.heardBytes;
                answer = true;
            }
            break;
        case vt36::core::Action::Kind::WakeAt:
        case vt36::core::Action::Kind::Log:
            break; // the search's own timers decide; it logs only what it credits
        }
    }
    return answer;
}

vt36::core::Micros cAutoComm::nowUs() {
    return m_clock.at(oComm ? oComm->GetTickCount() : cComm::SystemTickCount());
}

vt36::core::Micros cAutoComm::probeTurnaround() const {
    const vt36::rtu::Line line = lineAt(Baudrate());
    if (m_secondPass)
        return vt36::CommandEngine::CoreTurnaround(m_probeFrame, line);
    // The port object hands the core an answer only at its frame end.
    return kModuleAllowance + vt36::rtu::lineTime(line, vt36::rtu::expectedReplyLength(m_probeFrame)) +
           std::chrono::milliseconds(vt36::CommandEngine::kFrameEndMs);
}

QString cAutoComm::GetHEXString(const vt36::Bytes& bData) {
    return QString::fromStdString(Module1::GetHEXString(bData));
}
