// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl on simulated lines: several modules per line and several lines at once, a bus
// commissioned from one golden file with overrides and a report, and the search finding every
// module at its rate.
#include "cli/commands.h"
#include "cli/options.h"
#include "device/registers.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"

#include "cli/report.h"
#include "device/settings.h"
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vt36::cli;
namespace reg = vt36::reg;
namespace sim = vt36::sim;

struct Result {
    int status;
    std::string out, err;
    std::set<std::string> lines() const {
        std::set<std::string> all;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            all.insert(l);
        return all;
    }
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
    return os << "status " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

Result ctl(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Console console{out, err, false};
    const int status = run(args, console);
    return {status, out.str(), err.str()};
}

std::string readAll(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// COM3: modules at 1, 2 and 5 (IDs 100, 101, 102); COM4: modules at 1 and 4 (IDs 200, 201).
class Lines : public ::testing::Test {
protected:
    void SetUp() override {
        // The ports' processes are the built program.
        ::setenv("VT36CTL_PROGRAM", VT36CTL_BIN, 1);
        ASSERT_TRUE(ports.ok());
        ASSERT_TRUE(work.isValid());
        com3 = start(3, {1, 2, 5}, 100, baud3());
        com4 = start(4, {1, 4}, 200, reg::kModuleBaud9600);
    }
    void TearDown() override { ::unsetenv("VT36CTL_PROGRAM"); }
    virtual int baud3() const { return reg::kModuleBaud9600; }

    std::unique_ptr<sim::Simulator> start(int com, std::vector<std::uint8_t> addresses, std::uint16_t id,
                                          int baud) {
        sim::Options o;
        o.drift = false;
        o.addresses = std::move(addresses);
        o.hardwareId = id;
        o.baudPosition = baud;
        o.linkPath = ports.path().toStdString() + "/COM" + std::to_string(com);
        auto s = std::make_unique<sim::Simulator>(o);
        std::string error;
        EXPECT_TRUE(s->start(&error)) << error;
        return s;
    }
    std::string file(const char* name) const {
        return work.filePath(QString::fromLatin1(name)).toStdString();
    }

    TempPortDir ports;
    QTemporaryDir work;
    std::unique_ptr<sim::Simulator> com3, com4;
};

TEST_F(Lines, GetNamesPortAndAddressOnEveryLine) {
    const Result r = ctl({"--port", "COM3,COM4", "--addresses", "1,2,4,5", "get", "hardware_id"});
    // COM3 has no module at 4, COM4 none at 2 and 5: no answer there, the rest read.
    EXPECT_EQ(r.status, kExitNoAnswer) << r;
    EXPECT_EQ(r.lines(), (std::set<std::string>{"COM3 1 hardware_id=100", "COM3 2 hardware_id=101",
                                                "COM3 5 hardware_id=102", "COM4 1 hardware_id=200",
                                                "COM4 4 hardware_id=201"}))
        << r;
    EXPECT_NE(r.err.find("vt36ctl: COM3 4: hardware_id: no answer"), std::string::npos) << r;
    const Result one = ctl({"--port", "COM3", "--addresses", "2,5", "get", "hardware_id", "station_address"});
    EXPECT_EQ(one.status, kExitDone) << one;
    EXPECT_EQ(one.out, "COM3 2 hardware_id=101\nCOM3 2 station_address=2\nCOM3 5 hardware_id=102\nCOM3 5 "
                       "station_address=5\n");
}

TEST_F(Lines, BackupOfEveryModuleIntoAFolderNeverOneOverAnother) {
    QDir(work.path()).mkdir("bus");
    const Result r = ctl({"--port", "COM3,COM4", "--addresses", "1,2,4,5", "backup", file("bus") + "/"});
    EXPECT_EQ(r.status, kExitNoAnswer) << r; // the addresses with no module
    for (const auto& [name, address, id] :
         std::vector<std::tuple<const char*, int, int>>{{"COM3-1-100.json", 1, 100},
                                                        {"COM3-2-101.json", 2, 101},
                                                        {"COM3-5-102.json", 5, 102},
                                                        {"COM4-1-200.json", 1, 200},
                                                        {"COM4-4-201.json", 4, 201}}) {
        const QJsonObject o =
            QJsonDocument::fromJson(QByteArray::fromStdString(readAll(file("bus") + "/" + name))).object();
        EXPECT_EQ(o.value("address").toInt(), address) << name;
        EXPECT_EQ(o.value("hardware_id").toInt(), id) << name;
    }
    EXPECT_EQ(QDir(QString::fromStdString(file("bus"))).entryList(QDir::Files).size(), 5);
    // A pattern that gives two modules one file is refused before anything is sent.
    const Result same = ctl({"--port", "COM3", "--addresses", "1,2", "backup", file("one-{port}.json")});
    EXPECT_EQ(same.status, kExitUsage) << same;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file("one-COM3.json"))));
    // Two modules can share a hardware ID: the ID alone tells neither lines nor modules apart,
    // and the pattern is refused for every port before anything is read.
    const auto sent = com3->repliesSent() + com4->repliesSent();
    for (const auto& where : {std::vector<std::string>{"--port", "COM3,COM4"},
                              std::vector<std::string>{"--port", "COM3", "--addresses", "1,2"}}) {
        std::vector<std::string> args = where;
        args.insert(args.end(), {"backup", file("bk-{hardware_id}.json")});
        const Result byId = ctl(args);
        EXPECT_EQ(byId.status, kExitUsage) << byId;
        EXPECT_NE(byId.err.find("hardware IDs can repeat"), std::string::npos) << byId;
    }
    EXPECT_EQ(com3->repliesSent() + com4->repliesSent(), sent);
}

// A bus commissioned from one golden file: overrides, a module refusing one setting, one silent
// and one slow, every row of the report right, and each module's own address kept.
TEST_F(Lines, ApplyCommissionsTheBusAndReportsEveryModule) {
    // The golden module: COM3's first, with its address (1) in the file.
    com3->writeRegister(0, reg::kAlarmTempHigh, 305);
    ASSERT_EQ(ctl({"--port", "COM3", "backup", file("golden.json")}).status, kExitDone);
    ASSERT_NE(readAll(file("golden.json")).find("\"station_address\": 1"), std::string::npos);
    com3->writeRegister(1, reg::kAlarmTempHigh, 111);
    com4->writeRegister(1, reg::kAlarmTempHigh, 222);
    sim::Faults refuses;
    refuses.refuse = {"relay_mode"};
    com4->setFaults(1, refuses); // COM4 4
    sim::Faults silent;
    silent.silent = true;
    com4->setFaults(0, silent); // COM4 1
    // COM3 5, the last on its line: beyond the reply window. (The simulated line serves one
    // request at a time, so a slow module there would hold up the ones after it.)
    sim::Faults slow;
    slow.slow = std::chrono::milliseconds(200);
    com3->setFaults(2, slow);

    const Result r = ctl({"--port", "COM3,COM4", "--addresses", "1,2,4,5", "apply", file("golden.json"),
                          "--set", "relay_mode=mode2", "--report", file("report.csv")});
    EXPECT_EQ(r.status, kExitFailed) << r;
    const auto lines = r.lines();
    auto has = [&](const std::string& start) {
        for (const auto& l : lines)
            if (l.rfind(start, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("PASS COM3 1 100 (1 changed)")) << r;
    EXPECT_TRUE(has("PASS COM3 2 101 (2 changed; kept its own station_address)")) << r;
    EXPECT_TRUE(has("FAIL COM3 5 -: no answer")) << r;
    EXPECT_TRUE(has("FAIL COM4 1 -: no answer")) << r;
    EXPECT_TRUE(lines.count("FAIL COM4 4 201: relay_mode: the module refused: device failure (exception 04)"))
        << r;
    EXPECT_TRUE(has("FAIL COM3 4 -: no answer")) << r;
    EXPECT_TRUE(has("apply: 2 PASS, 6 FAIL, 0 not reached, 8 modules in ")) << r;
    EXPECT_EQ(lines.size(), 9u) << r;
    // Every module keeps its own address; the passes hold the file's values and the override.
    for (std::size_t m = 0; m < 2; ++m) {
        EXPECT_EQ(com3->readRegister(m, reg::kStationAddress), m == 0 ? 1 : 2);
        EXPECT_EQ(com3->readRegister(m, reg::kAlarmTempHigh), 305);
        EXPECT_EQ(com3->readRegister(m, reg::kRelayMode), 2);
    }
    EXPECT_EQ(com4->readRegister(1, reg::kStationAddress), 4);
    EXPECT_EQ(com4->readRegister(1, reg::kRelayMode), 1) << "a refused write changed it";

    // The report: a header, then one row per module.
    const std::string report = readAll(file("report.csv"));
    std::istringstream in(report);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "time,port,address,hardware_id,result,changed,failures,not_written,skipped,backup");
    std::vector<std::string> rows;
    for (std::string l; std::getline(in, l);) {
        l = l.substr(l.find(',') + 1);             // without the time
        rows.push_back(l.substr(0, l.rfind(','))); // nor the backup's name
    }
    // Every module named, in order; changed is what was written and read back, old -> new.
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "COM3,1,100,PASS,relay_mode mode1 -> mode2,,,",
            "COM3,2,101,PASS,alarm_temp_high 11.1 -> 30.5; relay_mode mode1 -> mode2,,,station_address 2 "
            "(file: 1)",
            "COM3,4,-,FAIL,,no answer,,",
            "COM3,5,-,FAIL,,no answer,,",
            "COM4,1,-,FAIL,,no answer,,",
            "COM4,2,-,FAIL,,no answer,,",
            "COM4,4,201,FAIL,alarm_temp_high 22.2 -> 30.5,relay_mode: the module refused: device failure "
            "(exception 04),relay_mode mode1 -> mode2,station_address 4 (file: 1)",
            "COM4,5,-,FAIL,,no answer,,",
        }))
        << report;

    // Again, as JSON lines: the passes change nothing now.
    com4->setFaults(1, {});
    com3->setFaults(2, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the slow module's last reply
    const Result again = ctl({"--port", "COM3", "--addresses", "1,2", "apply", file("golden.json"), "--set",
                              "relay_mode=mode2", "--report", file("report.jsonl")});
    EXPECT_EQ(again.status, kExitDone) << again;
    std::istringstream jl(readAll(file("report.jsonl")));
    int n = 0;
    for (std::string l; std::getline(jl, l); ++n) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(l)).object();
        EXPECT_EQ(o.value("result").toString(), QStringLiteral("PASS")) << l;
        EXPECT_EQ(o.value("port").toString(), QStringLiteral("COM3")) << l;
        EXPECT_TRUE(o.value("changed").toArray().isEmpty()) << l;
        EXPECT_TRUE(o.value("hardware_id").isDouble()) << l;
        EXPECT_TRUE(o.value("backup").isNull()) << "nothing written, nothing to keep: " << l;
    }
    EXPECT_EQ(n, 2);
}

// Each module keeps its address, line and calibration; the golden file's values for them are
// reported as skipped, and the module's settings are kept in a backup before anything is written.
TEST_F(Lines, ApplyKeepsEachModulesOwnAndABackupOfIt) {
    com3->writeRegister(0, reg::kTempCorrection, static_cast<std::uint16_t>(-3)); // -0.3
    com3->writeRegister(0, reg::kHumCorrection, 12);                              // 1.2
    com3->writeRegister(0, reg::kAlarmTempHigh, 305);
    ASSERT_EQ(ctl({"--port", "COM3", "backup", file("golden.json")}).status, kExitDone);
    com3->writeRegister(1, reg::kTempCorrection, 5);
    com3->writeRegister(1, reg::kAlarmTempHigh, 111);
    const Result r = ctl({"--port", "COM3", "--addresses", "2,5", "apply", file("golden.json"), "--report",
                          file("line.jsonl")});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_TRUE(r.lines().count(
        "PASS COM3 2 101 (1 changed; kept its own station_address, temp_correction, hum_correction)"))
        << r;
    for (std::size_t m : {1u, 2u}) {
        EXPECT_EQ(com3->readRegister(m, reg::kTempCorrection), m == 1 ? 5 : 0);
        EXPECT_EQ(com3->readRegister(m, reg::kHumCorrection), 0);
        EXPECT_EQ(com3->readRegister(m, reg::kAlarmTempHigh), 305);
    }
    std::istringstream rows(readAll(file("line.jsonl")));
    std::string first;
    std::getline(rows, first);
    const QJsonObject row = QJsonDocument::fromJson(QByteArray::fromStdString(first)).object();
    EXPECT_EQ(row.value("address").toInt(), 2) << first;
    EXPECT_EQ(row.value("changed").toArray(),
              (QJsonArray{QJsonObject{{"key", "alarm_temp_high"}, {"old", 11.1}, {"new", 30.5}}}))
        << first;
    EXPECT_EQ(row.value("skipped").toArray().at(1).toObject(),
              (QJsonObject{{"key", "temp_correction"}, {"old", 0.5}, {"new", -0.3}}))
        << first;
    // The backup holds what the module had before.
    const QJsonObject backup =
        QJsonDocument::fromJson(
            QByteArray::fromStdString(readAll(row.value("backup").toString().toStdString())))
            .object();
    EXPECT_EQ(backup.value("hardware_id").toInt(), 101);
    EXPECT_EQ(backup.value("settings").toObject().value("alarm_temp_high").toDouble(), 11.1);
    EXPECT_EQ(QFileInfo(row.value("backup").toString()).path(), QString::fromStdString(file("line-backups")));

    // On a terminal: module n of m and the time left, cleared at the end.
    std::ostringstream out, err;
    Console terminal{out, err, true};
    EXPECT_EQ(run({"--port", "COM3", "--addresses", "2,5", "apply", file("golden.json"), "--backup-dir",
                   file("kept")},
                  terminal),
              kExitDone);
    EXPECT_NE(err.str().find("\rapply: module 1 of 2, about "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("s left"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().back(), '\r') << err.str();

    // A --set names a calibration for the module it is meant for.
    const Result told = ctl({"--port", "COM3", "--address", "2", "apply", file("golden.json"), "--set",
                             "temp_correction=0.1", "--backup-dir", file("kept")});
    EXPECT_EQ(told.status, kExitDone) << told;
    EXPECT_EQ(com3->readRegister(1, reg::kTempCorrection), 1);
    EXPECT_EQ(QDir(QString::fromStdString(file("kept"))).entryList(QDir::Files).size(), 1)
        << "only the module written to has a backup";
}

// One address for several modules would put them all on it: refused before the line is used.
TEST_F(Lines, ApplyRefusesOneAddressForSeveralModules) {
    ASSERT_EQ(ctl({"--port", "COM3", "backup", file("golden.json")}).status, kExitDone);
    const auto sent = com3->repliesSent() + com4->repliesSent();
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"--port", "COM3", "--addresses", "1,2"},
          std::vector<std::string>{"--port", "COM3,COM4", "--address", "1"}}) {
        std::vector<std::string> args = where;
        args.insert(args.end(), {"apply", file("golden.json"), "--set", "station_address=20"});
        const Result r = ctl(args);
        EXPECT_EQ(r.status, kExitUsage) << r;
        EXPECT_EQ(r.err.find("vt36ctl: --set station_address gives every module named the same address"), 0u)
            << r;
    }
    EXPECT_EQ(com3->repliesSent() + com4->repliesSent(), sent);
}

// The golden file of these tests: COM3 1's settings with five alarm and relay values changed, so
// that each module gets several writes.
std::string goldenWithChanges(const std::string& path) {
    EXPECT_EQ(ctl({"--port", "COM3", "backup", path}).status, kExitDone);
    std::string text = readAll(path);
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"\"alarm_temp_high\": 35,", "\"alarm_temp_high\": 31,"},
             {"\"alarm_temp_low\": 5,", "\"alarm_temp_low\": 1,"},
             {"\"alarm_hum_high\": 80,", "\"alarm_hum_high\": 81,"},
             {"\"alarm_hum_low\": 20,", "\"alarm_hum_low\": 21,"},
             {"\"relay_temp_high\": 30,", "\"relay_temp_high\": 32,"}})
        text.replace(text.find(from), from.size(), to);
    std::ofstream(path) << text;
    return path;
}

struct Row {
    QJsonObject o;
    std::string key() const {
        return o.value("port").toString().toStdString() + " " + std::to_string(o.value("address").toInt());
    }
};

std::map<std::string, QJsonObject> reportRows(const std::string& path) {
    std::map<std::string, QJsonObject> rows;
    std::istringstream in(readAll(path));
    for (std::string l; std::getline(in, l);) {
        const Row r{QJsonDocument::fromJson(QByteArray::fromStdString(l)).object()};
        rows[r.key()] = r.o;
    }
    return rows;
}

struct Ran {
    int status = -1;
    std::string out, err;
};

// The program itself, with a signal at atMs (0: none) or a port's process killed at killMs.
Ran runCtl(const QStringList& args, int atMs, int sig, int killMs = 0) {
    QProcess p;
    p.start(QStringLiteral(VT36CTL_BIN), args);
    Ran r;
    if (!p.waitForStarted(5000))
        return r;
    const int when = atMs ? atMs : killMs;
    if (when) {
        p.waitForFinished(when);
        const auto pid = static_cast<pid_t>(p.processId());
        if (atMs) {
            ::kill(pid, sig);
        } else {
            std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
            pid_t child = 0;
            if (in >> child)
                ::kill(child, SIGKILL);
        }
    }
    if (!p.waitForFinished(20000))
        p.kill();
    p.waitForFinished();
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

std::ostream& operator<<(std::ostream& os, const Ran& r) {
    return os << "status " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

// What the report calls written is what the module holds; what it calls not written is not; every
// module named has a row. A stop on one line, and one on two lines from a script (the signal to
// the run alone): each port's process stops before its next request.
TEST_F(Lines, ApplyCutShortReportsWhatHappened) {
    const std::string golden = goldenWithChanges(file("golden.json"));
    sim::Faults slow;
    slow.slow = std::chrono::milliseconds(80); // 14 reads in about 1.4 s, then 5 writes in 1 s
    for (std::size_t m = 0; m < 3; ++m)
        com3->setFaults(m, slow);
    for (std::size_t m = 0; m < 2; ++m)
        com4->setFaults(m, slow);
    for (const char* lines : {"COM3", "COM3,COM4"}) {
        SCOPED_TRACE(lines);
        // Each module as the simulator starts it.
        for (auto* line : {com3.get(), com4.get()})
            for (std::size_t m = 0; m < line->moduleCount(); ++m)
                for (const auto& [key, value] :
                     std::vector<std::pair<const char*, std::uint16_t>>{{"alarm_temp_high", 350},
                                                                        {"alarm_temp_low", 50},
                                                                        {"alarm_hum_high", 800},
                                                                        {"alarm_hum_low", 200},
                                                                        {"relay_temp_high", 300}})
                    line->writeRegister(m, vt36::findSetting(key)->reg, value);
        const std::string report = file("cut.jsonl");
        QFile::remove(QString::fromStdString(report));
        const Ran r = runCtl({"--port", lines, "--timeout", "1000", "--addresses", "1,2,4,5", "apply",
                              QString::fromStdString(golden), "--report", QString::fromStdString(report)},
                             1800, SIGINT);
        EXPECT_EQ(r.status, 128 + SIGINT) << r;
        const auto rows = reportRows(report);
        EXPECT_EQ(rows.size(), std::string(lines) == "COM3" ? 4u : 8u) << readAll(report);
        int notReached = 0, changed = 0, notWritten = 0;
        for (const auto& [where, o] : rows) {
            notReached += o.value("result").toString() == QStringLiteral("not reached");
            auto& line = where.rfind("COM3", 0) == 0 ? com3 : com4;
            const auto m = line->moduleAt(static_cast<std::uint8_t>(o.value("address").toInt()));
            if (!m)
                continue;
            for (const QJsonValue c : o.value("changed").toArray()) {
                ++changed;
                const auto key = c.toObject().value("key").toString().toStdString();
                const auto value = c.toObject().value("new").toDouble();
                EXPECT_EQ(line->readRegister(*m, vt36::findSetting(key)->reg), std::uint16_t(value * 10))
                    << where << " " << key;
            }
            for (const QJsonValue c : o.value("not_written").toArray()) {
                ++notWritten;
                const auto key = c.toObject().value("key").toString().toStdString();
                const auto value = c.toObject().value("new").toDouble();
                EXPECT_NE(line->readRegister(*m, vt36::findSetting(key)->reg), std::uint16_t(value * 10))
                    << where << " " << key;
            }
        }
        EXPECT_GE(notReached, 1) << readAll(report);
        EXPECT_GE(changed, 1) << readAll(report);
        EXPECT_GE(notWritten, 1) << readAll(report);
        EXPECT_NE(r.out.find("NOT REACHED"), std::string::npos) << r;
        EXPECT_NE(r.out.find("apply: "), std::string::npos) << r;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// A second signal ends every port's process at once; the run still writes a row for each module.
TEST_F(Lines, ASecondSignalStillWritesTheReport) {
    const std::string golden = goldenWithChanges(file("golden.json"));
    sim::Faults slow;
    slow.slow = std::chrono::milliseconds(300);
    com3->setFaults(0, slow);
    com4->setFaults(0, slow);
    QProcess p;
    p.start(QStringLiteral(VT36CTL_BIN),
            {"--port", "COM3,COM4", "--timeout", "2000", "--addresses", "1,2", "apply",
             QString::fromStdString(golden), "--report", QString::fromStdString(file("twice.csv"))});
    ASSERT_TRUE(p.waitForStarted(5000));
    p.waitForFinished(1000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    p.waitForFinished(100);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(p.exitCode(), 128 + SIGINT) << p.readAllStandardError().toStdString();
    const std::string report = readAll(file("twice.csv"));
    EXPECT_EQ(QString::fromStdString(report).count(u'\n'), 5) << report;
    EXPECT_NE(report.find("COM4,2,-,not reached"), std::string::npos) << report;
}

// One signal to a watch over two lines, from a script or a closed terminal: every port's process
// stops, and the log is whole where it was asked for.
TEST_F(Lines, OneSignalToTheRunStopsEveryLinesWatch) {
    for (const int sig : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const QString log = QString::fromStdString(file("plant.csv"));
        QFile::remove(log);
        QProcess p;
        p.start(QStringLiteral(VT36CTL_BIN), {"--port", "COM3,COM4", "--address", "1", "watch", "hardware_id",
                                              "--interval", "0.2", "--csv", log});
        ASSERT_TRUE(p.waitForStarted(5000));
        p.waitForFinished(1000);
        ::kill(static_cast<pid_t>(p.processId()), sig);
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_LT(t.elapsed(), 1500);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const std::string rows = readAll(log.toStdString());
        EXPECT_EQ(rows.rfind("time,port,address,hardware_id\n", 0), 0u) << rows;
        EXPECT_NE(rows.find(",COM4,1,200"), std::string::npos) << rows;
        EXPECT_TRUE(
            QDir(work.path()).entryList({QStringLiteral(".*plant*")}, QDir::Hidden | QDir::Files).isEmpty())
            << "a temporary log was left behind";
    }
}

// A port's process killed outright: its modules still have their rows, cut short or not reached.
TEST_F(Lines, APortProcessThatDiesLeavesRowsForItsModules) {
    const std::string golden = goldenWithChanges(file("golden.json"));
    sim::Faults slow;
    slow.slow = std::chrono::milliseconds(40);
    for (std::size_t m = 0; m < 3; ++m)
        com3->setFaults(m, slow);
    const Ran r =
        runCtl({"--port", "COM3,COM4", "--timeout", "1000", "--addresses", "1,2,5", "apply",
                QString::fromStdString(golden), "--report", QString::fromStdString(file("died.jsonl"))},
               0, 0, 1200);
    EXPECT_EQ(r.status, kExitFailed) << r;
    const auto rows = reportRows(file("died.jsonl"));
    EXPECT_EQ(rows.size(), 6u) << readAll(file("died.jsonl"));
    EXPECT_NE(r.err.find("the process serving it ended abnormally"), std::string::npos) << r;
    int ended = 0;
    for (const auto& [where, o] : rows)
        for (const QJsonValue f : o.value("failures").toArray())
            ended += f.toString().contains(QStringLiteral("ended abnormally"));
    EXPECT_GE(ended, 1) << readAll(file("died.jsonl"));
}

// Four runs starting one report together: one header, every row; a report that cannot be
// written whole is left as it was, and the run fails.
TEST_F(Lines, OneReportForManyRunsAndNoneLostToAFullDisk) {
    const std::string golden = goldenWithChanges(file("golden.json"));
    auto com5 = start(5, {1}, 300, reg::kModuleBaud9600);
    auto com6 = start(6, {1}, 400, reg::kModuleBaud9600);
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const char* port : {"COM3", "COM4", "COM5", "COM6"}) {
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral(VT36CTL_BIN),
                           {"--port", port, "apply", QString::fromStdString(golden), "--report",
                            QString::fromStdString(file("shared.csv"))});
    }
    for (auto& p : runs) {
        EXPECT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const std::string shared = readAll(file("shared.csv"));
    EXPECT_EQ(QString::fromStdString(shared).count(QStringLiteral("time,port")), 1) << shared;
    EXPECT_EQ(QString::fromStdString(shared).count(u'\n'), 5) << shared;

    // An old report larger than the files this run may write: the copy cannot be made whole.
    std::string old = csvHeader();
    while (old.size() < 6000)
        old += "2026-01-01T00:00:00Z,COM9,1,1,PASS,,,,,\n";
    std::ofstream(file("full.csv")) << old;
    rlimit was{};
    ::getrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = was;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const Result r = ctl({"--port", "COM3", "apply", golden, "--report", file("full.csv")});
    ::setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_EQ(r.status, kExitFailed) << r;
    EXPECT_NE(r.err.find("the report was left as it was"), std::string::npos) << r;
    EXPECT_EQ(readAll(file("full.csv")), old);

    // A module whose settings cannot be kept first gets nothing written.
    com3->writeRegister(1, reg::kAlarmTempHigh, 111);
    small.rlim_cur = 512;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const Result unkept = ctl({"--port", "COM3", "--address", "2", "apply", golden});
    ::setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_EQ(unkept.status, kExitFailed) << unkept;
    EXPECT_NE(unkept.out.find("FAIL COM3 2 101: cannot keep a backup: "), std::string::npos) << unkept;
    EXPECT_NE(unkept.out.find("; nothing written"), std::string::npos) << unkept;
    EXPECT_EQ(com3->readRegister(1, reg::kAlarmTempHigh), 111);
}

// Each port with its own modules; a check of the bus against the file; a rerun of the FAILs
// alone; a dry run that writes nothing.
TEST_F(Lines, CheckRerunAndDryRunOnEachPortsOwnModules) {
    const std::string golden = goldenWithChanges(file("golden.json"));
    sim::Faults refuses;
    refuses.refuse = {"alarm_temp_high"};
    com4->setFaults(1, refuses); // COM4 4
    const Result first = ctl({"--port", "COM3:1-2,COM4:4", "apply", golden, "--report", file("r.csv"),
                              "--backup-dir", file("bk")});
    EXPECT_EQ(first.status, kExitFailed) << first;
    EXPECT_TRUE(first.lines().count("PASS COM3 1 100 (5 changed)")) << first;
    EXPECT_TRUE(first.lines().count("PASS COM3 2 101 (5 changed; kept its own station_address)")) << first;
    EXPECT_TRUE(first.lines().count(
        "apply: 2 PASS, 1 FAIL, 0 not reached, 3 modules in " +
        first.out.substr(first.out.rfind(" in ") + 4, first.out.rfind('\n') - first.out.rfind(" in ") - 4)))
        << first;

    const Result check = ctl({"--port", "COM3:1-2,COM4:4", "apply", golden, "--check"});
    EXPECT_EQ(check.status, kExitFailed) << check;
    EXPECT_TRUE(check.lines().count("PASS COM3 2 101 (as the file; kept its own station_address)")) << check;
    // The refusal stopped COM4 4's writes at the first: all five still differ.
    EXPECT_NE(check.out.find(
                  "FAIL COM4 4 201: alarm_temp_high: module 35, file 31; alarm_temp_low: module 5, file 1;"),
              std::string::npos)
        << check;

    com4->setFaults(1, {});
    const Result again = ctl({"apply", golden, "--only-failed", file("r.csv"), "--report", file("r.csv")});
    EXPECT_EQ(again.status, kExitDone) << again;
    EXPECT_EQ(again.lines().size(), 2u) << again;
    EXPECT_TRUE(again.lines().count("PASS COM4 4 201 (5 changed; kept its own station_address)")) << again;
    const Result none = ctl({"apply", golden, "--only-failed", file("r.csv")});
    EXPECT_EQ(none.status, kExitDone) << none;
    EXPECT_NE(none.out.find("no module to run again"), std::string::npos) << none;

    com3->writeRegister(1, reg::kAlarmTempHigh, 111);
    const auto kept = QDir(QString::fromStdString(file("bk"))).entryList(QDir::Files).size();
    const Result dry = ctl({"--port", "COM3", "--address", "2", "apply", golden, "--dry-run", "--report",
                            file("r.csv"), "--backup-dir", file("bk")});
    EXPECT_EQ(dry.status, kExitDone) << dry;
    EXPECT_EQ(dry.out.substr(0, dry.out.find("dry run: 1 PASS")),
              "COM3 2 would write alarm_temp_high 11.1 -> 31\nDRY RUN COM3 2 101 (1 to write; kept its own "
              "station_address)\n")
        << dry;
    EXPECT_EQ(com3->readRegister(1, reg::kAlarmTempHigh), 111);
    EXPECT_EQ(QDir(QString::fromStdString(file("bk"))).entryList(QDir::Files).size(), kept);
    EXPECT_EQ(QString::fromStdString(readAll(file("r.csv"))).count(u'\n'), 5); // header, 3 rows, the rerun's
}

// A record per module, everything from outside escaped, and one rendered by a real browser where
// Debian's headless Chromium is installed.
TEST_F(Lines, ApplyWritesARecordOfEachModule) {
    const std::string golden = goldenWithChanges(file("golden.json"));
    const Result r = ctl({"--port", "COM3", "--addresses", "2,4", "apply", golden, "--certificates",
                          file("records"), "--operator", "Ann <b>&</b> \"Bo\""});
    EXPECT_EQ(r.status, kExitFailed) << r; // nothing at 4
    const std::string page = readAll(file("records") + "/COM3-2-101.html");
    EXPECT_NE(page.find("Ann &lt;b&gt;&amp;&lt;/b&gt; &quot;Bo&quot;"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>&</b>"), std::string::npos);
    QFile g(QString::fromStdString(golden));
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_NE(
        page.find(QCryptographicHash::hash(g.readAll(), QCryptographicHash::Sha256).toHex().toStdString()),
        std::string::npos);
    for (const char* text : {">PASS<", "<td>alarm_temp_high (°C)</td><td>35</td><td>31</td>", "9600 8N1",
                             "its own kept (file: 1)", "Temperature correction", "@page { size: A4"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
    EXPECT_NE(readAll(file("records") + "/COM3-4-unknown.html").find(">FAIL<"), std::string::npos);
    const QStringList summaries =
        QDir(QString::fromStdString(file("records"))).entryList({QStringLiteral("summary-*.html")});
    ASSERT_EQ(summaries.size(), 1);

    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        GTEST_SKIP() << "no chromium here to render the record";
    QProcess browser;
    const QString png = QString::fromStdString(file("record.png"));
    QStringList args{
        "--headless",
        "--disable-gpu",
        "--user-data-dir=" + QString::fromStdString(file("chromium")),
        "--window-size=794,1123",
        "--screenshot=" + png,
        QUrl::fromLocalFile(QString::fromStdString(file("records") + "/COM3-2-101.html")).toString()};
    if (::geteuid() == 0)
        args.prepend("--no-sandbox");
    browser.start(chromium, args);
    ASSERT_TRUE(browser.waitForFinished(60000));
    QFile shot(png);
    ASSERT_TRUE(shot.open(QIODevice::ReadOnly)) << browser.readAllStandardError().toStdString();
    const QByteArray bytes = shot.readAll();
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    // A blank page of this size compresses to a few KB; tables of text do not.
    EXPECT_GT(bytes.size(), 30000);
}

// --set may name the address: the module moves there, and is verified at its new address.
TEST_F(Lines, ApplyMovesAModuleOnlyWhenTold) {
    ASSERT_EQ(ctl({"--port", "COM3", "backup", file("golden.json")}).status, kExitDone);
    const Result r = ctl(
        {"--port", "COM3", "--addresses", "2", "apply", file("golden.json"), "--set", "station_address=9"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(com3->readRegister(1, reg::kStationAddress), 9);
    // A taken address is refused as a real bus would have it: FAIL, and the module stays.
    const Result taken =
        ctl({"--port", "COM3", "--address", "9", "apply", file("golden.json"), "--set", "station_address=1"});
    EXPECT_EQ(taken.status, kExitFailed) << taken;
    EXPECT_EQ(com3->readRegister(1, reg::kStationAddress), 9);
}

// One log for every module of every line; --append adds to it with no second header.
TEST_F(Lines, WatchLogsEveryModuleOfEveryLineIntoOneCsv) {
    const Result r = ctl({"--port", "COM3,COM4", "--addresses", "1,4", "watch", "hardware_id", "--count", "2",
                          "--interval", "0.05", "--csv", file("plant.csv")});
    EXPECT_EQ(r.status, kExitDone) << r;
    auto rowsOf = [&] {
        std::vector<std::string> rows;
        std::istringstream in(readAll(file("plant.csv")));
        for (std::string l; std::getline(in, l);)
            rows.push_back(l);
        return rows;
    };
    auto rows = rowsOf();
    ASSERT_EQ(rows.size(), 9u) << readAll(file("plant.csv"));
    EXPECT_EQ(rows[0], "time,port,address,hardware_id");
    std::multiset<std::string> tails;
    for (std::size_t i = 1; i < rows.size(); ++i)
        tails.insert(rows[i].substr(rows[i].find(',') + 1));
    EXPECT_EQ(tails, (std::multiset<std::string>{"COM3,1,100", "COM3,1,100", "COM3,4,", "COM3,4,",
                                                 "COM4,1,200", "COM4,1,200", "COM4,4,201", "COM4,4,201"}));
    const Result more = ctl({"--port", "COM4", "--addresses", "4", "watch", "hardware_id", "--count", "1",
                             "--csv", file("plant.csv"), "--append"});
    EXPECT_EQ(more.status, kExitDone) << more;
    rows = rowsOf();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().substr(rows.back().find(',') + 1), "COM4,4,201");
}

// The processes of the ports are this run's: killed outright, it takes them with it, so that no
// line stays held by a process nobody reads. (A long interval: a port's process that wrote to its
// broken pipe would end anyway; one that publishes or sleeps would not.)
TEST_F(Lines, AKilledRunLeavesNoPortProcessBehind) {
    QProcess parent;
    parent.start(QStringLiteral(VT36CTL_BIN),
                 {"--port", "COM3,COM4", "--address", "1", "watch", "hardware_id", "--interval", "60"});
    ASSERT_TRUE(parent.waitForStarted(5000));
    // Both lines are being read once each has printed a sample.
    QByteArray out;
    while (out.count('\n') < 2 && parent.waitForReadyRead(5000))
        out += parent.readAllStandardOutput();
    ASSERT_GE(out.count('\n'), 2) << out.toStdString();
    const auto pid = static_cast<pid_t>(parent.processId());
    std::vector<pid_t> children;
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        for (pid_t c; in >> c;)
            children.push_back(c);
    }
    ASSERT_EQ(children.size(), 2u);
    ::kill(pid, SIGKILL);
    parent.waitForFinished(5000);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto alive = [&] {
        std::vector<pid_t> left;
        for (pid_t c : children) {
            // A child that ended is reaped by init; one still listed must not be ours any more.
            std::ifstream stat("/proc/" + std::to_string(c) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            if (!text.empty() && text.find("(vt36ctl)") != std::string::npos &&
                text.find(") Z ") == std::string::npos)
                left.push_back(c);
        }
        return left;
    };
    while (!alive().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto left = alive();
    for (pid_t c : left)
        ::kill(c, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " port process(es) outlived their run";
}

class LinesAtTwoRates : public Lines {
protected:
    int baud3() const override { return 6; } // 19200
};

TEST_F(LinesAtTwoRates, ScanAndDetectFindEveryModuleAtItsRate) {
    const Result scan = ctl({"--port", "COM3,COM4", "scan", "--rates", "9600,19200", "--addresses", "1-6"});
    EXPECT_EQ(scan.status, kExitDone) << scan;
    EXPECT_EQ(scan.lines(),
              (std::set<std::string>{"COM3 19200 1 hardware_id=100", "COM3 19200 2 hardware_id=101",
                                     "COM3 19200 5 hardware_id=102", "COM4 9600 1 hardware_id=200",
                                     "COM4 9600 4 hardware_id=201"}))
        << scan;
    const Result detect = ctl({"detect", "--addresses", "1-6"});
    EXPECT_EQ(detect.status, kExitDone) << detect;
    for (const char* line :
         {"COM3 19200 1 hardware_id=100", "COM3 19200 2 hardware_id=101", "COM3 19200 5 hardware_id=102",
          "COM4 9600 1 hardware_id=200", "COM4 9600 4 hardware_id=201"})
        EXPECT_TRUE(detect.lines().count(line)) << line << "\n" << detect;
    // The ports searched at once, the picture printed whole at the end, in order.
    EXPECT_LT(detect.out.find("COM3 19200 5 "), detect.out.find("COM4 9600: a module")) << detect;
    EXPECT_NE(detect.err.find("vt36ctl: COM3: 3 at 19200\n"), std::string::npos) << detect;
    EXPECT_NE(detect.err.find("vt36ctl: COM4: 2 at 9600\n"), std::string::npos) << detect;
}

} // namespace
