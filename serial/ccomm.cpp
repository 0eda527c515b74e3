// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/ccomm.h"

#include "serial/global.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"
#include "serial/rounding.h"

#include <algorithm>
#include <chrono>

namespace {
// The slowest rate of the table; a port that reports no usable rate is treated as this slow.
constexpr long kSlowestRate = 50;

// A report of 0 would divide by zero and counts as the slowest rate; a negative one gives a
// negative time per bit, which the callers' floor of 1 ms takes care of.
double millisPerBit(long reportedBaud) {
    return 1000.0 / static_cast<double>(reportedBaud != 0 ? reportedBaud : kSlowestRate);
}
} // namespace

using vt36::roundTiming;

cComm::cComm(QObject* parent) : QObject(parent), m_recvBuffer(kRecvBufferSize, 0) {}

cComm::~cComm() {
    if (oTimer)
        oTimer->stop();
    CloseComm();
}

void cComm::InitObject(QTimer* oFrmTimer) {
    if (oTimer)
        disconnect(oTimer, &QTimer::timeout, this, &cComm::Poll);
    oTimer = oFrmTimer;
    if (!oTimer)
        return;
    oTimer->stop();
    oTimer->setInterval(kPollIntervalMs);
    // A coarse timer may fire up to 5 % late, which eats the margin of the frame-end bound.
    oTimer->setTimerType(Qt::PreciseTimer);
    connect(oTimer, &QTimer::timeout, this, &cComm::Poll, Qt::UniqueConnection);
}

std::int32_t cComm::GetComPortList(std::vector<std::int32_t>& outComPortList) {
    outComPortList.assign(kHighestPort, 0);
    std::int32_t found = 0;
    for (int n = 1; n <= kHighestPort; ++n) {
        // Probing the port we hold would fail, and the probe's close would close it under us:
        // it is ours and can be opened, so it is listed without a probe.
        if (m_portOpen && n == m_portNumber) {
            outComPortList[found++] = n;
            continue;
        }
        // A serial server is listed from its entry: a probe would connect over the network.
        if (PortNames::isServerPort(n)) {
            outComPortList[found++] = n;
            continue;
        }
        if (PComm::sio_open(n) == 0)
            outComPortList[found++] = n;
        PComm::sio_close(n);
    }
    return found;
}

cComm::OpenResult cComm::OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                                  std::int32_t Parity) {
    if (m_portOpen || m_connecting)
        return kAlreadyOpen;
    if (!takeSettings(ComPort, Baudrate, StopBit, Parity))
        return kRateUnknown;

    if (oTimer)
        oTimer->stop();

    return finishOpen(PComm::sio_open(m_portNumber)) ? kOpened : kOpenRefused;
}

bool cComm::takeSettings(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                         std::int32_t Parity) {
    m_portNumber = ComPort;
    m_baudCode = Global::GetBaudCode(Baudrate);

    switch (StopBit) {
    case 0:
        m_stopBitsCode = PComm::kStop1;
        break;
    case 1:
        m_stopBitsCode = PComm::kStop2;
        break;
    default:
        break;
    }
    switch (Parity) {
    case 0:
        m_parityCode = PComm::kParityNone;
        break;
    case 1:
        m_parityCode = PComm::kParityOdd;
        break;
    case 2:
        m_parityCode = PComm::kParityEven;
        break;
    default:
        break;
    }

    return m_baudCode != -1;
}

cComm::OpenResult cComm::OpenCommAsync(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                                       std::int32_t Parity) {
    // A device opens at once, as with OpenComm; only a serial server is reached in the background.
    if (m_portOpen || m_connecting || !PortNames::isServerPort(ComPort))
        return OpenComm(ComPort, Baudrate, StopBit, Parity);
    if (!takeSettings(ComPort, Baudrate, StopBit, Parity))
        return kRateUnknown;
    if (oTimer)
        oTimer->stop();
    const int result = PComm::sio_openAsync(m_portNumber);
    if (result != PComm::kPending)
        return finishOpen(result) ? kOpened : kOpenRefused;
    m_connecting = true;
    // The polling timer carries the connecting on; its ticks read nothing until the port is open.
    if (oTimer)
        oTimer->start();
    return kConnecting;
}

bool cComm::finishOpen(int openResult) {
    if (openResult == 0 && SetupPort()) {
        m_portOpen = true;
        if (oTimer)
            oTimer->start();
        return true;
    }
    PComm::sio_close(m_portNumber);
    if (oTimer)
        oTimer->stop();
    return false;
}

void cComm::pollOpening() {
    const int result = PComm::sio_openresult(m_portNumber);
    if (result == PComm::kPending)
        return;
    m_connecting = false;
    emit opened(finishOpen(result) ? kOpened : kOpenRefused);
}

void cComm::CancelOpen() {
    if (!m_connecting)
        return;
    m_connecting = false;
    PComm::sio_close(m_portNumber);
    if (oTimer)
        oTimer->stop();
}

Net::Failure cComm::LastNetFailure() const {
    return PComm::netFailure(m_portNumber);
}

bool cComm::SetupPort() {
    const int mode = m_parityCode | m_dataBitsCode | m_stopBitsCode;
    if (PComm::sio_ioctl(m_portNumber, m_baudCode, mode) != 0)
        return false;

    const int flow = (m_hwFlow == 1 ? PComm::kFlowHardware : 0) | (m_swFlow == 1 ? PComm::kFlowSoftware : 0);
    if (PComm::sio_flowctrl(m_portNumber, flow) != 0)
        return false;

    if (PComm::sio_DTR(m_portNumber, m_dtrOn) != 0)
        return false;

    // With hardware flow control the RTS line belongs to the flow control.
    if (m_hwFlow == 0 && PComm::sio_RTS(m_portNumber, m_rtsOn) != 0)
        return false;

    PComm::sio_SetWriteTimeouts(m_portNumber, StandingWriteTimeout(PComm::sio_getbaud(m_portNumber)));
    return true;
}

std::uint32_t cComm::StandingWriteTimeout(long reportedBaud) {
    double perByte = roundTiming(millisPerBit(reportedBaud));
    if (perByte < 1)
        perByte = 1;
    return static_cast<std::uint32_t>(std::max(perByte * 3, 100.0));
}

std::uint32_t cComm::SendWriteTimeout(long reportedBaud) {
    const double perBit = std::max(millisPerBit(reportedBaud), 1.0);
    return static_cast<std::uint32_t>(roundTiming(perBit * 512));
}

void cComm::CloseComm() {
    if (m_connecting) {
        CancelOpen();
        return;
    }
    PComm::sio_close(m_portNumber);
    m_portOpen = false;
}

bool cComm::SendData(const vt36::Bytes& arrData) {
    // An empty frame has nothing to write: no timeout is touched and nothing is reported as sent.
    if (arrData.empty())
        return false;

    std::uint32_t inForce = 0;
    const bool kept = PComm::sio_GetWriteTimeouts(m_portNumber, inForce) == 0;

    PComm::sio_SetWriteTimeouts(m_portNumber, SendWriteTimeout(PComm::sio_getbaud(m_portNumber)));
    const int written = PComm::sio_write(m_portNumber, reinterpret_cast<const char*>(arrData.data()),
                                         static_cast<int>(arrData.size()));
    // Put back only a timeout we actually read; a failed read leaves nothing to restore.
    if (kept)
        PComm::sio_SetWriteTimeouts(m_portNumber, inForce);

    if (written == PComm::kDeviceGone) {
        lose();
        return false;
    }
    // A frame cut short is no frame: report it as not sent.
    if (written != static_cast<int>(arrData.size()))
        return false;
    emit OnSend(arrData);
    return true;
}

void cComm::lose() {
    // Only the port we hold can be lost; a read of a closed port fails for other reasons.
    if (!m_portOpen)
        return;
    CloseComm();
    emit portLost();
}

vt36::Bytes cComm::GetData() {
    const std::int32_t last = std::max(m_dataLen - 1, 0);
    vt36::Bytes out(m_recvBuffer.begin(), m_recvBuffer.begin() + last + 1);
    m_dataLen = 0;
    return out;
}

void cComm::DiscardInput() {
    // Bounded: a line that never falls silent cannot hold us here.
    for (int i = 0; i < kRecvBufferSize / kReadChunkSize; ++i)
        if (PComm::sio_read(m_portNumber, reinterpret_cast<char*>(m_readChunk.data()), kReadChunkSize) <= 0)
            break;
    m_dataLen = 0;
    m_frameDone = true;
}

void cComm::Poll() {
    if (m_connecting) {
        pollOpening();
        return;
    }
    // Everything that has arrived, not one chunk: a burst of noise must not queue later replies
    // behind it for seconds.
    for (int reads = 0; reads < kMaxReadsPerPoll; ++reads) {
        const int n =
            PComm::sio_read(m_portNumber, reinterpret_cast<char*>(m_readChunk.data()), kReadChunkSize);
        if (n == PComm::kDeviceGone)
            lose();
        if (n <= 0)
            break;
        // A backend that claims more than the chunk holds is not believed past the chunk, and the
        // buffer is never written past its end: bytes beyond it are dropped.
        const int got = std::min(n, kReadChunkSize);
        const int room = kRecvBufferSize - m_dataLen;
        const int kept = std::min(got, room);
        std::copy_n(m_readChunk.begin(), kept, m_recvBuffer.begin() + m_dataLen);
        m_dataLen += kept;
        m_frameDone = false;
        m_lastRecvTick = GetTickCount();
        if (n < kReadChunkSize)
            break;
    }
    // Unsigned 32-bit difference: the wrap of the tick count after 49.7 days changes nothing.
    if (!m_frameDone && GetTickCount() - m_lastRecvTick > static_cast<std::uint32_t>(m_frameGap)) {
        m_frameDone = true;
        emit OnComm();
    }
}

void cComm::setTickSource(TickSource source) {
    m_tickSource = std::move(source);
}

std::uint32_t cComm::SystemTickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t cComm::GetTickCount() const {
    return m_tickSource ? m_tickSource() : SystemTickCount();
}
