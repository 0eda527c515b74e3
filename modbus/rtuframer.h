// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request core's framer for Modbus RTU on a serial line (or a serial server's): frames end at
// the RTU silence, a line may echo, and the timing comes from the line's settings.
#include "modbus/framer.h"
#include "modbus/rtu.h"

namespace vt36::core {

class RtuFramer final : public Framer {
public:
    // serverPort: the line is reached through a serial server, with the network's delays.
    explicit RtuFramer(const rtu::Line& line = {}, bool serverPort = false)
        : m_line(line), m_server(serverPort) {}
    void setLine(const rtu::Line& line) { m_line = line; }
    const rtu::Line& line() const { return m_line; }
    bool serverPort() const { return m_server; }

    std::size_t replyLength(const Bytes& request) const override;
    std::optional<std::size_t> frameLength(const Bytes& head) const override;
    bool mayBeAnswer(const Bytes& request, const Bytes& head) const override;
    Judgement judge(const Bytes& request, const Bytes& frame) const override;
    std::uint8_t station(const Bytes& frame) const override;
    bool isWrite(const Bytes& request) const override;
    Bytes echoCheck(std::uint8_t station) const override;
    bool repliesAlike(const Bytes& a, const Bytes& b) const override;
    bool mayEcho() const override { return true; }
    bool answerCopiesRequest(const Bytes& request) const override;
    Micros frameGap() const override;
    Micros quietTime() const override;
    Micros replyWindow(const Bytes& request, Micros turnaround) const override;
    Micros lineTime(std::size_t bytes) const override;
    Micros guardTime(const Bytes& request, Micros turnaround) const override;

private:
    rtu::Line m_line;
    bool m_server = false;
};

// The framer's reason for a match's.
Reason reasonOf(rtu::Reason reason);

} // namespace vt36::core
