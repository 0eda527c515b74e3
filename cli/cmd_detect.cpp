// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"
#include "modbus/module1.h"
#include "serial/portnames.h"

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>

#include <set>

namespace vt36::cli {

namespace {

// The ports the window's search covers, and every COM<n> of the port folder beyond them.
std::vector<int> detectPorts() {
    std::set<int> ports;
    for (int n = 1; n <= 16; ++n)
        ports.insert(n);
    const QString dir = PortNames::portDirectory(PortNames::currentEnvironment());
    if (!dir.isEmpty()) {
        static const QRegularExpression com(QStringLiteral("^COM([0-9]{1,3})$"));
        for (const QString& name :
             QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const auto m = com.match(name);
            const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (n >= PortNames::kFirstPort && n <= PortNames::kLastPort)
                ports.insert(n);
        }
    }
    return {ports.begin(), ports.end()};
}

} // namespace

int cmdDetect(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'detect' takes no arguments");
    // The window's probe: a read of five registers from 0 at address 0.
    const Bytes probe{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18};
    const std::vector<int>& rates = searchRates();
    for (int port : detectPorts()) {
        if (stopRequested())
            break;
        const std::string name = "COM" + std::to_string(port);
        RtuClient rtu;
        if (rtu.open(name, LineSettings{rates.front(), 1, Parity::None}) != RtuClient::OpenResult::Ok)
            continue;
        for (int rate : rates) {
            if (stopRequested())
                break;
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << name << " " << rate << " bit/s      " << std::flush;
            const LineSettings line{rate, 1, Parity::None};
            if (!rtu.apply(line))
                continue;
            const int wait = ss.opt.timeoutMs > 0 ? ss.opt.timeoutMs : defaultTimeoutMs(line, probe.size());
            const auto got = rtu.probe(probe, wait);
            if (!got)
                break; // the port failed: on to the next
            if (got->empty())
                continue;
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
            const Bytes& f = *got;
            // The answer counts whatever it is; whether it is a module's reply is told apart.
            const bool valid = f.size() == 15 && f[1] == 0x03 && f[2] == 10 &&
                               Module1::CheckCRC(f, static_cast<int>(f.size()));
            const std::string what =
                valid ? "a module at address " + std::to_string(f[0]) : "an answer that is no valid reply";
            if (ss.opt.json) {
                QJsonObject o;
                o["port"] = QString::fromStdString(name);
                o["device"] = PortNames::deviceForPort(port);
                o["rate"] = rate;
                o["valid"] = valid;
                if (valid)
                    o["address"] = f[0];
                o["reply"] = QString::fromStdString(Module1::GetHEXString(f));
                ss.con.out << jsonText(QJsonDocument(o));
            } else {
                ss.con.out << name << " " << rate << ": " << what << " (" << Module1::GetHEXString(f)
                           << ")\n";
            }
            return kExitDone;
        }
    }
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
    ss.con.err << "vt36ctl: no module answered on COM1-COM16 or the port folder\n";
    return kExitNoAnswer;
}

} // namespace vt36::cli
