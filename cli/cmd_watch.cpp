// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/mqtt_watch.h"
#include "cli/safefile.h"
#include "cli/session.h"
#include "serial/pcomm.h"
#include "serial/portnames.h"

#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace vt36::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A watch outlives its line: a serial server restarted, another client that took the line, an
// adapter pulled and put back. The lost line is said once, then opened again at each sample
// until it is back, which is said once too.
class Reconnect {
public:
    explicit Reconnect(Session& ss) : m_ss(ss) {}
    // A line not there at the start (an adapter late at boot) is lost from the first sample.
    void lostAtStart(const std::string& time, const std::string& why) {
        m_ss.con.err << "vt36ctl: " << time << " " << why << ": opening it again at each sample\n";
        m_lost = true;
    }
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

// Polling groups (--every KEY[,KEY...]=S): keys read at their own interval, the rest at every
// sample. Due or not is decided once a sample, for every module of the line alike.
class PollGroups {
public:
    // The groups of the options, every key checked; their keys go into keys where missing.
    PollGroups(const Options& opt, std::vector<const Setting*>& keys) {
        std::set<std::string> grouped;
        for (const std::string& text : opt.every) {
            const auto eq = text.rfind('=');
            const std::string list = text.substr(0, eq), every = text.substr(eq + 1);
            double seconds = 0;
            const auto [ptr, ec] = std::from_chars(every.data(), every.data() + every.size(), seconds);
            if (ec != std::errc() || ptr != every.data() + every.size() || !(seconds >= 0.05) ||
                seconds > 86400)
                fail(kExitUsage, "--every " + text + ": the interval must be 0.05..86400 seconds");
            Group g;
            g.every = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            std::vector<std::string> names;
            for (std::size_t from = 0; from <= list.size();) {
                const auto comma = std::min(list.find(',', from), list.size());
                names.push_back(list.substr(from, comma - from));
                from = comma + 1;
            }
            for (const Setting* k : readableSettings(names)) {
                if (!grouped.insert(k->key).second)
                    fail(kExitUsage, std::string("--every: ") + k->key + " is in two polling groups");
                g.keys.insert(k->key);
                if (std::find(keys.begin(), keys.end(), k) == keys.end())
                    keys.push_back(k);
            }
            m_groups.push_back(std::move(g));
        }
    }
    // At the start of a sample: which groups are due now.
    void startSample(Clock::time_point now) {
        for (Group& g : m_groups) {
            g.due = now >= g.next;
            if (g.due)
                g.next = g.next == Clock::time_point() || g.next + g.every <= now ? now + g.every
                                                                                  : g.next + g.every;
        }
    }
    bool due(const Setting* s) const {
        for (const Group& g : m_groups)
            if (g.keys.count(s->key))
                return g.due;
        return true;
    }
    std::vector<const Setting*> dueOf(const std::vector<const Setting*>& list) const {
        std::vector<const Setting*> out;
        for (const Setting* s : list)
            if (due(s))
                out.push_back(s);
        return out;
    }

private:
    struct Group {
        std::set<std::string> keys;
        Clock::duration every{};
        Clock::time_point next{};
        bool due = false;
    };
    std::vector<Group> m_groups;
};

} // namespace

int cmdWatch(Session& ss) {
    std::vector<const Setting*> keys = readableSettings(
        ss.opt.args.empty() ? std::vector<std::string>{"temperature", "humidity"} : ss.opt.args);
    PollGroups groups(ss.opt, keys);
    if (ss.opt.append && !ss.opt.csv)
        fail(kExitUsage, "--append goes with --csv FILE");
    // The broker's sample holds temperature and humidity whatever the keys; hardware_id when the
    // module comes. Over several ports each port's process publishes its line and modules.
    // Every port named must be one this run can open by name, before any line starts.
    for (const std::string& port : ss.opt.ports)
        if (!PortNames::portForName(QString::fromStdString(port)))
            fail(kExitUsage, "--port: '" + port + "' names no port (COM1 ... COM" +
                                 std::to_string(PortNames::kLastPort) + " or a device path)");
    auto mqtt = WatchBroker::fromOptions(ss.opt, ss.opt.ports.size() > 1 ? std::string() : ss.opt.port);
    std::vector<const Setting*> readKeys = keys;
    std::set<std::string> seen;
    for (const Setting* s : keys)
        seen.insert(s->key);
    if (mqtt)
        mqtt->addKeys(readKeys, seen);
    // Each line's process publishes its line and modules, with its own will; this one only hands
    // the password over.
    auto perPort = [&](auto serve) {
        if (mqtt)
            mqtt->handOver();
        return serve();
    };
    // A line whose process was killed is said at once and served again; its will has told the
    // broker meanwhile.
    auto lineLost = [&](const std::string& port) {
        ss.con.err << "vt36ctl: " << isoNow() << " " << port
                   << ": the process reading it ended abnormally; starting it again\n"
                   << std::flush;
    };
    const bool many = manyModules(ss.opt);
    const bool csvOut = ss.opt.csv && *ss.opt.csv == "-"; // the rows on standard output
    // The header names the module's columns and carries the units: "temperature (°C)".
    std::string header = many ? "time,port,address" : "time";
    for (auto* s : keys)
        header += std::string(",") + s->key + (s->unit && *s->unit ? std::string(" (") + s->unit + ")" : "");
    // The log is checked first, but made only once the port is open: a port that fails leaves an
    // old log as it was. Each row goes out whole; the file replaces the old one when watch ends.
    SafeFile csv;
    if (ss.opt.csv && !csvOut)
        if (const Target t = checkTarget(*ss.opt.csv); !t.ok())
            fail(kExitUsage, t.error);
    auto csvFailed = [&] {
        ss.printStats();
        fail(kExitFailed, csv.commit() + "; watch stopped");
    };
    auto openCsv = [&] {
        if (!ss.opt.csv || csvOut)
            return;
        const QFileInfo info(QString::fromStdString(*ss.opt.csv));
        const bool fresh = !ss.opt.append || !info.exists() || info.size() == 0;
        if (std::string e = csv.open(*ss.opt.csv, true, ss.opt.append); !e.empty())
            fail(kExitFailed, e);
        if (fresh && !csv.write(header + "\n"))
            csvFailed();
    };
    if (ss.opt.ports.size() > 1) {
        // Every port's process sends its rows here (--csv -), and this one file gets them all.
        if (csvOut) {
            ss.con.out << header << "\n" << std::flush;
            return perPort([&] { return runPerPort(ss, std::nullopt, {}, lineLost, true); });
        }
        if (!ss.opt.csv)
            return perPort([&] { return runPerPort(ss, std::nullopt, {}, lineLost, true); });
        openCsv();
        std::vector<std::string> args;
        for (std::size_t i = 0; i < ss.opt.rawArgs.size(); ++i) {
            const std::string& a = ss.opt.rawArgs[i];
            if (a == "--append")
                continue;
            if (a == "--csv") {
                ++i;
                continue;
            }
            if (a.rfind("--csv=", 0) == 0)
                continue;
            args.push_back(a);
        }
        args.insert(args.end(), {"--csv", "-"});
        const int status = perPort([&] {
            return runPerPort(
                ss, args,
                [&](const std::string& row) {
                    if (!csv.write(row))
                        csvFailed();
                },
                lineLost, true);
        });
        if (std::string e = csv.commit(); !e.empty())
            fail(kExitFailed, e);
        return status;
    }
    if (csvOut && !ss.opt.portProcess)
        ss.con.out << header << "\n" << std::flush;
    Reconnect reconnect(ss);
    try {
        ss.openPort();
    } catch (const Failure& f) {
        // A watch that runs for ever (a service's) waits for its line; one of --count N ends.
        if (f.status != kExitNoPort || ss.opt.count)
            throw;
        reconnect.lostAtStart(isoNow(), f.message);
    }
    if (mqtt)
        mqtt->start(ss.con.err);
    openCsv();
    // The modules of this line, one after another at each sample.
    std::vector<std::unique_ptr<Options>> options;
    std::vector<std::unique_ptr<Session>> modules;
    std::vector<Session*> sessions{&ss};
    if (many) {
        sessions.clear();
        for (int a : moduleAddresses(ss.opt)) {
            options.push_back(std::make_unique<Options>(ss.opt));
            options.back()->address = a;
            modules.push_back(std::make_unique<Session>(*options.back(), ss.con, ss.rtu));
            sessions.push_back(modules.back().get());
        }
    }
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ss.opt.intervalS));
    auto next = Clock::now();
    long samples = 0;
    bool anyGood = false;
    struct Said {
        bool silent = false;
        std::map<std::string, std::string> errors;
    };
    std::map<const Session*, Said> saidOf;
    bool behindSaid = false;
    while (!stopRequested() && (!ss.opt.count || samples < *ss.opt.count)) {
        // A lost line is said once and opened again here, for all its modules at once.
        const bool up = reconnect.lineUp(isoNow());
        const auto sampleStart = Clock::now();
        groups.startSample(sampleStart);
        const std::vector<const Setting*> dueRead = groups.dueOf(readKeys);
        for (Session* m : dueRead.empty() ? std::vector<Session*>{} : sessions) {
            if (stopRequested())
                break;
            const std::string time = isoNow();
            std::vector<const Setting*> asked = dueRead;
            if (mqtt && up)
                for (const Setting* s : mqtt->extraFor(m->opt.port, m->address, seen))
                    asked.push_back(s);
            auto values = up ? m->read(asked) : decltype(m->read(asked)){};
            // A read cut short by the stop is no sample: the module did answer.
            if (stopRequested())
                break;
            for (auto* s : dueRead)
                if (!up)
                    values[s->key].error.clear(); // said once, not for every value of every sample
            if (mqtt)
                mqtt->publish(m->opt.port, m->address, dueRead, values, time);
            std::string line = time + (many ? " " + m->tag() : std::string(" ")), row = time;
            if (many)
                row += "," + csvCell(m->opt.port) + "," + std::to_string(m->address);
            line.pop_back();
            QJsonObject json;
            json["time"] = QString::fromStdString(time);
            if (many) {
                json["port"] = QString::fromStdString(m->opt.port);
                json["address"] = m->address;
            }
            // A module that falls silent is said once, and once when it answers again; a value it
            // does not give, once until it gives it (not at every sample of a day).
            Said& said = saidOf[m];
            bool silent = up;
            for (auto* s : dueRead)
                silent = silent && values[s->key].lost;
            if (silent && !said.silent)
                ss.con.err << m->who() << time << " no answer (" << values[dueRead.front()->key].error
                           << "); said again when it answers\n";
            else if (!silent && said.silent)
                ss.con.err << m->who() << time << " answers again\n";
            said.silent = silent;
            for (auto* s : keys) {
                if (!groups.due(s)) {
                    row += ","; // its group's interval has not come round
                    continue;
                }
                const auto& v = values.at(s->key);
                const std::string word = v.word.value_or("");
                if (!v.word && !v.error.empty()) {
                    if (!silent && said.errors[s->key] != v.error)
                        ss.con.err << m->who() << time << " " << s->key << ": " << v.error << "\n";
                    said.errors[s->key] = v.error;
                } else {
                    said.errors.erase(s->key);
                    anyGood = true;
                }
                line += std::string(" ") + s->key + "=" + (v.word ? word : "?");
                row += "," + csvCell(word);
                if (v.word)
                    json[s->key] = jsonValue(*s, word);
            }
            if (csvOut)
                ss.con.out << row << "\n" << std::flush;
            else if (ss.opt.json)
                ss.con.out << QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString() << "\n"
                           << std::flush;
            else
                ss.con.out << line << "\n" << std::flush;
            if (csv.isOpen() && !csv.write(row + "\n"))
                csvFailed();
        }
        // A line with more modules than its interval takes: said once, with what a sample needs.
        if (const auto took = Clock::now() - sampleStart;
            took > interval && !behindSaid && !stopRequested()) {
            behindSaid = true;
            char needs[32];
            std::snprintf(needs, sizeof needs, "%.2f", std::chrono::duration<double>(took).count());
            ss.con.err << "vt36ctl: " << isoNow() << " " << ss.opt.port << ": a sample of its "
                       << sessions.size() << (sessions.size() == 1 ? " module" : " modules") << " takes "
                       << needs << " s, more than the " << ss.opt.intervalS
                       << " s interval: samples come as fast as the line goes\n";
        }
        ++samples;
        if (ss.opt.count && samples >= *ss.opt.count)
            break;
        next += interval;
        if (next < Clock::now())
            next = Clock::now(); // fell behind: no burst to catch up
        while (!stopRequested() && Clock::now() < next) {
            if (mqtt)
                mqtt->sayNotices(ss.con.err);
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
        }
    }
    // --count N promises N samples to the broker: one it did not take fails the run.
    bool allTaken = true;
    if (mqtt) {
        const std::uint64_t lost = mqtt->close(&ss.con.err, ss.opt.count.has_value());
        if (ss.opt.count && lost > 0) {
            ss.con.err << "vt36ctl: " << lost << " samples did not reach the MQTT broker at " << mqtt->where()
                       << "\n";
            allTaken = false;
        }
    }
    if (csv.isOpen())
        if (std::string e = csv.commit(); !e.empty())
            fail(kExitFailed, e);
    ss.printStats();
    if (!allTaken)
        return kExitNoPort;
    return anyGood ? kExitDone : kExitNoAnswer;
}

} // namespace vt36::cli
