#include "cli/command.h"
#include "cli/mqtt.h"
#include "cli/session.h"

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

// One sample to the broker: the data when the module answered anything, else its offline state.
void publishSample(MqttModule& feed, const std::vector<const Setting*>& keys,
                   const std::map<std::string, Session::Value>& values, const std::string& time) {
    bool answered = false;
    for (const auto& [key, v] : values)
        answered = answered || !v.words.empty();
    if (!answered) {
        feed.silent();
        return;
    }
    if (const auto id = values.find("hardware_id"); id != values.end() && id->second.words.size() == 1)
        feed.setHardwareId(id->second.words[0]);
    std::vector<MqttReading> readings;
    for (const Setting* s : keys) {
        const auto& v = values.at(s->key);
        readings.push_back({s, v.words.empty() ? std::nullopt : std::optional(v.words)});
    }
    feed.sample(readings, time);
}

// The broker of --mqtt, checked whole before anything is opened.
std::unique_ptr<MqttPublisher> mqttPublisher(const Options& opt) {
    if (!opt.mqtt) {
        if (opt.mqttCa || opt.mqttPasswordFile)
            fail(kExitUsage, "--mqtt-ca and --mqtt-password-file go with --mqtt URL");
        return nullptr;
    }
    std::string error;
    auto target = parseMqttUrl(*opt.mqtt, &error);
    if (!target)
        fail(kExitUsage, "--mqtt: " + error);
    if (opt.mqttCa) {
        if (!target->tls)
            fail(kExitUsage, "--mqtt-ca is for an mqtts:// broker");
        if (!std::ifstream(*opt.mqttCa))
            fail(kExitUsage, "--mqtt-ca: cannot read " + *opt.mqttCa);
        target->caFile = *opt.mqttCa;
    }
    if (error = completePassword(*target, opt.mqttPasswordFile); !error.empty())
        fail(kExitUsage, error);
    return std::make_unique<MqttPublisher>(std::move(*target));
}

void sayNotices(Session& ss, MqttPublisher* mqtt) {
    if (mqtt)
        for (const auto& n : mqtt->takeNotices())
            ss.con.err << "vt36ctl: " << n << "\n" << std::flush;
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
    auto mqtt = mqttPublisher(ss.opt);
    std::vector<const Setting*> readKeys = keys;
    if (mqtt)
        for (const char* k : {"temperature", "humidity"})
            if (seen.insert(k).second)
                readKeys.push_back(&settingOrFail(k));
    std::ofstream csv;
    if (ss.opt.csv) {
        csv.open(*ss.opt.csv, std::ios::out | std::ios::trunc);
        if (!csv)
            fail(kExitUsage, "cannot write " + *ss.opt.csv);
    }
    ss.openPort();
    std::unique_ptr<MqttModule> feed;
    if (mqtt) {
        if (const std::string e = mqtt->start(); !e.empty())
            fail(kExitNoPort, e);
        feed = std::make_unique<MqttModule>(*mqtt, ss.opt.port, ss.address);
        sayNotices(ss, mqtt.get());
    }
    if (csv) {
        std::string header = "time";
        for (auto* s : keys)
            header += std::string(",") + s->key;
        csv << header << "\n" << std::flush;
    }
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ss.opt.intervalS));
    auto next = Clock::now();
    long samples = 0;
    bool anyGood = false;
    while (!stopRequested() && (!ss.opt.count || samples < *ss.opt.count)) {
        const std::string time = isoNow();
        std::vector<const Setting*> asked = readKeys;
        if (feed && feed->needsHardwareId() && !seen.count("hardware_id"))
            asked.push_back(&settingOrFail("hardware_id"));
        const auto values = ss.read(asked);
        if (feed)
            publishSample(*feed, readKeys, values, time);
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
        if (csv)
            csv << row << "\n" << std::flush; // one whole row at a time
        ++samples;
        if (ss.opt.count && samples >= *ss.opt.count)
            break;
        next += interval;
        if (next < Clock::now())
            next = Clock::now(); // fell behind: no burst to catch up
        while (!stopRequested() && Clock::now() < next) {
            sayNotices(ss, mqtt.get());
            std::this_thread::sleep_for(
                std::min<Clock::duration>(next - Clock::now(), std::chrono::milliseconds(20)));
        }
    }
    if (mqtt) {
        mqtt->close();
        sayNotices(ss, mqtt.get());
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
