// SPDX-License-Identifier: GPL-3.0-or-later
// detect: the port search. Every port that opens is searched at every rate, at the scan's timing,
// the ports at the same time (a process each); the whole picture is printed at the end, in order.
#include "cli/command.h"
#include "cli/session.h"
#include "cli/stop.h"
#include "modbus/module1.h"
#include "serial/portnames.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <set>

namespace vt36::cli {

namespace {

// A port's process tells the run what it found, one object a line starting with this.
constexpr char kFoundMark = '\x1e';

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

int portNumber(const QString& name) {
    return name.startsWith(QLatin1String("COM")) ? name.mid(3).toInt() : 0;
}

// Where a finding goes in the picture: by port, then rate in the search's order, the probe's
// answer before the modules it led to, then by address.
auto orderOf(const QJsonObject& o) {
    const auto& rates = searchRates();
    const auto rate = std::find(rates.begin(), rates.end(), o.value("rate").toInt()) - rates.begin();
    return std::make_tuple(portNumber(o.value("port").toString()), rate, o.contains("reply") ? 0 : 1,
                           o.value("address").toInt());
}

// One port at every rate: the window's probe (address 0, then 1) at the scan's timing, and where
// anything answers, a scan of the addresses. found() for every answer.
void searchPort(Session& ss, const std::string& name, int port,
                const std::function<void(const QJsonObject&)>& found) {
    const std::vector<Bytes> probes{{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18},
                                    rtu::readRequest(1, 0x0000, 5)};
    const auto own = ss.opt.portAddresses.find(name);
    const std::vector<int> addresses = own != ss.opt.portAddresses.end() ? own->second
                                       : ss.opt.addresses.empty()        ? allStations()
                                                                         : ss.opt.addresses;
    const int tries = 1 + ss.opt.retries.value_or(0);
    const std::vector<int>& rates = ss.opt.rates.empty() ? searchRates() : ss.opt.rates;
    RtuClient rtu;
    if (rtu.open(name, LineSettings{rates.front(), 1, Parity::None}) != RtuClient::OpenResult::Ok)
        return;
    rtu.setRetries(tries - 1);
    const auto heard = [&](int rate) {
        QJsonObject o;
        o["port"] = QString::fromStdString(name);
        o["device"] = PortNames::deviceForPort(port);
        o["rate"] = rate;
        return o;
    };
    for (int rate : rates) {
        if (stopRequested())
            return;
        const LineSettings line{rate, 1, Parity::None};
        if (!rtu.apply(line))
            continue;
        const auto window =
            scanWindow(line, 8) + std::chrono::milliseconds(rtu.isServer() ? kNetworkMarginMs : 0);
        const int wait =
            ss.opt.timeoutMs > 0 ? ss.opt.timeoutMs : static_cast<int>((window.count() + 999) / 1000);
        std::optional<Bytes> got;
        for (const Bytes& probe : probes) {
            for (int t = 0; t < tries && !stopRequested(); ++t) {
                got = rtu.probe(probe, wait);
                if (!got || !got->empty())
                    break;
            }
            if (!got || !got->empty() || ss.opt.first)
                break; // --first: the window's probe alone
        }
        if (!got)
            return; // the port failed
        if (got->empty())
            continue;
        const Bytes& f = *got;
        // The answer counts whatever it is; whether it is a module's reply is told apart.
        const bool valid =
            f.size() == 15 && f[1] == 0x03 && f[2] == 10 && Module1::CheckCRC(f, static_cast<int>(f.size()));
        QJsonObject o = heard(rate);
        o["valid"] = valid;
        if (valid)
            o["address"] = f[0];
        o["reply"] = QString::fromStdString(Module1::GetHEXString(f));
        found(o);
        if (ss.opt.first)
            return;
        const Setting& id = *findSetting("hardware_id");
        scanAddresses(rtu, addresses, ss.opt.timeoutMs,
                      [&](int a, const std::string& idWord, const std::string& answer) {
                          QJsonObject m = heard(rate);
                          m["address"] = a;
                          if (answer.empty())
                              m["hardware_id"] = jsonValue(id, idWord);
                          else
                              m["answer"] = QString::fromStdString(answer);
                          found(m);
                      });
    }
}

std::string lineOf(const QJsonObject& o) {
    const std::string head =
        o.value("port").toString().toStdString() + " " + std::to_string(o.value("rate").toInt());
    if (o.contains("reply"))
        return head + ": " +
               (o.value("valid").toBool()
                    ? "a module at address " + std::to_string(o.value("address").toInt())
                    : std::string("an answer that is no valid reply")) +
               " (" + o.value("reply").toString().toStdString() + ")\n";
    const QJsonValue id = o.value("hardware_id");
    return head + " " + std::to_string(o.value("address").toInt()) + " " +
           (o.contains("hardware_id")
                ? "hardware_id=" +
                      (id.isDouble() ? QString::number(id.toDouble(), 'g', 15) : id.toString()).toStdString()
                : "answered: " + o.value("answer").toString().toStdString()) +
           "\n";
}

} // namespace

int cmdDetect(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'detect' takes no arguments");
    // A port's process: its port, every finding told to the run as it comes.
    if (ss.opt.portProcess) {
        const auto n = PortNames::portForName(QString::fromStdString(ss.opt.port));
        searchPort(ss, ss.opt.port, n.value_or(0), [&](const QJsonObject& o) {
            ss.con.out << kFoundMark << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << "\n"
                       << std::flush;
        });
        return kExitDone;
    }
    // The ports that open, searched at the same time where the program can serve each.
    std::vector<int> open;
    std::vector<std::string> names;
    for (int port : ss.opt.ports.empty() ? detectPorts() : std::vector<int>{}) {
        RtuClient probe;
        if (probe.open("COM" + std::to_string(port), LineSettings{9600, 1, Parity::None}) ==
            RtuClient::OpenResult::Ok) {
            open.push_back(port);
            names.push_back("COM" + std::to_string(port));
        }
    }
    if (!ss.opt.ports.empty())
        for (const std::string& p : ss.opt.ports) {
            names.push_back(p);
            open.push_back(PortNames::portForName(QString::fromStdString(p)).value_or(0));
        }
    std::vector<QJsonObject> all;
    if (ss.con.errIsTerminal)
        ss.con.err << "vt36ctl: searching " << names.size() << (names.size() == 1 ? " port" : " ports")
                   << " at every rate\n"
                   << std::flush;
    bool parallel = names.size() > 1 && !ss.opt.first;
    if (parallel) {
        Options o = ss.opt;
        o.ports = names;
        o.port = names.front();
        Session every(o, ss.con);
        try {
            runPerPort(every, std::nullopt, [&](const std::string& text) {
                std::size_t from = 0;
                for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
                    if (text[from] == kFoundMark)
                        all.push_back(QJsonDocument::fromJson(
                                          QByteArray::fromStdString(text.substr(from + 1, nl - from - 1)))
                                          .object());
            });
        } catch (const Failure&) {
            parallel = false; // no program to serve each port: one after another here
        }
    }
    if (!parallel) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (stopRequested() || (ss.opt.first && !all.empty()))
                break;
            searchPort(ss, names[i], open[i], [&](const QJsonObject& o) { all.push_back(o); });
        }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const QJsonObject& a, const QJsonObject& b) { return orderOf(a) < orderOf(b); });
    if (ss.opt.json) {
        QJsonArray array;
        for (const QJsonObject& o : all)
            array.append(o);
        if (!all.empty())
            ss.con.out << jsonText(QJsonDocument(array));
    } else {
        for (const QJsonObject& o : all)
            ss.con.out << lineOf(o);
    }
    ss.con.out << std::flush;
    // The picture per port, on standard error: what answered where.
    for (const std::string& name : names) {
        std::map<int, int> modules; // rate -> count
        bool heard = false;
        for (const QJsonObject& o : all)
            if (o.value("port").toString().toStdString() == name) {
                heard = true;
                if (!o.contains("reply"))
                    ++modules[o.value("rate").toInt()];
            }
        if (!heard)
            continue;
        std::string text;
        for (const auto& [rate, count] : modules)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + " at " + std::to_string(rate);
        ss.con.err << "vt36ctl: " << name << ": "
                   << (text.empty() ? "an answer, no module found by a scan" : text) << "\n";
    }
    if (!all.empty())
        return kExitDone;
    ss.con.err << "vt36ctl: no module answered on "
               << (ss.opt.ports.empty() ? std::string("COM1-COM16 or the port folder") : joined(ss.opt.ports))
               << "\n";
    return kExitNoAnswer;
}

} // namespace vt36::cli
