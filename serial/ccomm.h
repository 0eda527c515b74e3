// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The only way to a serial port: lists, opens and sets up ports through PComm, sends frames under a
// write timeout worked out from the rate, and cuts what arrives into frames at a 100 ms idle gap.
#include "modbus/bytes.h"
#include "serial/netfault.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadChunkSize = 1024;
    static constexpr int kRecvBufferSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    static constexpr int kHighestPort = 100;
    // A poll reads what has arrived, chunk by chunk, up to this many chunks (5 MB/s at 50 ms):
    // noise far beyond a line's rate still cannot leave the port deaf behind it.
    static constexpr int kMaxReadsPerPoll = 256;
    using TickSource = std::function<std::uint32_t()>;

    explicit cComm(QObject* parent = nullptr);
    ~cComm() override;

    // Takes the owner's timer as the polling timer: stops it, sets 50 ms, connects it to Poll.
    void InitObject(QTimer* oFrmTimer);
    // Fills 100 entries: the openable port numbers from 1 to 100 first, then zeros. Returns their count.
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    // What OpenComm answers; callers and tests rely on the numbers.
    enum OpenResult : std::int32_t {
        kOpened = 0,
        kOpenRefused = 1, // the library could not open or set up the port: missing or busy
        kAlreadyOpen = 2, // this object holds a port open already
        kRateUnknown = 3, // the rate is not in the baud table
        kConnecting = 4,  // OpenCommAsync only: a serial server is being reached; opened() follows
    };
    OpenResult OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                        std::int32_t Parity);
    // As OpenComm, but a serial server is reached without holding the caller: kConnecting, then
    // opened() from a later tick of the polling timer with kOpened or kOpenRefused.
    OpenResult OpenCommAsync(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit,
                             std::int32_t Parity);
    // Stops an open under way (nothing is raised); CloseComm does as well.
    void CancelOpen();
    bool Connecting() const { return m_connecting; }
    // Why the port's serial server could not be reached or was lost; no fault for a device.
    Net::Failure LastNetFailure() const;
    void CloseComm();
    // True when every byte was written. A device found gone closes the port and raises portLost.
    bool SendData(const vt36::Bytes& arrData);
    vt36::Bytes GetData();
    // Drops what was gathered and what the system already holds for the port, with no frame end:
    // bytes from before a request are no answer to it.
    void DiscardInput();
    bool PortOpen() const { return m_portOpen; }

    // One tick of the polling timer; the timer's timeout is connected here, tests call it directly.
    void Poll();

    // Millisecond tick count (GetTickCount); replaceable for tests. An empty source restores the
    // default, a steady clock.
    void setTickSource(TickSource source);
    static std::uint32_t SystemTickCount();
    // The tick count the frame end is measured with; the engine times its reply wait by it too.
    std::uint32_t GetTickCount() const;

    // The polling timer; owned by whoever passed it to InitObject.
    QPointer<QTimer> oTimer;

    // Read-only views for tests and the detector.
    std::int32_t PortNumber() const { return m_portNumber; }
    std::int32_t DataLen() const { return m_dataLen; }
    bool FrameDone() const { return m_frameDone; }
    std::int32_t FrameGap() const { return m_frameGap; }
    std::int16_t BaudCode() const { return m_baudCode; }
    std::int16_t ParityCode() const { return m_parityCode; }
    std::int16_t DataBitsCode() const { return m_dataBitsCode; }
    std::int16_t StopBitsCode() const { return m_stopBitsCode; }

    // The write timeouts for a reported rate: the standing one of the set-up and the one of a
    // single write. A rate of 0 counts as the slowest in the table, 50 bit/s; a negative one falls
    // under the floor of 1 ms per bit.
    static std::uint32_t StandingWriteTimeout(long reportedBaud);
    static std::uint32_t SendWriteTimeout(long reportedBaud);

signals:
    void OnComm();
    void OnSend(const vt36::Bytes& SendBytes);
    // The device went away under the open port (an adapter pulled): the port is closed already.
    void portLost();
    // The end of an OpenCommAsync that answered kConnecting.
    void opened(cComm::OpenResult result);

private:
    bool SetupPort();
    void lose();
    bool finishOpen(int openResult);
    // Takes the port number and the line settings' codes; false when the rate is not in the table.
    bool takeSettings(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit, std::int32_t Parity);
    void pollOpening();

    std::array<std::uint8_t, kReadChunkSize> m_readChunk{};
    std::uint32_t m_lastRecvTick = 0;
    bool m_frameDone = true;
    std::int32_t m_frameGap = 100;
    std::vector<std::uint8_t> m_recvBuffer;
    std::int32_t m_dataLen = 0;
    bool m_portOpen = false;
    bool m_connecting = false;
    std::int32_t m_portNumber = 1;
    std::int16_t m_baudCode = 12;
    std::int16_t m_parityCode = 0x00;
    std::int16_t m_dataBitsCode = 0x03;
    std::int16_t m_stopBitsCode = 0x00;
    std::int16_t m_hwFlow = 0;
    std::int16_t m_swFlow = 0;
    std::int16_t m_dtrOn = 1;
    std::int16_t m_rtsOn = 1;
    TickSource m_tickSource;
};
