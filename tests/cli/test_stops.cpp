// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl as a program under signals and hostile outputs: Ctrl-C and SIGTERM once and twice
// during reads and restores (timed, each bounded), a full standard output, targets that are no
// files, a log whose port does not open, and our input echoed to the terminal.
#include "cli/options.h"
#include "tests/cli/clifixture.h"

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace vt36::cli;

namespace {

struct Ran {
    int status = -1;
    bool normalExit = false;
    std::string out, err;
    qint64 afterLastSignalMs = -1; // from the last signal to the exit
};

// Runs vt36ctl; sends each signal at its time (ms from the start); waits at most 10 s.
Ran runProgram(const QStringList& args, const std::vector<std::pair<int, int>>& sends = {},
               const QString& stdoutFile = {}) {
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    QElapsedTimer clock;
    p.start(QStringLiteral(VT36CTL_BIN), args);
    Ran r;
    if (!p.waitForStarted(5000))
        return r;
    clock.start();
    qint64 lastSignal = -1;
    for (const auto& [atMs, sig] : sends) {
        while (clock.elapsed() < atMs && p.state() == QProcess::Running)
            p.waitForFinished(int(std::max<qint64>(1, atMs - clock.elapsed())));
        if (p.state() != QProcess::Running)
            break;
        ::kill(static_cast<pid_t>(p.processId()), sig);
        lastSignal = clock.elapsed();
    }
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitCode();
    r.normalExit = p.exitStatus() == QProcess::NormalExit;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    r.afterLastSignalMs = lastSignal < 0 ? -1 : clock.elapsed() - lastSignal;
    return r;
}

std::ostream& operator<<(std::ostream& os, const Ran& r) {
    return os << "status " << r.status << ", " << r.afterLastSignalMs
              << " ms after the last signal\n--- stdout:\n"
              << r.out << "--- stderr:\n"
              << r.err;
}

struct StopCase {
    const char* name;
    int slowMs;          // the module's extra time before every reply
    const char* command; // "restore": a file of four alarm settings; "get": --all; "scan": 2-247
    std::vector<std::pair<int, int>> sends;
    int status;                    // the exit status
    qint64 withinMs;               // from the last signal to the exit
    std::vector<const char*> says; // on standard error
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class Stops : public OnSimulator, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, EndWithinOneReplyWindowWithTheReport) {
    const StopCase& c = GetParam();
    sim->setSlow(std::chrono::milliseconds(c.slowMs));
    QStringList args{QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--timeout"),
                     QStringLiteral("3000")};
    const bool restore = std::string(c.command) == "restore";
    if (restore) {
        writeFile(file("b.json"), R"({"format": "vt36ctl-backup", "version": 1, "settings": {
            "alarm_temp_high": "31.0", "alarm_temp_low": "-1.0", "alarm_hum_high": "81.0", "alarm_hum_low": "11.0"}})");
        args << QStringLiteral("restore") << QString::fromStdString(file("b.json"));
    } else if (std::string(c.command) == "scan") {
        args << QStringLiteral("scan") << QStringLiteral("--addresses") << QStringLiteral("2-247");
    } else {
        args << QStringLiteral("get") << QStringLiteral("--all");
    }
    const Ran r = runProgram(args, c.sends);
    RecordProperty("ms_from_last_signal_to_exit", std::to_string(r.afterLastSignalMs));
    ASSERT_TRUE(r.normalExit) << r;
    EXPECT_EQ(r.status, c.status) << r;
    EXPECT_GE(r.afterLastSignalMs, 0) << r;
    EXPECT_LE(r.afterLastSignalMs, c.withinMs) << r;
    for (const char* text : c.says)
        EXPECT_NE(r.err.find(text), std::string::npos) << "expected '" << text << "'\n" << r;
    // What the report calls verified is what the module holds; what it calls not written is not.
    if (restore && r.err.find("written and verified: alarm_temp_high=31") != std::string::npos) {
        EXPECT_EQ(reg(vt36::reg::kAlarmTempHigh), 310);
    }
    if (restore && r.err.find("not written: ") != std::string::npos &&
        r.err.find("alarm_hum_low=11", r.err.find("not written: ")) != std::string::npos) {
        EXPECT_NE(reg(0x009E), 110);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Stops,
    ::testing::Values(
        // Reads of 14 blocks, 150 ms each: the stop comes after the block in flight, not the rest.
        StopCase{"get_all_sigterm",
                 150,
                 "get",
                 {{400, SIGTERM}},
                 128 + SIGTERM,
                 400,
                 {"SIGTERM: stopping after the request in flight", "stopped by SIGTERM"}},
        StopCase{"get_all_sigint", 150, "get", {{400, SIGINT}}, 128 + SIGINT, 400, {"stopped by SIGINT"}},
        // A closed terminal or a dropped ssh: an orderly stop too, never an end with nothing said.
        StopCase{"get_all_sighup",
                 150,
                 "get",
                 {{400, SIGHUP}},
                 128 + SIGHUP,
                 400,
                 {"SIGHUP: stopping after the request in flight", "stopped by SIGHUP"}},
        // One read, then write and read-back per setting at about 300 ms each.
        StopCase{"restore_sigint_once",
                 150,
                 "restore",
                 {{700, SIGINT}},
                 128 + SIGINT,
                 400,
                 {"stopped by SIGINT before", "written and verified: alarm_temp_high=31", "not written: "}},
        // A second signal while a reply is 800 ms away: at once, the report still printed.
        StopCase{"restore_sigint_twice",
                 800,
                 "restore",
                 {{2000, SIGINT}, {2100, SIGINT}},
                 128 + SIGINT,
                 150,
                 {"SIGINT again: stopped at once", "alarm_temp_high=31", "not written: "}},
        // Addresses where no module answers: each try waits its whole window (3 s here); the stop ends
        // the scan within that one window.
        StopCase{"scan_sigterm",
                 0,
                 "scan",
                 {{500, SIGTERM}},
                 128 + SIGTERM,
                 3200,
                 {"SIGTERM: stopping after the request in flight"}},
        StopCase{"restore_sigterm_then_sigint",
                 800,
                 "restore",
                 {{2000, SIGTERM}, {2100, SIGINT}},
                 128 + SIGTERM,
                 150,
                 {"stopped at once", "not written: "}}),
    [](const auto& row) { return std::string(row.param.name); });

// A full standard output is an error, not a success.
TEST_F(OnSimulator, AFullStandardOutputFails) {
    for (const QStringList& args : {QStringList{QStringLiteral("list")},
                                    QStringList{QStringLiteral("--port"), QStringLiteral("COM3"),
                                                QStringLiteral("backup"), QStringLiteral("-")},
                                    QStringList{QStringLiteral("--port"), QStringLiteral("COM3"),
                                                QStringLiteral("get"), QStringLiteral("--all")}}) {
        const Ran r = runProgram(args, {}, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.status, kExitFailed) << args.join(u' ').toStdString() << "\n" << r;
        EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r;
    }
}

TEST_F(OnSimulator, TargetsThatAreNoFilesAreRefusedBeforeTheLineIsUsed) {
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0666), 0);
    ASSERT_EQ(::symlink("/dev/null", file("null").c_str()), 0);
    for (const char* name : {"fifo", "null"}) {
        const CtlRun r = onCom3({"backup", file(name)});
        EXPECT_EQ(r.status, kExitUsage) << r;
        EXPECT_NE(r.err.find("not replaced"), std::string::npos) << r;
    }
    struct stat st {};
    ASSERT_EQ(::lstat(file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(sim->repliesSent(), 0u);
}

TEST_F(OnSimulator, ALogWhosePortDoesNotOpenLeavesTheOldLog) {
    writeFile(file("log.csv"), "old rows\n");
    const CtlRun r = ctl({"--port", "COM9", "watch", "--count", "1", "--csv", file("log.csv")});
    EXPECT_EQ(r.status, kExitNoPort) << r;
    EXPECT_EQ(readFile(file("log.csv")), "old rows\n");
    // And once it opens, the log replaces the old one whole.
    const CtlRun ok = onCom3({"watch", "--count", "2", "--interval", "0.05", "--csv", file("log.csv")});
    EXPECT_EQ(ok.status, kExitDone) << ok;
    EXPECT_EQ(QString::fromStdString(readFile(file("log.csv"))).count(u'\n'), 3);
}

TEST_F(OnSimulator, RestoreOfDevZeroIsRefusedAtOnce) {
    QElapsedTimer t;
    t.start();
    const CtlRun r = onCom3({"restore", "/dev/zero", "--dry-run"});
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_NE(r.status, kExitDone) << r;
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r;
    EXPECT_EQ(sim->repliesSent(), 0u);
}

// What we quote from the command line or a file reaches the terminal escaped.
TEST_F(OnSimulator, OurInputReachesTheTerminalEscaped) {
    writeFile(file("evil.json"), "{\"format\": \"vt36ctl-backup\", \"version\": 1, \"settings\": "
                                 "{\"\\u001b]0;owned\\u0007\": \"1\"}}");
    for (const QStringList& args :
         {QStringList{QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("get"),
                      QStringLiteral("\x1b[2Jtemperature")},
          QStringList{QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("restore"),
                      QString::fromStdString(file("evil.json"))}}) {
        const Ran r = runProgram(args);
        EXPECT_NE(r.status, kExitDone) << r;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r;
        EXPECT_NE(r.err.find("\\x1b"), std::string::npos) << r;
    }
}

} // namespace
