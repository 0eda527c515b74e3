#include "cli/command.h"
#include "cli/session.h"

#include <QFileInfo>
#include <QJsonObject>

#include <chrono>
#include <fstream>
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
    if (ss.opt.append && !ss.opt.csv)
        fail(kExitUsage, "--append goes with --csv FILE");
    const bool many = manyModules(ss.opt);
    const bool csvOut = ss.opt.csv && *ss.opt.csv == "-"; // the rows on standard output
    // The header names the module's columns and carries the units: "temperature (°C)".
    std::string header = many ? "time,port,address" : "time";
    for (auto* s : keys)
        header += std::string(",") + s->key + (s->unit && *s->unit ? std::string(" (") + s->unit + ")" : "");
    std::ofstream csv;
    if (ss.opt.csv && !csvOut) {
        // The ports' processes add rows to the file their parent started.
        const bool add = ss.opt.append || ss.opt.portProcess;
        const QFileInfo info(QString::fromStdString(*ss.opt.csv));
        const bool fresh = !add || !info.exists() || info.size() == 0;
        csv.open(*ss.opt.csv, add ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc);
        if (!csv)
            fail(kExitUsage, "cannot write " + *ss.opt.csv);
        if (fresh && !ss.opt.portProcess)
            csv << header << "\n" << std::flush;
    }
    if (ss.opt.ports.size() > 1) {
        csv.close();
        if (csvOut)
            ss.con.out << header << "\n" << std::flush;
        return runPerPort(ss);
    }
    if (csvOut && !ss.opt.portProcess)
        ss.con.out << header << "\n" << std::flush;
    ss.openPort();
    // The modules of this line, one after another at each sample.
    std::vector<std::unique_ptr<Options>> options;
    std::vector<std::unique_ptr<Session>> modules;
    std::vector<Session*> sessions{&ss};
    if (many) {
        sessions.clear();
        for (int a : ss.opt.addresses.empty() ? std::vector<int>{ss.opt.address} : ss.opt.addresses) {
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
    while (!stopRequested() && (!ss.opt.count || samples < *ss.opt.count)) {
        for (Session* m : sessions) {
            const std::string time = isoNow();
            const auto values = m->read(keys);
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
            for (auto* s : keys) {
                const auto& v = values.at(s->key);
                const std::string word = v.word.value_or("");
                if (!v.word)
                    ss.con.err << m->who() << time << " " << s->key << ": " << v.error << "\n";
                else
                    anyGood = true;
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
            if (csv)
                csv << row << "\n" << std::flush; // one whole row at a time
        }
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
    if (csv) {
        csv.close();
        if (csv.fail())
            fail(kExitFailed, "could not finish " + *ss.opt.csv);
    }
    ss.printStats();
    return anyGood ? kExitDone : kExitNoAnswer;
}

} // namespace vt36::cli
