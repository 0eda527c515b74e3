// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/safefile.h"
#include "cli/session.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"

#include <QJsonObject>

#include <chrono>
#include <set>
#include <thread>

namespace vt36::cli {

namespace {

using Clock = std::chrono::steady_clock;

std::string csvCell(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// A watch outlives its line: a serial server restarted, another client that took the line, an
// adapter pulled and put back. The lost line is said once, then opened again at each sample
// until it is back, which is said once too.
class Reconnect {
public:
    explicit Reconnect(Session& ss) : m_ss(ss) {}
    // False while the line is lost and has not come back.
    bool lineUp(const std::string& time) {
        const auto number = PortNames::portForName(QString::fromStdString(m_ss.opt.port));
        if (!m_lost) {
            if (!number || PComm::sio_waitread(*number, 0) != PComm::kDeviceGone)
                return true;
            const Net::Failure why = PComm::netFailure(*number);
            m_ss.con.err << "vt36ctl: " << time << " lost " << m_ss.opt.port << " ("
                         << (why ? Net::describe(why) : std::string("the device went away"))
                         << "): opening it again at each sample\n";
            m_lost = true;
        }
        m_ss.rtu.close();
        if (m_ss.rtu.open(m_ss.opt.port, m_ss.opt.line) != RtuClient::OpenResult::Ok)
            return false;
        m_ss.con.err << "vt36ctl: " << time << " " << m_ss.opt.port << " is back\n";
        m_lost = false;
        return true;
    }

private:
    Session& m_ss;
    bool m_lost = false;
};

} // namespace

int cmdWatch(Session& ss) {
    std::vector<const Setting*> keys;
    std::set<std::string> seen;
    for (const auto& k :
         ss.opt.args.empty() ? std::vector<std::string>{"temperature", "humidity"} : ss.opt.args) {
        const Setting& s = settingOrFail(k);
        if (!s.readable())
            fail(kExitUsage,
                 k + " cannot be read: it is " + ((s.flags & kAction) ? "an action" : "write-only"));
        if (seen.insert(k).second)
            keys.push_back(&s);
    }
    // The log is checked first, but made only once the port is open: a port that fails leaves an
    // old log as it was. Each row goes out whole; the file replaces the old one when watch ends.
    SafeFile csv;
    if (ss.opt.csv)
        if (const Target t = checkTarget(*ss.opt.csv); !t.ok())
            fail(kExitUsage, t.error);
    ss.openPort();
    auto csvFailed = [&] {
        ss.printStats();
        fail(kExitFailed, csv.commit() + "; watch stopped");
    };
    if (ss.opt.csv) {
        if (std::string e = csv.open(*ss.opt.csv, true); !e.empty())
            fail(kExitFailed, e);
        std::string header = "time";
        for (auto* s : keys)
            header += std::string(",") + s->key;
        if (!csv.write(header + "\n"))
            csvFailed();
    }
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ss.opt.intervalS));
    auto next = Clock::now();
    long samples = 0;
    bool anyGood = false;
    Reconnect reconnect(ss);
    while (!stopRequested() && (!ss.opt.count || samples < *ss.opt.count)) {
        const std::string time = isoNow();
        const bool up = reconnect.lineUp(time);
        std::map<std::string, Session::Value> values;
        if (up)
            values = ss.read(keys);
        for (auto* s : keys)
            if (!up)
                values[s->key].error.clear(); // said once, not for every value of every sample
        std::string line = time, row = time;
        QJsonObject json;
        json["time"] = QString::fromStdString(time);
        for (auto* s : keys) {
            const auto& v = values.at(s->key);
            const std::string word = v.word.value_or("");
            if (!v.word && !v.error.empty())
                ss.con.err << "vt36ctl: " << time << " " << s->key << ": " << v.error << "\n";
            else
                anyGood = true;
            line += std::string(" ") + s->key + "=" + (v.word ? word : "?");
            row += "," + csvCell(word);
            if (v.word)
                json[s->key] = QString::fromStdString(word);
        }
        if (ss.opt.json)
            ss.con.out << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString() << "\n"
                       << std::flush;
        else
            ss.con.out << line << "\n" << std::flush;
        if (csv.isOpen() && !csv.write(row + "\n"))
            csvFailed();
        ++samples;
        if (ss.opt.count && samples >= *ss.opt.count)
            break;
        next += interval;
        if (next < Clock::now())
            next = Clock::now(); // fell behind: no burst to catch up
        while (!stopRequested() && Clock::now() < next)
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
    }
    if (csv.isOpen())
        if (std::string e = csv.commit(); !e.empty())
            fail(kExitFailed, e);
    ss.printStats();
    return anyGood ? kExitDone : kExitNoAnswer;
}

} // namespace vt36::cli
