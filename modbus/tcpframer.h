// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The request core's framer for Modbus TCP to a gateway (a box or a PLC that takes Modbus TCP and
// speaks RTU on its own serial line). A frame is the MBAP header (transaction id, protocol id 0,
// the length of what follows, the unit id: our station address) and the PDU, with no CRC; frames
// end by their length, never at a silence, and nothing on TCP echoes.
//
// A reply is taken only under the request's own transaction id, from its unit, of its function
// and with the byte count or echo asked for; a reply under any other transaction id is never
// taken, however well it fits. Function and shape are judged by the RTU rules on the frames'
// RTU forms, so both framings refuse the same things.
//
// Timing: the gateway owns its serial side, and our PC's line settings never reach it. The
// reply window is the network's margin (kServerMargin, as for a serial server), the gateway's
// serial time of the request and its longest reply at the gateway line's rate (9600 8N1, the
// module's power-up setting, unless told), the module's turnaround, and kGatewayMargin: the
// gateway's own wait for the module, 1 s by default on common gateways, so that its exception
// 0B (target failed to respond) comes inside the window rather than after it.
#include "modbus/framer.h"
#include "modbus/rtu.h"

namespace vt36::core {

inline constexpr std::size_t kMbapBytes = 7; // transaction id, protocol id, length, unit id
inline constexpr std::uint8_t kGatewayPathUnavailable = 0x0A;
inline constexpr std::uint8_t kGatewayTargetFailed = 0x0B;
inline constexpr rtu::Millis kGatewayMargin{1000};

class ModbusTcpFramer final : public Framer {
public:
    // gatewayLine: the gateway's serial side, for timing only.
    explicit ModbusTcpFramer(const rtu::Line& gatewayLine = {}) : m_line(gatewayLine) {}

    // The Modbus TCP frame of an RTU request (its CRC dropped) under the next transaction id;
    // empty for anything that is no RTU request with a good CRC.
    Bytes wrap(const Bytes& rtuRequest);
    // The RTU form of a Modbus TCP frame (the header's unit id as the address, a CRC appended),
    // for the programs' decoders of replies; empty when frame is shorter than a header and a
    // function.
    static Bytes unwrap(const Bytes& frame);
    // The transaction id of a frame (0 for one too short to have one).
    static std::uint16_t transactionId(const Bytes& frame);
    // The next transaction id wrap() gives.
    std::uint16_t nextTransaction() const { return m_next; }
    void setNextTransaction(std::uint16_t id) { m_next = id; }
    // A window the user chose (a program's --timeout) in place of the gateway's; nothing: the
    // gateway's.
    void setReplyWindow(std::optional<Micros> window) { m_window = window; }

    std::size_t replyLength(const Bytes& request) const override;
    std::optional<std::size_t> frameLength(const Bytes& head) const override;
    bool mayBeAnswer(const Bytes& request, const Bytes& head) const override;
    Judgement judge(const Bytes& request, const Bytes& frame) const override;
    std::uint8_t station(const Bytes& frame) const override;
    bool isWrite(const Bytes& request) const override;
    Bytes echoCheck(std::uint8_t) const override { return {}; }
    bool repliesAlike(const Bytes&, const Bytes&) const override { return false; } // ids tell them apart
    bool mayEcho() const override { return false; }
    bool answerCopiesRequest(const Bytes& request) const override;
    Micros frameGap() const override { return Micros{0}; }
    Micros quietTime() const override { return Micros{0}; }
    Micros replyWindow(const Bytes& request, Micros turnaround) const override;
    Micros lineTime(std::size_t) const override { return Micros{0}; }
    Micros guardTime(const Bytes& request, Micros turnaround) const override;

private:
    rtu::Line m_line;
    std::uint16_t m_next = 1;
    std::optional<Micros> m_window;
};

} // namespace vt36::core
