// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/gatewaylink.h"

#include "cli/rtu.h"

#include "modbus/module1.h"
#include "serial/netfault.h"
#include "serial/pcomm.h"

#include <algorithm>

namespace vt36::cli {

namespace {
// Carries one RTU request to a gateway by playing the request core's actions out on a PComm port.
// transact() wraps and queues the request, then loops: a due timer or arrived bytes go to the core
// with the monotonic time, and the actions it returns are carried out before the next event. The
// framer, the core and the opened flag outlast a call, so the core hears of an open once, until a
// failure closes it.
core::Micros now() {
    return std::chrono::duration_cast<core::Micros>(std::chrono::steady_clock::now().time_since_epoch());
}
} // namespace

GatewayLink::Result GatewayLink::transact(int port, const Bytes& rtuRequest,
                                          const std::function<void(const std::string&)>& log) {
    Result result;
    bool done = false;
    std::optional<core::Micros> wake;
    // queue() fills this in while carryOut's argument is evaluated, so it is set before the
    // actions are compared with it.
    core::RequestId mine = 0;
    auto carryOut = [&](const core::Actions& actions) {
        for (const core::Action& a : actions) {
            switch (a.kind) {
            case core::Action::Kind::Send: {
                result.bytesOut += a.bytes.size();
                const int n = PComm::sio_write(port, reinterpret_cast<const char*>(a.bytes.data()),
                                               static_cast<int>(a.bytes.size()));
                // A short write counts as a failure too; the first failure's detail is kept.
                if (n != static_cast<int>(a.bytes.size()) && !result.failed) {
                    result.failed = true;
                    const Net::Failure why = PComm::netFailure(port);
                    result.detail = why ? Net::describe(why) : "the request could not be written";
                }
                break;
            }
            case core::Action::Kind::WakeAt:
                wake = a.at;
                break;
            case core::Action::Kind::Done:
                if (a.request == mine) {
                    result.outcome = a.outcome;
                    done = true;
                }
                break;
            case core::Action::Kind::Log:
                if (a.label == core::Label::NotTaken || a.label == core::Label::WhileDraining) {
                    ++result.notTaken;
                    result.droppedBytes += a.bytes.size();
                    if (log)
                        log(std::string("not taken (") + core::reasonText(a.reason) +
                            "): " + Module1::GetHEXString(a.bytes));
                }
                break;
            // Input already waiting is read and thrown away until a read brings nothing; it is not
            // counted in droppedBytes.
            case core::Action::Kind::Flush: {
                char chunk[512];
                while (PComm::sio_read(port, chunk, sizeof chunk) > 0) {
                }
                break;
            }
            }
        }
    };
    if (!opened) {
        carryOut(core.opened(now()));
        opened = true;
    }
    const Bytes request = framer.wrap(rtuRequest);
    // The window is in microseconds; the result holds whole milliseconds.
    result.windowMs =
        framer.replyWindow(request, std::chrono::milliseconds(kModuleTurnaroundMs)).count() / 1000;
    // The module's turnaround; no adapter of ours sits between the gateway and its line.
    carryOut(core.queue(core::Request{request, std::chrono::milliseconds(kModuleTurnaroundMs), false}, now(),
                        &mine));
    while (!done && !result.failed) {
        const core::Micros t = now();
        if (wake && t >= *wake) {
            // Cleared before the core runs, because its actions may set a new wake time that must
            // survive.
            wake.reset();
            carryOut(core.timerFired(t));
            continue;
        }
        // Rounded up so that the wait does not end just short of the timer: 2500 us left gives
        // 2500 / 1000 + 1 = 3 ms. With no timer set, the loop looks again every 100 ms.
        const int waitMs =
            wake ? static_cast<int>(std::max<long long>(1, (*wake - t).count() / 1000 + 1)) : 100;
        if (PComm::sio_waitread(port, waitMs) < 0) {
            result.failed = true;
            result.detail = "the connection to the gateway was lost";
            break;
        }
        char chunk[512];
        const int n = PComm::sio_read(port, chunk, sizeof chunk);
        if (n < 0) {
            result.failed = true;
            const Net::Failure why = PComm::netFailure(port);
            result.detail = why ? Net::describe(why) : "the connection to the gateway was lost";
            break;
        }
        if (n > 0)
            carryOut(core.bytesArrived(now(), Bytes(chunk, chunk + n)));
    }
    // After a failure the core must hear of the close, and opened is reset so that the next call
    // announces a new opening.
    if (result.failed && !done) {
        carryOut(core.closed(now())); // the request on its way ends; a reopen starts afresh
        opened = false;
    }
    if (done && result.outcome.answered())
        result.rtuFrame = core::ModbusTcpFramer::unwrap(result.outcome.frame);
    return result;
}

} // namespace vt36::cli
