// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of vt36ctl against the simulated module: exit statuses and messages, backups and
// restores (also over new line settings and a module lost half-way), scans, the port search,
// watching, the clock and the module buttons.
#include "cli/options.h"
#include "cli/session.h"
#include "device/settings.h"
#include "tests/cli/clifixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <map>
#include <thread>

using namespace vt36;
using namespace vt36::cli;

namespace {

QJsonObject jsonObject(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

struct StatusCase {
    const char* name;
    std::vector<std::string> args;
    std::function<void(sim::Simulator&)> setUp; // faults, or nothing
    int status;
    const char* message; // part of stderr
    bool nothingSent;    // the module heard nothing it answered
};

// The row's name, so that test listings (ctest -N) read "GetParam() = <name>", not its bytes.
void PrintTo(const StatusCase& row, std::ostream* os) {
    *os << row.name;
}

class ExitStatus : public OnSimulator, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, AndMessage) {
    const StatusCase& c = GetParam();
    if (c.setUp)
        c.setUp(*sim);
    const CtlRun r = ctl(c.args);
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r;
    if (c.nothingSent) {
        EXPECT_EQ(sim->repliesSent(), 0u);
        EXPECT_EQ(reg(reg::kAlarmTempHigh), 350) << "a refused set changed the module";
    }
}

const std::vector<std::string> kP{"--port", "COM3"};
std::vector<std::string> p(std::vector<std::string> rest) {
    rest.insert(rest.begin(), kP.begin(), kP.end());
    return rest;
}
auto fault(std::uint8_t code) {
    return [code](sim::Simulator& s) { s.setException(code); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(
        StatusCase{"NoCommand", {}, {}, kExitUsage, "no command given", true},
        StatusCase{"UnknownCommand", p({"fetch"}), {}, kExitUsage, "unknown command 'fetch'", true},
        StatusCase{
            "UnknownOption", p({"get", "--everything"}), {}, kExitUsage, "unknown option --everything", true},
        StatusCase{"OptionOfAnotherCommand",
                   p({"get", "temperature", "--dry-run"}),
                   {},
                   kExitUsage,
                   "--dry-run is not an option of 'get'",
                   true},
        StatusCase{"RateThePortCannotRun",
                   p({"--baud", "56000", "get", "temperature"}),
                   {},
                   kExitUsage,
                   "56000",
                   true},
        StatusCase{"AddressOutOfRange",
                   p({"--address", "248", "get", "temperature"}),
                   {},
                   kExitUsage,
                   "--address",
                   true},
        StatusCase{"NoPort", {"get", "temperature"}, {}, kExitUsage, "needs --port", true},
        StatusCase{"GetNothing", p({"get"}), {}, kExitUsage, "KEY... or --all", true},
        StatusCase{
            "UnknownKey", p({"get", "temprature"}), {}, kExitUsage, "unknown setting 'temprature'", true},
        StatusCase{"GetAnAction", p({"get", "reset"}), {}, kExitUsage, "reset cannot be read", true},
        StatusCase{"BadNumber", p({"set", "alarm_temp_high=abc"}), {}, kExitUsage, "alarm_temp_high", true},
        // One bad value among good ones: nothing at all is sent.
        StatusCase{"OneBadAmongGood",
                   p({"set", "alarm_temp_high=30", "relay_mode=fast"}),
                   {},
                   kExitUsage,
                   "relay_mode",
                   true},
        StatusCase{"OutOfRange", p({"set", "station_address=248"}), {}, kExitUsage, "station_address", true},
        // A fraction for a whole number is no value of it, never rounded to the next address.
        StatusCase{"FractionForAWholeNumber",
                   p({"set", "station_address=1.5"}),
                   {},
                   kExitUsage,
                   "station_address: 1.5 is not a whole number",
                   true},
        StatusCase{
            "FractionOfSeconds", p({"set", "relay_on_time=2.5"}), {}, kExitUsage, "relay_on_time", true},
        StatusCase{"ReadOnly", p({"set", "temperature=20"}), {}, kExitUsage, "temperature", true},
        StatusCase{
            "ActionBySet", p({"set", "restart="}), {}, kExitUsage, "use 'vt36ctl restart --yes'", true},
        StatusCase{"NotKeyValue", p({"set", "alarm_temp_high"}), {}, kExitUsage, "is not KEY=VALUE", true},
        StatusCase{"SameKeyTwice",
                   p({"set", "alarm_temp_high=30", "alarm_temp_high=31"}),
                   {},
                   kExitUsage,
                   "given twice",
                   true},
        StatusCase{"BroadcastWriteNeedsYes",
                   p({"--address", "0", "set", "alarm_temp_high=30"}),
                   {},
                   kExitUsage,
                   "add --yes",
                   true},
        StatusCase{"RestartNeedsYes", p({"restart"}), {}, kExitUsage, "add --yes", true},
        StatusCase{"ResetNeedsYes", p({"reset"}), {}, kExitUsage, "add --yes", true},
        StatusCase{"PortMissing",
                   {"--port", "COM9", "get", "temperature"},
                   {},
                   kExitNoPort,
                   "cannot open COM9",
                   true},
        StatusCase{"PathMissing",
                   {"--port", "/nonexistent/tty", "get", "temperature"},
                   {},
                   kExitNoPort,
                   "cannot open /nonexistent/tty",
                   true},
        StatusCase{"IllegalFunction", p({"get", "temperature"}), fault(1), kExitFailed,
                   "illegal function (exception 01)", false},
        StatusCase{"IllegalAddress", p({"get", "temperature"}), fault(2), kExitFailed,
                   "temperature: the module refused: illegal data address (exception 02)", false},
        StatusCase{"IllegalValue", p({"set", "alarm_temp_high=30"}), fault(3), kExitFailed,
                   "not written: alarm_temp_high=30", false},
        StatusCase{"DeviceFailure", p({"get", "humidity"}), fault(4), kExitFailed,
                   "device failure (exception 04)", false},
        StatusCase{"Silent", p({"get", "temperature"}), [](sim::Simulator& s) { s.setSilent(true); },
                   kExitNoAnswer, "temperature: no answer", true},
        StatusCase{"BadCrc", p({"get", "temperature"}), [](sim::Simulator& s) { s.setBadCrc(true); },
                   kExitNoAnswer, "bad CRC", false},
        // A module that sends every reply twice: the copy that lands in the next request's wait is
        // passed over when it does not fit, and the batch goes through.
        StatusCase{"AnswerTwice", p({"get", "--all"}), [](sim::Simulator& s) { s.setAnswerTwice(true); },
                   kExitDone, "", false},
        StatusCase{
            "WrongRate", p({"--baud", "19200", "get", "temperature"}), {}, kExitNoAnswer, "no answer", true},
        StatusCase{"ResetRefusedWhenSilent", p({"reset", "--yes"}),
                   [](sim::Simulator& s) { s.setSilent(true); }, kExitNoAnswer, "the reset is not confirmed",
                   true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(OnSimulator, GetPrintsOneValueAloneSeveralAsKeyValueAndJson) {
    sim->writeRegister(reg::kAlarmTempHigh, static_cast<std::uint16_t>(-205));
    sim->writeRegister(reg::kSensorType, 0x1E);
    EXPECT_EQ(onCom3({"get", "alarm_temp_high"}).out, "-20.5\n");
    EXPECT_EQ(onCom3({"get", "sensor_type", "baud_rate", "parity"}).out,
              "sensor_type=RES\nbaud_rate=9600\nparity=none\n");
    const CtlRun j = onCom3({"--json", "get", "relay_mode", "temperature"});
    EXPECT_EQ(j.status, kExitDone) << j;
    EXPECT_EQ(jsonObject(j.out).value("relay_mode").toString(), QStringLiteral("mode1"));
    // Numbers are JSON numbers, list values their words.
    EXPECT_EQ(jsonObject(j.out).value("temperature").toDouble(), 23.5);
    // Address 0 reaches the module whatever its own address: reads need no --yes.
    EXPECT_EQ(onCom3({"--address", "0", "get", "station_address"}).out, "1\n");
}

TEST_F(OnSimulator, GetAllReadsEveryReadableSetting) {
    const CtlRun r = onCom3({"--json", "get", "--all"});
    ASSERT_EQ(r.status, kExitDone) << r;
    const QJsonObject o = jsonObject(r.out);
    for (const Setting& s : allSettings())
        EXPECT_EQ(o.contains(QLatin1String(s.key)), s.readable()) << s.key;
}

TEST_F(OnSimulator, SetWritesEachConfirmedAndReadBack) {
    const CtlRun r =
        onCom3({"set", "alarm_temp_high=30.5", "relay_mode=remote", "relay_on_time=-3", "autosend=on"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 305);
    EXPECT_EQ(reg(reg::kRelayMode), 0);
    EXPECT_EQ(reg(reg::kRelayOnTime), 0xFFFD);
    EXPECT_EQ(reg(reg::kAutoSend), 1);
    // A write-only switch is written and not read back.
    EXPECT_EQ(onCom3({"set", "relay_test_t=on"}).status, kExitDone);
    EXPECT_EQ(reg(reg::kRelayTestT), 1);
}

TEST_F(OnSimulator, SetOfTheLineFollowsTheModule) {
    const CtlRun r = onCom3({"set", "baud_rate=19200", "station_address=9", "alarm_temp_low=-1"});
    ASSERT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(reg(reg::kBaudRate), 6);
    EXPECT_EQ(reg(reg::kStationAddress), 9);
    EXPECT_EQ(onCom3({"--baud", "19200", "--address", "9", "get", "alarm_temp_low"}).out, "-1\n");
}

TEST_F(OnSimulator, BackupHoldsSettingsByKeyAndInformationApart) {
    const CtlRun r = onCom3({"backup", file("m.json")});
    ASSERT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(r.out, "");
    const QJsonObject o = jsonObject(readFile(file("m.json")));
    EXPECT_EQ(o.value("format").toString(), QStringLiteral("vt36ctl-backup"));
    EXPECT_EQ(o.value("version").toInt(), 2);
    EXPECT_TRUE(QDateTime::fromString(o.value("time").toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(o.value("line").toObject().value("baud").toInt(), 9600);
    EXPECT_EQ(o.value("address").toInt(), 1);
    EXPECT_EQ(o.value("hardware_id").toInt(), reg(reg::kHardwareId));
    EXPECT_EQ(o.value("settings").toObject().value("alarm_temp_high").toDouble(), 35.0);
    EXPECT_EQ(o.value("settings").toObject().value("relay_mode").toString(), QStringLiteral("mode1"));
    const QJsonObject set = o.value("settings").toObject(), info = o.value("information").toObject();
    for (const Setting& s : allSettings()) {
        EXPECT_EQ(set.contains(QLatin1String(s.key)), s.restorable()) << s.key;
        EXPECT_FALSE(set.contains(QLatin1String(s.key)) && info.contains(QLatin1String(s.key))) << s.key;
    }
    for (const char* key : {"temperature", "humidity", "resistance", "clock"})
        EXPECT_TRUE(info.contains(QLatin1String(key))) << key;
    // Without FILE the same goes to standard output.
    EXPECT_EQ(jsonObject(onCom3({"backup"}).out).value("settings").toObject(), set);
}

TEST_F(OnSimulator, RestoreWritesOnlyWhatDiffersAndDiffTellsIt) {
    ASSERT_EQ(onCom3({"backup", file("m.json")}).status, kExitDone);
    sim->writeRegister(reg::kAlarmTempHigh, 111);
    sim->writeRegister(reg::kRelayMode, 2);

    const CtlRun d = onCom3({"diff", file("m.json")});
    EXPECT_EQ(d.status, kExitFailed) << d;
    EXPECT_EQ(d.out, "alarm_temp_high: module 11.1, file 35\nrelay_mode: module mode2, file mode1\n");

    const CtlRun dry = onCom3({"restore", file("m.json"), "--dry-run"});
    EXPECT_EQ(dry.status, kExitDone) << dry;
    EXPECT_NE(dry.out.find("2 to write"), std::string::npos) << dry;
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 111) << "a dry run wrote";

    const auto before = sim->repliesSent();
    const CtlRun r = onCom3({"restore", file("m.json")});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 350);
    EXPECT_EQ(reg(reg::kRelayMode), 1);
    // The reads, two writes each read back, and every setting read back at the end: nothing else
    // was written.
    EXPECT_LE(sim->repliesSent() - before, 40u);
    EXPECT_NE(r.out.find("restored: 2 written, "), std::string::npos) << r;
    EXPECT_NE(r.out.find(" read back equal"), std::string::npos) << r;
    EXPECT_EQ(onCom3({"diff", file("m.json")}).status, kExitDone);
}

// Another module's file would bring that module's address and calibration: only with --yes. A
// file's fraction for a whole number is refused as on the command line.
TEST_F(OnSimulator, RestoreOfAnotherModulesFileNeedsYes) {
    ASSERT_EQ(onCom3({"backup", file("mine.json")}).status, kExitDone);
    auto edited = [&](std::vector<std::pair<std::string, std::string>> swaps) {
        std::string text = readFile(file("mine.json"));
        for (const auto& [from, to] : swaps)
            text.replace(text.find(from), from.size(), to);
        return text;
    };
    writeFile(file("other.json"), edited({{"\"hardware_id\": 36017,", "\"hardware_id\": 4660,"},
                                          {"\"alarm_temp_high\": 35,", "\"alarm_temp_high\": 31,"}}));
    const CtlRun refused = onCom3({"restore", file("other.json")});
    EXPECT_EQ(refused.status, kExitFailed) << refused;
    EXPECT_EQ(
        refused.err.find("vt36ctl: the file is module 4660's backup and this is module 36017: add --yes"), 0u)
        << refused;
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 350);
    const CtlRun plan = onCom3({"restore", file("other.json"), "--dry-run"});
    EXPECT_EQ(plan.status, kExitDone) << plan;
    EXPECT_NE(plan.err.find("warning: the file is module 4660's backup"), std::string::npos) << plan;
    const CtlRun told = onCom3({"restore", file("other.json"), "--yes"});
    EXPECT_EQ(told.status, kExitDone) << told;
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 310);
    // Its own file needs nothing more.
    EXPECT_EQ(onCom3({"restore", file("mine.json")}).status, kExitDone);

    writeFile(file("fraction.json"), edited({{"\"station_address\": 1,", "\"station_address\": 1.5,"}}));
    const auto before = sim->repliesSent();
    const CtlRun bad = onCom3({"restore", file("fraction.json")});
    EXPECT_EQ(bad.status, kExitUsage) << bad;
    EXPECT_NE(bad.err.find("station_address: 1.5 is not a whole number"), std::string::npos) << bad;
    EXPECT_EQ(sim->repliesSent(), before);
}

TEST_F(OnSimulator, RestoreChangesTheLineAndAddressLastAndVerifiesThere) {
    writeFile(file("line.json"), R"({"format": "vt36ctl-backup", "version": 1, "settings": {
        "station_address": "5", "baud_rate": "19200", "stop_bits": "2", "parity": "even",
        "alarm_temp_high": "30.5", "sensor_type": "K"}})");
    const CtlRun r = onCom3({"restore", file("line.json")});
    ASSERT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(reg(reg::kStationAddress), 5);
    EXPECT_EQ(reg(reg::kBaudRate), 6);
    EXPECT_EQ(reg(reg::kStopBits), 2);
    EXPECT_EQ(reg(reg::kParity), 2);
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 305);
    EXPECT_EQ(reg(reg::kSensorType), 0x10);
    const CtlRun at = onCom3({"--baud", "19200", "--stop-bits", "2", "--parity", "even", "--address", "5",
                              "diff", file("line.json")});
    EXPECT_EQ(at.status, kExitDone) << at;
}

// A rate the PC port cannot follow is refused unless --force; forced, it is written last, said
// plainly, and never reported as done.
TEST_F(OnSimulator, RestoreToARateThePcCannotFollow) {
    writeFile(file("56000.json"), R"({"format": "vt36ctl-backup", "version": 1, "settings": {
        "baud_rate": "56000", "alarm_temp_high": "30"}})");
    const CtlRun refused = onCom3({"restore", file("56000.json")});
    EXPECT_EQ(refused.status, kExitFailed) << refused;
    EXPECT_NE(refused.err.find("this PC's port cannot be set to 56000 bit/s"), std::string::npos) << refused;
    EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused;
    EXPECT_EQ(reg(reg::kBaudRate), 5);
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 350);
    const CtlRun dry = onCom3({"restore", file("56000.json"), "--dry-run"});
    EXPECT_EQ(dry.status, kExitFailed) << dry;
    EXPECT_NE(dry.out.find("write baud_rate=56000 (module: 9600) [refused: this PC's port cannot follow it"),
              std::string::npos)
        << dry;
    const CtlRun set = onCom3({"set", "stop_bits=1.5"});
    EXPECT_EQ(set.status, kExitFailed) << set;
    EXPECT_NE(set.err.find("cannot be set to 1.5 stop bits"), std::string::npos) << set;
    EXPECT_EQ(reg(reg::kStopBits), 0);

    const CtlRun r = onCom3({"restore", file("56000.json"), "--force"});
    EXPECT_EQ(r.status, kExitFailed) << r;
    EXPECT_NE(
        r.err.find("baud_rate: the module now runs at 56000 bit/s, which this PC port cannot be set to"),
        std::string::npos)
        << r;
    EXPECT_NE(r.err.find("written and verified: alarm_temp_high=30\n"), std::string::npos) << r;
    EXPECT_NE(r.err.find("written, not verified: baud_rate=56000"), std::string::npos) << r;
    EXPECT_EQ(reg(reg::kBaudRate), 9);
}

struct BadFile {
    const char* name;
    const char* text;
    const char* message;
};

// The row's name, so that test listings (ctest -N) read "GetParam() = <name>", not its bytes.
void PrintTo(const BadFile& row, std::ostream* os) {
    *os << row.name;
}

class BadBackupFile : public OnSimulator, public ::testing::WithParamInterface<BadFile> {};

// A hand-edited file is checked whole before anything goes on the line.
TEST_P(BadBackupFile, IsRefusedWithNothingSent) {
    writeFile(file("bad.json"), GetParam().text);
    for (const char* command : {"restore", "diff"}) {
        const CtlRun r = onCom3({command, file("bad.json")});
        EXPECT_EQ(r.status, kExitUsage) << r;
        EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r;
    }
    EXPECT_EQ(sim->repliesSent(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadBackupFile,
    ::testing::Values(
        BadFile{"OneBadValue",
                R"({"format": "vt36ctl-backup", "version": 1, "settings": {"alarm_temp_high": "30",
                    "relay_mode": "mode1", "alarm_temp_low": "minus five", "parity": "odd"}})",
                "alarm_temp_low"},
        BadFile{"NotJson", "{\"format\": ", "not JSON"},
        BadFile{"OtherFormat", R"({"format": "something", "version": 1, "settings": {}})",
                "not a vt36ctl backup"},
        BadFile{"LaterVersion", R"({"format": "vt36ctl-backup", "version": 3, "settings": {}})", "version 3"},
        BadFile{"UnknownKey", R"({"format": "vt36ctl-backup", "version": 1, "settings": {"alarm": "1"}})",
                "unknown setting 'alarm'"},
        BadFile{"MeasurementAsSetting",
                R"({"format": "vt36ctl-backup", "version": 1, "settings": {"temperature": "20"}})",
                "temperature is information"},
        BadFile{"ValueNotText",
                R"({"format": "vt36ctl-backup", "version": 1, "settings": {"autosend": [1]}})", "autosend"},
        BadFile{"Refused43000",
                R"({"format": "vt36ctl-backup", "version": 1, "settings": {"baud_rate": "43000"}})",
                "baud_rate"}),
    [](const auto& row) { return std::string(row.param.name); });

// The module stops answering in the middle of a restore: the report says exactly what was written.
TEST_F(OnSimulator, RestoreThatLosesTheModuleHalfWay) {
    writeFile(file("m.json"), R"({"format": "vt36ctl-backup", "version": 1, "settings": {
        "alarm_temp_high": "30", "alarm_temp_low": "1", "alarm_hum_high": "70", "alarm_hum_low": "10"}})");
    // Learn how many replies the reading takes, then let the module answer those, the first write
    // and its read-back, and the second write's echo, and fall silent.
    ASSERT_EQ(onCom3({"restore", file("m.json"), "--dry-run"}).status, kExitDone);
    const auto reads = sim->repliesSent();
    sim::Faults f;
    f.silentAfter = 2 * reads + 3;
    sim->setFaults(f);
    const CtlRun r = onCom3({"restore", file("m.json")});
    EXPECT_EQ(r.status, kExitNoAnswer) << r;
    EXPECT_NE(r.err.find("written and verified: alarm_temp_high=30\n"), std::string::npos) << r;
    EXPECT_NE(r.err.find("written, not verified: alarm_temp_low=1 (read back: no answer)"), std::string::npos)
        << r;
    EXPECT_NE(r.err.find("not written: alarm_hum_high=70, alarm_hum_low=10"), std::string::npos) << r;
    EXPECT_EQ(reg(reg::kAlarmTempLow), 10);
    // Nothing more was sent to a module that stopped answering.
    EXPECT_EQ(reg(reg::kAlarmHumHigh), 800);

    // Lost one step earlier, the second write goes without its echo: it may or may not be done.
    ASSERT_EQ(onCom3({"restore", file("m.json"), "--dry-run"}).status, kExitNoAnswer); // silent now
    sim->setFaults({});
    sim->writeRegister(reg::kAlarmTempHigh, 350);
    sim->writeRegister(reg::kAlarmTempLow, 50);
    f.silentAfter = sim->repliesSent() + reads + 2;
    sim->setFaults(f);
    const CtlRun r2 = onCom3({"restore", file("m.json")});
    EXPECT_EQ(r2.status, kExitNoAnswer) << r2;
    EXPECT_NE(r2.err.find("sent without an echo, may or may not be written: alarm_temp_low=1"),
              std::string::npos)
        << r2;
    EXPECT_NE(r2.err.find("not written: alarm_hum_high=70, alarm_hum_low=10"), std::string::npos) << r2;
}

class ScanAndDetect : public OnSimulator {
protected:
    vt36::sim::Options options() override {
        auto opt = OnSimulator::options();
        opt.address = 7;
        opt.baudPosition = 6; // 19200
        return opt;
    }
};

TEST_F(ScanAndDetect, ScanFindsTheModuleAtItsAddressAndRate) {
    const CtlRun r = onCom3({"scan", "--addresses", "5-8", "--rates", "9600,19200"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(r.out, "COM3 19200 7 hardware_id=" + std::to_string(reg(reg::kHardwareId)) + "\n");
    const CtlRun none = onCom3({"scan", "--addresses", "1-3", "--rates", "19200"});
    EXPECT_EQ(none.status, kExitNoAnswer) << none;
}

// On a terminal the scan draws its progress on stderr and clears it; the list on stdout stays clean.
TEST_F(ScanAndDetect, ScanProgressOnATerminal) {
    std::ostringstream out, err;
    Console console{out, err, true};
    EXPECT_EQ(run({"--port", "COM3", "--baud", "19200", "scan", "--addresses", "6-7"}, console), kExitDone);
    EXPECT_EQ(out.str(), "COM3 19200 7 hardware_id=" + std::to_string(reg(reg::kHardwareId)) + "\n");
    EXPECT_NE(err.str().find("\r19200 bit/s [###############...............] 1/2"), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().back(), '\r');
}

// The search covers COM1-COM16 and the port folder's entries beyond them; a port that opens but
// stays silent is passed over.
TEST_F(ScanAndDetect, DetectFindsTheModuleInThePortFolder) {
    PtyPair silent;
    ASSERT_TRUE(ports.link(2, silent.slavePath()));
    ports.unlink(3);
    ASSERT_TRUE(ports.link(20, QString::fromStdString(sim->slavePath())));
    const CtlRun r = ctl({"detect"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(r.out.rfind("COM20 19200: a module at address 7 (07 03 0A", 0), 0u) << r;
    // Every probe went to address 0 with the window's frame.
    const vt36::Bytes heard = silent.drainMaster();
    ASSERT_GE(heard.size(), 8u);
    EXPECT_EQ(vt36::Bytes(heard.begin(), heard.begin() + 8),
              (vt36::Bytes{0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x84, 0x18}));

    ports.unlink(20);
    EXPECT_EQ(ctl({"detect"}).status, kExitNoAnswer);
}

TEST_F(OnSimulator, WatchWritesTimestampedLinesAndACompleteCsv) {
    const CtlRun r = onCom3({"watch", "temperature", "humidity", "relay_mode", "--interval", "0.05",
                             "--count", "3", "--csv", file("log.csv")});
    EXPECT_EQ(r.status, kExitDone) << r;
    static const QRegularExpression line(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) temperature=23.5 "
        "humidity=45.2 relay_mode=mode1$"));
    const QStringList lines = QString::fromStdString(r.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r;
    for (const QString& l : lines)
        EXPECT_TRUE(line.match(l).hasMatch()) << l.toStdString();
    const QStringList csv = QString::fromStdString(readFile(file("log.csv"))).split(u'\n');
    ASSERT_EQ(csv.size(), 5); // header, three rows, and the end of the last line
    // The header carries the units.
    EXPECT_EQ(csv[0], QStringLiteral("time,temperature (°C),humidity (%RH),relay_mode"));
    EXPECT_TRUE(csv[3].endsWith(QStringLiteral(",23.5,45.2,mode1")));
    EXPECT_EQ(csv[4], QString());
}

// Fresh modules, one after another at address 1 on the bench: each moved to the next address,
// verified there and printed, until Ctrl-C.
TEST_F(OnSimulator, AssignNumbersEachModuleConnected) {
    QProcess p;
    p.start(QStringLiteral(VT36CTL_BIN), {"--port", "COM3", "assign", "--from", "10"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    auto waitFor = [&](int lines) {
        for (int i = 0; i < 100 && out.count('\n') < lines; ++i)
            if (p.waitForReadyRead(100))
                out += p.readAllStandardOutput();
        return out.count('\n') >= lines;
    };
    ASSERT_TRUE(waitFor(1)) << out.toStdString();
    EXPECT_EQ(reg(reg::kStationAddress), 10);
    // The next module: another ID, at the address it ships with.
    sim->writeRegister(reg::kHardwareId, 5000);
    sim->writeRegister(reg::kStationAddress, 1);
    ASSERT_TRUE(waitFor(2)) << out.toStdString();
    EXPECT_EQ(reg(reg::kStationAddress), 11);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    out += p.readAllStandardOutput();
    EXPECT_EQ(out.toStdString(), "COM3 10 36017\nCOM3 11 5000\n");
    EXPECT_EQ(p.exitCode(), 0);
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_NE(err.find("COM3: connect the next module (it gets address 11)"), std::string::npos) << err;
    EXPECT_NE(err.find("COM3: 2 modules numbered, 10 to 11"), std::string::npos) << err;
}

// The readings carry the old correction: the new one makes the average read as the reference.
TEST_F(OnSimulator, CalibrateFromAReference) {
    sim->writeRegister(reg::kTempCorrection, 2); // 0.2: the module reads 23.7
    const CtlRun r = onCom3({"calibrate", "--reference-temperature", "23", "--reference-humidity", "50",
                             "--samples", "3", "--interval", "0.05"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(
        r.out,
        "temp_correction 0.2 -> -0.5: temperature read 23.7 (average of 3), reference 23, now reads 23\n"
        "hum_correction 0 -> 4.8: humidity read 45.2 (average of 3), reference 50, now reads 50\n")
        << r;
    EXPECT_EQ(reg(reg::kTempCorrection), static_cast<std::uint16_t>(-5));
    EXPECT_EQ(reg(reg::kHumCorrection), 48);
    // Into the line's report, as a row of its own.
    const CtlRun row = onCom3(
        {"calibrate", "--reference-temperature", "23.5", "--samples", "1", "--report", file("line.jsonl")});
    EXPECT_EQ(row.status, kExitDone) << row;
    const QJsonObject o = jsonObject(readFile(file("line.jsonl")));
    EXPECT_EQ(o.value("result").toString(), QStringLiteral("PASS"));
    EXPECT_EQ(o.value("changed").toArray(),
              (QJsonArray{QJsonObject{{"key", "temp_correction"}, {"old", -0.5}, {"new", 0}}}));
    // A sensor in error gives nothing to calibrate from: nothing is written.
    sim->setSensorError(true);
    const CtlRun bad = onCom3({"calibrate", "--reference-temperature", "20", "--samples", "1"});
    EXPECT_EQ(bad.status, kExitFailed) << bad;
    EXPECT_NE(bad.err.find("temperature: the sensor reports an error; nothing was written"),
              std::string::npos)
        << bad;
    EXPECT_EQ(reg(reg::kTempCorrection), 0);
    EXPECT_EQ(onCom3({"calibrate"}).status, kExitUsage);
}

TEST_F(OnSimulator, ClockReadsAndSetsFromThePcClock) {
    const CtlRun r = onCom3({"clock"});
    EXPECT_EQ(r.status, kExitDone) << r;
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(r.out).trimmed(), Qt::ISODate).isValid()) << r;
    // Put the module's clock elsewhere, then set it from the PC's.
    ASSERT_EQ(onCom3({"set", "clock=2030-01-02T03:04:05"}).status, kExitDone);
    EXPECT_EQ(reg(reg::kClockFirst), 0x30);
    const CtlRun set = onCom3({"clock", "--set"});
    EXPECT_EQ(set.status, kExitDone) << set;
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(reg(reg::kClockFirst), ((now.date().year() % 100 / 10) << 4) | (now.date().year() % 10));
    EXPECT_EQ(reg(reg::kClockFirst + 5), now.date().dayOfWeek()); // Monday = 1
}

TEST_F(OnSimulator, ResetIsConfirmedOnlyInsideItsWindow) {
    sim->writeRegister(reg::kStationAddress, 7);
    sim->writeRegister(reg::kBaudRate, 3); // 2400
    sim->restart();
    const CtlRun ok = onCom3({"--baud", "2400", "--address", "7", "reset", "--yes"});
    EXPECT_EQ(ok.status, kExitDone) << ok;
    EXPECT_EQ(ok.out, "reset confirmed: the module now runs at 9600 8N1, address 1\n");
    EXPECT_EQ(reg(reg::kStationAddress), 1);
    EXPECT_EQ(reg(reg::kBaudRate), 5);

    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const CtlRun late = onCom3({"reset", "--yes"});
    EXPECT_EQ(late.status, kExitFailed) << late;
    EXPECT_NE(late.err.find("refused the reset: device failure (exception 04)"), std::string::npos) << late;

    const CtlRun restart = onCom3({"restart", "--yes"});
    EXPECT_EQ(restart.status, kExitDone) << restart;
    // The restart opened the reset window again.
    EXPECT_EQ(onCom3({"reset", "--yes"}).status, kExitDone);
}

TEST(Program, ListNamesEverySettingWithoutAPort) {
    const CtlRun r = ctl({"--json", "list"});
    ASSERT_EQ(r.status, kExitDone) << r;
    const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(static_cast<std::size_t>(rows.size()), allSettings().size());
    EXPECT_EQ(rows[0].toObject().value("key").toString(), QLatin1String(allSettings()[0].key));
    const CtlRun text = ctl({"list"});
    static const QRegularExpression row(
        QStringLiteral("\nstation_address +rw +0x001E +unsigned +1\\.\\.247 "));
    EXPECT_TRUE(row.match(QString::fromStdString(text.out)).hasMatch()) << text;
    EXPECT_NE(text.out.find("clock"), std::string::npos);
    // The values this PC's port cannot follow are named, in both forms.
    EXPECT_NE(text.out.find("Note: baud_rate 56000: this PC's port cannot be set to that"), std::string::npos)
        << text;
    EXPECT_NE(text.out.find("Note: stop_bits 1.5:"), std::string::npos) << text;
    for (const auto& v : rows) {
        if (v.toObject().value("key").toString() == QLatin1String("baud_rate")) {
            EXPECT_EQ(v.toObject().value("pc_cannot_follow").toArray(), QJsonArray{QStringLiteral("56000")});
        }
    }
}

// PORT:A-B gives a port its own modules; a server's TCP port or a device name's colons are not
// taken for addresses.
TEST(Program, PortsNameTheirOwnModules) {
    struct Case {
        const char* ports;
        std::vector<std::string> names;
        std::map<std::string, std::vector<int>> own;
    };
    for (const Case& c : std::vector<Case>{
             {"COM3:1-3,COM4:7", {"COM3", "COM4"}, {{"COM3", {1, 2, 3}}, {"COM4", {7}}}},
             {"COM3,COM4:2-3", {"COM3", "COM4"}, {{"COM4", {2, 3}}}},
             {"tcp://10.0.0.5:7001", {"tcp://10.0.0.5:7001"}, {}},
             {"tcp://10.0.0.5:7001:1-2", {"tcp://10.0.0.5:7001"}, {{"tcp://10.0.0.5:7001", {1, 2}}}},
             {"rfc2217://[fe80::1]:7001", {"rfc2217://[fe80::1]:7001"}, {}},
             {"/dev/serial/by-path/pci-0:1.0-port0", {"/dev/serial/by-path/pci-0:1.0-port0"}, {}},
         }) {
        const Parsed p = parseArguments({"--port", c.ports, "apply", "golden.json"});
        ASSERT_TRUE(p.ok()) << c.ports << ": " << p.error;
        EXPECT_EQ(p.options.ports, c.names) << c.ports;
        EXPECT_EQ(p.options.portAddresses, c.own) << c.ports;
    }
    EXPECT_NE(parseArguments({"--port", "COM3:0-300", "apply", "g.json"}).error.find("--port COM3"),
              std::string::npos);
    EXPECT_NE(
        parseArguments({"--port", "COM3:1-2", "set", "relay_mode=mode2"}).error.find("takes no addresses"),
        std::string::npos);
}

TEST(Program, HelpForTheProgramAndEachCommand) {
    EXPECT_EQ(ctl({"--help"}).out, programHelp());
    for (const std::string& c : commandNames()) {
        const CtlRun r = ctl({c, "--help"});
        EXPECT_EQ(r.status, kExitDone) << c;
        EXPECT_EQ(r.out.rfind("Usage: vt36ctl", 0), 0u) << c;
        EXPECT_EQ(ctl({"help", c}).out, r.out) << c;
        // Every command is in the program's help.
        EXPECT_NE(programHelp().find("\n  " + c + " "), std::string::npos) << c;
    }
    EXPECT_EQ(ctl({"help", "fly"}).status, kExitUsage);
    EXPECT_EQ(ctl({"--version"}).out.rfind("vt36ctl ", 0), 0u);
}

} // namespace

namespace {

// A module that sends every reply twice: the backup holds the module's own values all the same.
TEST_F(OnSimulator, BackupOfAModuleThatAnswersTwiceHoldsItsOwnValues) {
    ASSERT_EQ(onCom3({"backup", file("clean.json")}).status, kExitDone);
    sim->setAnswerTwice(true);
    const CtlRun r = onCom3({"backup", file("twice.json")});
    ASSERT_EQ(r.status, kExitDone) << r;
    EXPECT_EQ(jsonObject(readFile(file("twice.json"))).value("settings").toObject(),
              jsonObject(readFile(file("clean.json"))).value("settings").toObject());
    // And a restore onto it ends by reading every setting back.
    sim->writeRegister(reg::kAlarmTempHigh, 111);
    const CtlRun restore = onCom3({"restore", file("clean.json")});
    EXPECT_EQ(restore.status, kExitDone) << restore;
    EXPECT_EQ(reg(reg::kAlarmTempHigh), 350);
}

// A clock that was never set reads all zeros: the backup is written all the same, the clock kept
// as null with its raw words, and a warning says so; get --all warns the same way.
TEST_F(OnSimulator, ClockThatDoesNotDecodeIsAWarning) {
    for (std::uint16_t r = 0x3C; r <= 0x42; ++r)
        sim->writeRegister(r, 0);
    const CtlRun r = onCom3({"backup", file("m.json")});
    ASSERT_EQ(r.status, kExitDone) << r;
    EXPECT_NE(r.err.find("warning: clock:"), std::string::npos) << r;
    const QJsonObject info = jsonObject(readFile(file("m.json"))).value("information").toObject();
    EXPECT_TRUE(info.value("clock").isNull());
    EXPECT_EQ(info.value("clock_raw").toArray().size(), 7);
    EXPECT_EQ(onCom3({"restore", file("m.json")}).status, kExitDone);
    const CtlRun all = onCom3({"get", "--all"});
    EXPECT_EQ(all.status, kExitDone) << all;
    EXPECT_NE(all.err.find("warning: clock:"), std::string::npos) << all;
    // Asked for by name, a clock that does not decode is a failure.
    EXPECT_EQ(onCom3({"get", "clock"}).status, kExitFailed);
}

// With --json an error is an object naming it, never the "{}" of no differences.
TEST_F(OnSimulator, JsonErrorsAreObjects) {
    ASSERT_EQ(onCom3({"backup", file("m.json")}).status, kExitDone);
    sim->setSilent(true);
    const CtlRun d = onCom3({"--json", "diff", file("m.json")});
    EXPECT_EQ(d.status, kExitNoAnswer) << d;
    EXPECT_EQ(jsonObject(d.out).value("error").toString(), QStringLiteral("no answer")) << d;
    const CtlRun g = onCom3({"--json", "clock"});
    EXPECT_EQ(g.status, kExitNoAnswer) << g;
    EXPECT_EQ(jsonObject(g.out).value("exit_status").toInt(), kExitNoAnswer) << g;
}

// The order blocks are read in: no reply as long as the one before it wherever the counts allow
// (such a pair makes the line wait out a possible copy), and every block read exactly once.
struct OrderCase {
    const char* name;
    std::vector<std::uint16_t> counts;
    std::size_t alikeNeighbours; // the fewest the counts allow
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ReplyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ReplyOrder, NoTwoRepliesAlikeInARowWhereTheCountsAllow) {
    const OrderCase& c = GetParam();
    const std::vector<std::size_t> order = replyOrder(c.counts);
    std::vector<std::size_t> seen = order;
    std::sort(seen.begin(), seen.end());
    std::vector<std::size_t> all(c.counts.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    ASSERT_EQ(seen, all) << "each block once";
    std::size_t alike = 0;
    for (std::size_t k = 1; k < order.size(); ++k)
        alike += c.counts[order[k]] == c.counts[order[k - 1]];
    EXPECT_EQ(alike, c.alikeNeighbours);
    if (c.alikeNeighbours == 0 && std::adjacent_find(c.counts.begin(), c.counts.end()) == c.counts.end()) {
        EXPECT_EQ(order, all) << "already apart: kept in register order";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyOrder,
                         ::testing::Values(OrderCase{"empty", {}, 0}, OrderCase{"one", {3}, 0},
                                           OrderCase{"apart_already", {2, 1, 3, 1, 2}, 0},
                                           // What a backup asks for, in register order.
                                           OrderCase{"backup", {2, 1, 1, 1, 2, 3, 3, 2, 7, 1, 1, 2, 6, 8}, 0},
                                           OrderCase{"half_alike", {1, 1, 1, 2, 3}, 0},
                                           OrderCase{"too_many_alike", {1, 1, 1, 1, 2}, 2},
                                           OrderCase{"all_alike", {4, 4, 4}, 2}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
