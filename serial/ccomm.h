#pragma once
// The only way to a serial port: lists, opens and sets up ports through PComm, sends frames under a
// write timeout worked out from the rate, and cuts what arrives into frames at a 100 ms idle gap.
#include "modbus/bytes.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QTimer;

class cComm : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadChunkSize = 1024;
    static constexpr int kRecvBufferSize = 20480;
    using TickSource = std::function<std::uint32_t()>;

    explicit cComm(QObject* parent = nullptr);
    ~cComm() override;

    void InitObject(QTimer* oFrmTimer);
    std::int32_t GetComPortList(std::vector<std::int32_t>& outComPortList);
    std::int32_t OpenComm(std::int32_t ComPort, std::int32_t Baudrate, std::int32_t StopBit, std::int32_t Parity);
    void CloseComm();
    void SendData(const vt36::Bytes& arrData);
    vt36::Bytes GetData();
    bool PortOpen() const { return m_portOpen; }

    // One tick of the polling timer; the timer's timeout is connected here, tests call it directly.
    void Poll();

    // Millisecond tick count (GetTickCount); replaceable for tests. Default: a steady clock.
    void setTickSource(TickSource source);
    static std::uint32_t SystemTickCount();

    QTimer* oTimer = nullptr;

    // Read-only views for tests and the detector.
    std::int32_t PortNumber() const { return m_portNumber; }
    std::int32_t DataLen() const { return m_dataLen; }
    bool FrameDone() const { return m_frameDone; }
    std::int16_t BaudCode() const { return m_baudCode; }
    std::int16_t ParityCode() const { return m_parityCode; }
    std::int16_t StopBitsCode() const { return m_stopBitsCode; }

signals:
    void OnComm();
    void OnSend(const vt36::Bytes& SendBytes);

private:
    bool SetupPort();
    std::uint32_t GetTickCount() const;

    std::array<std::uint8_t, kReadChunkSize> m_readChunk{};
    std::int32_t m_lastRecvTick = 0;
    bool m_frameDone = true;
    std::int32_t m_frameGap = 100;
    std::vector<std::uint8_t> m_recvBuffer;
    std::int32_t m_dataLen = 0;
    bool m_portOpen = false;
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
