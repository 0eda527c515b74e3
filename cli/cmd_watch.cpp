#include "cli/command.h"
#include "cli/mqtt_watch.h"
#include "cli/safefile.h"
#include "cli/session.h"

#include <QJsonObject>

#include <chrono>
#include <memory>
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
    // The broker's sample holds temperature and humidity whatever the keys; hardware_id when the
    // module comes.
    auto mqtt = WatchBroker::fromOptions(ss.opt);
    std::vector<const Setting*> readKeys = keys;
    if (mqtt)
        mqtt->addKeys(readKeys, seen);
    // The log is checked first, but made only once the port is open: a port that fails leaves an
    // old log as it was. Each row goes out whole; the file replaces the old one when watch ends.
    SafeFile csv;
    if (ss.opt.csv)
        if (const Target t = checkTarget(*ss.opt.csv); !t.ok())
            fail(kExitUsage, t.error);
    ss.openPort();
    if (mqtt)
        mqtt->start(ss.con.err);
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
    while (!stopRequested() && (!ss.opt.count || samples < *ss.opt.count)) {
        const std::string time = isoNow();
        std::vector<const Setting*> asked = readKeys;
        if (mqtt)
            for (const Setting* s : mqtt->extraFor(ss.opt.port, ss.address, seen))
                asked.push_back(s);
        const auto values = ss.read(asked);
        if (mqtt)
            mqtt->publish(ss.opt.port, ss.address, readKeys, values, time);
        std::string line = time, row = time;
        QJsonObject json;
        json["time"] = QString::fromStdString(time);
        for (auto* s : keys) {
            const auto& v = values.at(s->key);
            const std::string word = v.word.value_or("");
            if (!v.word)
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
        while (!stopRequested() && Clock::now() < next) {
            if (mqtt)
                mqtt->sayNotices(ss.con.err);
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
        }
    }
    if (mqtt)
        mqtt->close(ss.con.err);
    if (csv.isOpen())
        if (std::string e = csv.commit(); !e.empty())
            fail(kExitFailed, e);
    ss.printStats();
    return anyGood ? kExitDone : kExitNoAnswer;
}

} // namespace vt36::cli
