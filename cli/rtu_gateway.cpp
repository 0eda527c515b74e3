// SPDX-License-Identifier: GPL-3.0-or-later
// RtuClient's requests through a Modbus TCP gateway: the request core with the gateway's framer
// (cli/gatewaylink.h) in place of the line's own timing.
#include "cli/commands.h"
#include "cli/gatewaylink.h"
#include "cli/rtu.h"
#include "modbus/module1.h"

namespace vt36::cli {

Reply RtuClient::gatewayTransact(const Bytes& request) {
    Reply reply;
    const std::uint8_t function = request[1];
    const std::size_t readCount =
        function == rtu::kReadHolding ? static_cast<std::size_t>(request[4] << 8 | request[5]) : 0;
    // --timeout (or a scan's own bound) in place of the gateway's window.
    m_gateway->framer.setReplyWindow(
        m_timeoutMs > 0 ? std::optional<core::Micros>(std::chrono::milliseconds(m_timeoutMs)) : std::nullopt);
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        if (attempt > 0 && stopRequested())
            break; // a stop waits for the request in flight, never for its retries
        ++m_stats.requests;
        const GatewayLink::Result r = m_gateway->transact(m_port, request, [this](const std::string& line) {
            if (m_log)
                m_log(line);
        });
        m_stats.bytesOut += r.bytesOut;
        m_stats.notTaken += r.notTaken;
        m_stats.droppedBytes += r.droppedBytes;
        if (r.failed) {
            reply = Reply{};
            reply.status = Reply::Status::PortFailed;
            reply.detail = r.detail;
            return reply;
        }
        const core::Outcome& o = r.outcome;
        if (o.answered() && o.exception == core::kGatewayTargetFailed) {
            // The gateway heard nothing from the module: no answer, and worth another try.
            reply = Reply{};
            reply.status = Reply::Status::NoAnswer;
            reply.frame = r.rtuFrame;
            reply.detail = "the gateway answered: " + exceptionName(*o.exception);
            continue;
        }
        if (o.answered()) {
            reply = Reply{};
            reply.from = o.from;
            reply.frame = r.rtuFrame;
            m_stats.bytesIn += o.frame.size();
            if (o.exception) {
                reply.status = Reply::Status::Exception;
                reply.exceptionCode = *o.exception;
            } else {
                reply.status = Reply::Status::Ok;
                for (std::size_t i = 0; i < readCount; ++i)
                    reply.words.push_back(
                        static_cast<std::uint16_t>(r.rtuFrame[3 + 2 * i] << 8 | r.rtuFrame[4 + 2 * i]));
            }
            return reply;
        }
        reply = Reply{};
        reply.status = Reply::Status::NoAnswer;
        if (o.kind == core::Outcome::Kind::Refused)
            reply.detail = "not sent";
        else if (!o.heardBytes.empty())
            reply.detail = std::string("the gateway sent ") + core::reasonText(o.heard) + ": " +
                           Module1::GetHEXString(o.heardBytes);
        else
            reply.detail = "the gateway said nothing within " + std::to_string(r.windowMs) + " ms";
    }
    return reply;
}

std::optional<Bytes> RtuClient::gatewayProbe(const Bytes& frame) {
    // A search's try: one request. The gateway's own "no answer" (0A, 0B) is nobody there.
    const int retries = m_retries;
    m_retries = 0;
    const Reply r = gatewayTransact(frame);
    m_retries = retries;
    if (r.status == Reply::Status::PortFailed)
        return std::nullopt;
    if (r.status == Reply::Status::NoAnswer ||
        (r.status == Reply::Status::Exception && r.exceptionCode == core::kGatewayPathUnavailable))
        return Bytes{};
    return r.frame;
}

} // namespace vt36::cli
