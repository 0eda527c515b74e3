#include "cli/command.h"
#include "cli/session.h"

#include <QJsonArray>
#include <QJsonObject>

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

int cmdScan(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'scan' takes no arguments");
    const Setting& id = settingOrFail("hardware_id");
    std::vector<int> rates = ss.opt.rates.empty() ? std::vector<int>{ss.opt.line.baud} : ss.opt.rates;
    ss.openPort(0);
    const int total = static_cast<int>(rates.size()) * (ss.opt.lastAddress - ss.opt.firstAddress + 1);
    int doneCount = 0;
    QJsonArray found;
    for (int rate : rates) {
        LineSettings line = ss.rtu.line();
        line.baud = rate;
        if (!ss.rtu.apply(line))
            fail(kExitNoPort, "cannot set " + ss.opt.port + " to " + describe(line));
        for (int a = ss.opt.firstAddress; a <= ss.opt.lastAddress && !stopRequested(); ++a) {
            progress(ss, rate, doneCount++, total);
            const Reply r = ss.rtu.readRegisters(static_cast<std::uint8_t>(a), id.reg, id.count);
            if (r.status == Reply::Status::PortFailed)
                fail(kExitFailed, r.message());
            if (r.status == Reply::Status::NoAnswer)
                continue;
            std::string idWord = r.ok() ? formatValue(id, r.words).value_or("?") : "?";
            if (ss.con.errIsTerminal)
                ss.con.err << "\r" << std::string(50, ' ') << "\r";
            QJsonObject o;
            o["rate"] = rate;
            o["address"] = a;
            if (r.ok())
                o["hardware_id"] = QString::fromStdString(idWord);
            else
                o["answer"] = QString::fromStdString(r.message());
            found.append(o);
            if (!ss.opt.json)
                ss.con.out << rate << " " << a << " "
                           << (r.ok() ? "hardware_id=" + idWord : "answered: " + r.message()) << "\n"
                           << std::flush;
        }
    }
    if (ss.con.errIsTerminal)
        ss.con.err << "\r" << std::string(50, ' ') << "\r" << std::flush;
    if (ss.opt.json)
        ss.con.out << jsonText(QJsonDocument(found));
    if (found.isEmpty())
        ss.con.err << "vt36ctl: no module answered on " << ss.opt.port << "\n";
    ss.printStats();
    return found.isEmpty() ? kExitFailed : kExitDone;
}

} // namespace vt36::cli
