// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"

#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <set>

namespace vt36::cli {

namespace {

void progress(Session& ss, int rate, int doneCount, int total) {
    if (!ss.con.errIsTerminal)
        return;
    constexpr int kWidth = 30;
    const int filled = total ? doneCount * kWidth / total : kWidth;
    ss.con.err << "\r" << rate << " bit/s [" << std::string(static_cast<std::size_t>(filled), '#')
               << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << doneCount << "/"
               << total << std::flush;
}

} // namespace

void scanAddresses(RtuClient& rtu, const std::vector<int>& addresses, int timeoutMs, const ScanFound& found,
                   const std::function<void()>& step) {
    const Setting& id = settingOrFail("hardware_id");
    // Through a gateway its own window: a shorter try would queue the next request behind the
    // gateway's wait for the last one, and the answers would fall behind.
    if (timeoutMs <= 0 && !rtu.isGateway()) {
        // The line's own bound; through a serial server the network's margin on top.
        const auto window =
            scanWindow(rtu.line(), 8) + std::chrono::milliseconds(rtu.isServer() ? kNetworkMarginMs : 0);
        timeoutMs = static_cast<int>((window.count() + 999) / 1000);
    }
    rtu.setTimeoutMs(timeoutMs);
    std::set<int> asked, answered;
    auto report = [&](int a, const std::string& idWord, const std::string& answer) {
        if (answered.insert(a).second)
            found(a, idWord, answer);
    };
    // A reply held back past its try (a USB adapter's latency) still answers its own address's
    // request: the frame says which, so it is credited there, never to the address tried next.
    rtu.setOnFrameNotTaken([&](const Bytes& f) {
        if (f.size() == 7 && f[1] == 0x03 && f[2] == 2 && asked.count(f[0]) && !answered.count(f[0])) {
            const Words words{std::uint16_t(f[3] << 8 | f[4])};
            report(f[0], formatValue(id, words).value_or("?"), {});
        }
    });
    for (int a : addresses) {
        if (stopRequested())
            break;
        if (step)
            step();
        asked.insert(a);
        const Reply r = rtu.readRegisters(static_cast<std::uint8_t>(a), id.reg, id.count);
        if (r.status == Reply::Status::PortFailed) {
            rtu.setOnFrameNotTaken({});
            fail(kExitNoAnswer, r.message());
        }
        if (r.status == Reply::Status::NoAnswer)
            continue;
        report(a, r.ok() ? formatValue(id, r.words).value_or("?") : "?", r.ok() ? "" : r.message());
    }
    // The last tries' late replies, before anything else goes on the line; a stop does not wait.
    if (!stopRequested())
        rtu.settle();
    rtu.setOnFrameNotTaken({});
}

int cmdScan(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'scan' takes no arguments");
    if (ss.opt.ports.size() > 1)
        return runPerPort(ss); // every line at the same time
    const Setting& id = settingOrFail("hardware_id");
    std::vector<int> rates = ss.opt.rates.empty() ? std::vector<int>{ss.opt.line.baud} : ss.opt.rates;
    const std::vector<int> addresses = ss.opt.addresses.empty() ? allStations() : ss.opt.addresses;
    ss.openPort(0);
    // Which allowance the tries use: a scan that waited a slow module's time at every silent
    // address would take minutes.
    if (ss.opt.timeoutMs > 0)
        ss.con.err << "vt36ctl: scan: each address is allowed " << ss.opt.timeoutMs
                   << " ms to answer (--timeout)\n";
    else if (ss.rtu.isGateway())
        ss.con.err << "vt36ctl: scan: each address is allowed the gateway's window (its 0B, or "
                   << (core::kGatewayMargin + rtu::kServerMargin).count()
                   << " ms and the line's time); --timeout MS allows less\n";
    else
        ss.con.err
            << "vt36ctl: scan: each address is allowed a module's turn-round of " << kModuleTurnaroundMs
            << " ms (" << (scanWindow(ss.rtu.line(), 8).count() + 999) / 1000
            << " ms at the first rate); a later answer is still credited to its address (--timeout MS allows"
               " more)\n";
    const int total = static_cast<int>(rates.size() * addresses.size());
    int doneCount = 0;
    QJsonArray found;
    for (int rate : rates) {
        LineSettings line = ss.rtu.line();
        line.baud = rate;
        if (!ss.rtu.apply(line))
            fail(kExitNoPort, "cannot set " + ss.opt.port + " to " + describe(line));
        scanAddresses(
            ss.rtu, addresses, ss.opt.timeoutMs,
            [&](int a, const std::string& idWord, const std::string& answer) {
                if (ss.con.errIsTerminal)
                    ss.con.err << "\r" << std::string(50, ' ') << "\r";
                QJsonObject o;
                o["port"] = QString::fromStdString(ss.opt.port);
                o["rate"] = rate;
                o["address"] = a;
                if (answer.empty())
                    o["hardware_id"] = jsonValue(id, idWord);
                else
                    o["answer"] = QString::fromStdString(answer);
                found.append(o);
                if (!ss.opt.json)
                    ss.con.out << ss.opt.port << " " << rate << " " << a << " "
                               << (answer.empty() ? "hardware_id=" + idWord : "answered: " + answer) << "\n"
                               << std::flush;
            },
            [&] { progress(ss, rate, doneCount++, total); });
    }
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (ss.opt.json)
        ss.con.out << jsonText(QJsonDocument(found));
    if (found.isEmpty())
        ss.con.err << "vt36ctl: no module answered on " << ss.opt.port << "\n";
    ss.printStats();
    return found.isEmpty() ? kExitNoAnswer : kExitDone;
}

} // namespace vt36::cli
