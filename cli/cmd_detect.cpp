// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"
#include "modbus/module1.h"
#include "serial/portnames.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <optional>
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
    // The window's probe: a read of five registers from 0 at address 0; then address 1, where a
    // module is after a reset (on a line of several, none answers 0, or their answers collide).
    const std::vector<Bytes> probes{{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18},
                                    rtu::readRequest(1, 0x0000, 5)};
    const std::vector<int>& rates = searchRates();
    const std::vector<int> addresses = ss.opt.addresses.empty() ? allStations() : ss.opt.addresses;
    QJsonArray all;
    bool anything = false;
    for (int port : detectPorts()) {
        if (stopRequested())
            break;
        const std::string name = "COM" + std::to_string(port);
        RtuClient rtu;
        if (rtu.open(name, LineSettings{rates.front(), 1, Parity::None}) != RtuClient::OpenResult::Ok)
            continue;
        bool foundHere = false;
        for (int rate : rates) {
            if (foundHere || stopRequested())
                break;
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << name << " " << rate << " bit/s      " << std::flush;
            const LineSettings line{rate, 1, Parity::None};
            if (!rtu.apply(line))
                continue;
            std::optional<Bytes> got;
            for (const Bytes& probe : probes) {
                const int wait =
                    ss.opt.timeoutMs > 0 ? ss.opt.timeoutMs : defaultTimeoutMs(line, probe.size());
                got = rtu.probe(probe, wait);
                if (!got || !got->empty() || ss.opt.first)
                    break; // --first: the window's probe alone
            }
            if (!got)
                break; // the port failed: on to the next
            if (got->empty())
                continue;
            foundHere = anything = true;
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
            const Bytes& f = *got;
            // The answer counts whatever it is; whether it is a module's reply is told apart.
            const bool valid = f.size() == 15 && f[1] == 0x03 && f[2] == 10 &&
                               Module1::CheckCRC(f, static_cast<int>(f.size()));
            const std::string what =
                valid ? "a module at address " + std::to_string(f[0]) : "an answer that is no valid reply";
            // Where an answer came from, the start of each JSON object.
            const auto heard = [&] {
                QJsonObject o;
                o["port"] = QString::fromStdString(name);
                o["device"] = PortNames::deviceForPort(port);
                o["rate"] = rate;
                return o;
            };
            if (ss.opt.json) {
                QJsonObject o = heard();
                o["valid"] = valid;
                if (valid)
                    o["address"] = f[0];
                o["reply"] = QString::fromStdString(Module1::GetHEXString(f));
                all.append(o);
            } else {
                ss.con.out << name << " " << rate << ": " << what << " (" << Module1::GetHEXString(f) << ")\n"
                           << std::flush;
            }
            if (ss.opt.first)
                break;
            // Every module of this line, at the rate it answered.
            const Setting& id = *findSetting("hardware_id");
            scanAddresses(rtu, addresses, ss.opt.timeoutMs,
                          [&](int a, const std::string& idWord, const std::string& answer) {
                              if (ss.opt.json) {
                                  QJsonObject m = heard();
                                  m["address"] = a;
                                  if (answer.empty())
                                      m["hardware_id"] = jsonValue(id, idWord);
                                  else
                                      m["answer"] = QString::fromStdString(answer);
                                  all.append(m);
                              } else {
                                  ss.con.out
                                      << name << " " << rate << " " << a << " "
                                      << (answer.empty() ? "hardware_id=" + idWord : "answered: " + answer)
                                      << "\n"
                                      << std::flush;
                              }
                          });
        }
        if (anything && ss.opt.first)
            break;
    }
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
    if (ss.opt.json && anything)
        ss.con.out << jsonText(QJsonDocument(all));
    if (anything)
        return kExitDone;
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(40, ' ') << "\r" << std::flush;
    ss.con.err << "vt36ctl: no module answered on COM1-COM16 or the port folder\n";
    return kExitNoAnswer;
}

} // namespace vt36::cli
