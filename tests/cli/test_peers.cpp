// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl as a program (the built binary), and against pymodbus's RTU server as an independent
// module: frames another implementation accepts, a backup of its registers restored onto the
// simulated module.
#include "device/settings.h"
#include "tests/cli/clifixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace vt36;

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        QThread::msleep(10);
    }
    return done();
}

// Ctrl-C ends a watch cleanly: the exit status is 0 and the CSV holds whole rows only.
TEST_F(OnSimulator, WatchStopsCleanlyOnCtrlC) {
    const QString csv = work.filePath(QStringLiteral("log.csv"));
    QProcess p;
    p.start(QStringLiteral(VT36CTL_BIN),
            {QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("watch"),
             QStringLiteral("--interval"), QStringLiteral("0.05"), QStringLiteral("--csv"), csv});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The log replaces log.csv when watch ends; meanwhile the samples show on standard output.
    QByteArray out;
    ASSERT_TRUE(waitFor(
        [&] {
            p.waitForReadyRead(10);
            out += p.readAllStandardOutput();
            return out.count('\n') >= 4;
        },
        5000))
        << p.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const std::string text = readFile(csv.toStdString());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const QStringList rows = QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], QStringLiteral("time,temperature (°C),humidity (%RH)"));
    for (const QString& row : rows.mid(1))
        EXPECT_TRUE(row.endsWith(QStringLiteral(",23.5,45.2"))) << row.toStdString();
    // As many lines on standard output as rows in the file.
    out += p.readAllStandardOutput();
    EXPECT_EQ(out.count('\n'), rows.size() - 1);
}

TEST(Binary, ExitStatusesOfTheProgram) {
    TempPortDir ports;
    struct Case {
        QStringList args;
        int status;
    };
    for (const Case& c : {Case{{QStringLiteral("--version")}, 0}, Case{{QStringLiteral("bogus")}, 2},
                          Case{{QStringLiteral("--port"), QStringLiteral("COM7"), QStringLiteral("get"),
                                QStringLiteral("temperature")},
                               3}}) {
        QProcess p;
        p.start(QStringLiteral(VT36CTL_BIN), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.status) << c.args.join(u' ').toStdString();
    }
}

// pymodbus's RTU server behind a socat pty pair, as a second, independent module.
class OnPymodbus : public OnSimulator {
protected:
    void SetUp() override {
        OnSimulator::SetUp();
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/socat")))
            GTEST_FAIL() << "socat is missing (scripts/install-deps.sh installs it)";
        const QString serverSide = work.filePath(QStringLiteral("server"));
        const QString toolSide = work.filePath(QStringLiteral("tool"));
        socat.start(QStringLiteral("/usr/bin/socat"), {QStringLiteral("pty,raw,echo=0,link=") + serverSide,
                                                       QStringLiteral("pty,raw,echo=0,link=") + toolSide});
        ASSERT_TRUE(
            waitFor([&] { return QFileInfo::exists(serverSide) && QFileInfo::exists(toolSide); }, 5000));
        QStringList args{QStringLiteral(VT36_PYMODBUS_SERVER), serverSide};
        for (const char* r : kRegisters)
            args << QString::fromLatin1(r);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("/usr/bin/python3"), args);
        ASSERT_TRUE(server.waitForReadyRead(15000)) << "pymodbus server did not start";
        ASSERT_EQ(server.readLine().trimmed(), QByteArray("serving"));
        QThread::msleep(300); // the serial port opens just after the store is built
        ASSERT_TRUE(ports.link(4, toolSide));
    }
    void TearDown() override {
        for (QProcess* p : {&server, &socat})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }
    // vt36ctl --port COM4 (pymodbus), with room for a Python server's turnaround.
    CtlRun onCom4(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "COM4", "--timeout", "1000"});
        return ctl(args);
    }
    static constexpr const char* kRegisters[] = {
        "0x0000=253",    "0x0001=612",    "0x0007=0x1E",   "0x000C=1",    "0x000E=1",    "0x001E=1",
        "0x001F=5",      "0x0021=4660",   "0x0031=0xFFFB", "0x0032=12",   "0x0033=2",    "0x0035=255",
        "0x0036=0xFF9C", "0x003C=0x26",   "0x003D=0x12",   "0x003E=0x31", "0x003F=0x10", "0x0040=0x05",
        "0x0041=0x04",   "0x0042=0x30",   "0x0050=1091",   "0x005A=3",    "0x0097=5",    "0x0098=0xFFFE",
        "0x009B=305",    "0x009C=0xFFF6", "0x009D=900",    "0x009E=100",  "0x009F=1",    "0x00A3=1",
        "0x00A4=1",      "0x00A5=650",    "0x00A6=250",    "0x00A7=15",   "0x00A8=5",    "0x00A9=30",
        "0x00AA=10"};
    QProcess socat;
    QProcess server;
};

TEST_F(OnPymodbus, GetAndSet) {
    EXPECT_EQ(onCom4({"get", "alarm_temp_high", "relay_on_time", "sensor_type", "clock", "temperature"}).out,
              "alarm_temp_high=30.5\nrelay_on_time=-5\nsensor_type=RES\nclock=2026-12-31T10:05:30\n"
              "temperature=25.3\n");
    const CtlRun set = onCom4({"set", "alarm_temp_low=-12.5", "relay_mode=remote", "autosend_protocol=1"});
    EXPECT_EQ(set.status, 0) << set;
    EXPECT_EQ(onCom4({"get", "alarm_temp_low", "relay_mode", "autosend_protocol"}).out,
              "alarm_temp_low=-12.5\nrelay_mode=remote\nautosend_protocol=1\n");
}

// Cloning: a backup of one module restored onto another, compared setting by setting.
TEST_F(OnPymodbus, BackupRestoredOntoTheSimulator) {
    const std::string backup = file("pymodbus.json");
    const CtlRun b = onCom4({"backup", backup});
    ASSERT_EQ(b.status, 0) << b;
    // Another module's file: restored only when told so.
    const CtlRun r = onCom3({"restore", backup, "--yes"});
    ASSERT_EQ(r.status, 0) << r;
    const QJsonObject from =
        QJsonDocument::fromJson(QByteArray::fromStdString(onCom4({"--json", "get", "--all"}).out)).object();
    const QJsonObject to =
        QJsonDocument::fromJson(QByteArray::fromStdString(onCom3({"--json", "get", "--all"}).out)).object();
    int compared = 0;
    for (const Setting& s : allSettings()) {
        if (!s.restorable())
            continue;
        ASSERT_TRUE(from.contains(QLatin1String(s.key))) << s.key;
        EXPECT_EQ(to.value(QLatin1String(s.key)), from.value(QLatin1String(s.key))) << s.key;
        ++compared;
    }
    EXPECT_GT(compared, 20);
    EXPECT_EQ(onCom3({"diff", backup}).status, 0);
}

} // namespace
