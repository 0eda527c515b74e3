// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl's speed beside a plain libmodbus client (bench_modbus_reads) and the line's own bound,
// each pair run side by side in one run, alternately, the median of each reported with its ratio:
//
//   backup at 9600 and 115200   vt36ctl backup FILE  vs  libmodbus reading the same blocks,
//                               with the RTU silence before each request                    goal <= 1.03
//   get at 9600 and 115200      vt36ctl get temperature  vs  libmodbus reading that register goal <= 2
//   scan of 247 addresses       vt36ctl scan at 9600  vs  the physical bound                 goal <= 1.5
//   apply                       8 modules on 2 lines  vs  4 modules on 1 line                goal <= 1.5
//
//   bench_speed [--runs N] [--no-scan] [--smoke]   (default 7 runs of each; exit 1 when a goal is
//                                                   missed, with --smoke only when a run fails)
//
// The blocks are not written down here: they are what vt36ctl backup itself asks for, heard by a
// simulator run with --verbose, so both sides always read the same.
#include "bench/timedrun.h"
#include "cli/rtu.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;
using vt36::cli::LineSettings;

namespace {

QString g_portDir;

using bench::median;
using bench::Run;

Run run(const QString& program, const QStringList& args) {
    return bench::timedRun(program, args, 120000);
}

// One vt36-sim process on COM<com> of the port folder.
class Sim {
public:
    bool start(int com, const QStringList& args, bool verbose = false) {
        m_link = g_portDir + QStringLiteral("/COM%1").arg(com);
        m_p.start(QStringLiteral(VT36_SIM_BIN), args + QStringList{"--no-drift", "--link", m_link} +
                                                    (verbose ? QStringList{"--verbose"} : QStringList{}));
        if (!m_p.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(5000);
        while (!QFileInfo::exists(m_link) && !deadline.hasExpired())
            QThread::msleep(10);
        return QFileInfo::exists(m_link);
    }
    ~Sim() {
        m_p.terminate();
        m_p.waitForFinished(3000);
    }
    QString device() const { return QFileInfo(m_link).symLinkTarget(); }
    QString takeErr() {
        QByteArray all;
        m_p.setReadChannel(QProcess::StandardError);
        while (m_p.waitForReadyRead(200))
            all += m_p.readAllStandardError();
        return QString::fromUtf8(all + m_p.readAllStandardError());
    }

private:
    QString m_link;
    QProcess m_p;
};

// The read blocks a command asks for, as START:COUNT, from a verbose simulator's log.
QStringList blocksHeard(const QString& log) {
    QStringList blocks;
    const QRegularExpression re(
        QStringLiteral(R"(request [0-9A-F]{2} 03 ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}))"));
    for (auto it = re.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        const int start = (m.captured(1) + m.captured(2)).toInt(nullptr, 16);
        const int count = (m.captured(3) + m.captured(4)).toInt(nullptr, 16);
        blocks << QStringLiteral("%1:%2").arg(start).arg(count);
    }
    return blocks;
}

struct Pair {
    double a = 0, b = 0;
    bool ok = true;
};

// Runs a and b alternately, runs times each; medians.
template <typename A, typename B> Pair sideBySide(int runs, A a, B b) {
    std::vector<double> ta, tb;
    Pair p;
    for (int i = 0; i < runs; ++i) {
        const Run ra = a();
        const Run rb = b();
        if (ra.exitCode != 0 || rb.exitCode != 0) {
            std::fprintf(stderr, "bench_speed: a run failed: %s%s\n", qPrintable(ra.err), qPrintable(rb.err));
            p.ok = false;
            return p;
        }
        ta.push_back(ra.ms);
        tb.push_back(rb.ms);
    }
    p.a = median(ta);
    p.b = median(tb);
    return p;
}

bool g_failed = false; // a run failed: even a smoke run fails then

bool report(const char* what, const char* aName, const char* bName, const Pair& p, double goal) {
    if (!p.ok) {
        g_failed = true;
        std::printf("%-28s failed\n", what);
        return false;
    }
    const double ratio = p.b > 0 ? p.a / p.b : 0;
    const bool met = ratio <= goal;
    std::printf("%-28s %s %8.1f ms   %s %8.1f ms   ratio %.3f (goal <= %.2f) %s\n", what, aName, p.a, bName,
                p.b, ratio, goal, met ? "met" : "MISSED");
    return met;
}

const QString kCtl = QStringLiteral(VT36CTL_BIN);
const QString kModbus = QStringLiteral(MODBUS_READS_BIN);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 7;
    bool scan = true;
    bool smoke = false; // the pairs must run; their ratios are not judged
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--no-scan")
            scan = false;
        else if (a == "--smoke")
            smoke = true;
        else {
            std::fprintf(stderr, "usage: bench_speed [--runs N] [--no-scan] [--smoke]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QDir().mkpath(dir.filePath("ports"));
    g_portDir = dir.filePath("ports");
    qputenv("VT36_PORT_DIR", g_portDir.toUtf8());
    qputenv("VT36_PORT_DEFAULTS", "0");
    const QString backupFile = dir.filePath("backup.json");
    bool allMet = true;
    std::printf("vt36ctl beside libmodbus %s, median of %d runs each, run alternately\n", "3.1", runs);

    for (int rate : {9600, 115200}) {
        const QString baud = QString::number(rate);
        QStringList blocks;
        {
            Sim heard;
            if (!heard.start(3, {"--baud", baud}, true))
                return 1;
            const Run r = run(kCtl, {"--port", "COM3", "--baud", baud, "backup", backupFile});
            QThread::msleep(100);
            blocks = blocksHeard(heard.takeErr());
            if (r.exitCode != 0 || blocks.isEmpty()) {
                std::fprintf(stderr, "bench_speed: backup failed: %s\n", qPrintable(r.err));
                return 1;
            }
        }
        Sim sim;
        if (!sim.start(3, {"--baud", baud}))
            return 1;
        const QString device = sim.device();
        const Pair backup = sideBySide(
            runs,
            [&] {
                return run(kCtl, {"--port", "COM3", "--baud", baud, "backup", backupFile});
            },
            [&] {
                return run(kModbus, QStringList{device, baud, "1"} + blocks);
            });
        // libmodbus sends each request at once; RTU asks for 3.5 characters of silence before it
        // (1750 us above 19200), which vt36ctl keeps: that is the bound it is held to.
        const double silenceMs =
            std::chrono::duration<double, std::milli>(vt36::rtu::silentInterval(vt36::cli::timingLine(
                                                          LineSettings{rate, 1, vt36::cli::Parity::None})))
                .count();
        Pair withSilence = backup;
        withSilence.b += silenceMs * static_cast<double>(blocks.size());
        const std::string name =
            "backup (" + std::to_string(blocks.size()) + " blocks) " + std::to_string(rate);
        std::printf("%-28s libmodbus %8.1f ms + %d x %.3f ms of silence\n", name.c_str(), backup.b,
                    static_cast<int>(blocks.size()), silenceMs);
        allMet &= report(name.c_str(), "vt36ctl", "libmodbus+silence", withSilence, 1.03);
        const Pair get = sideBySide(
            runs,
            [&] {
                return run(kCtl, {"--port", "COM3", "--baud", baud, "get", "temperature"});
            },
            [&] {
                return run(kModbus, {device, baud, "1", "0:1"});
            });
        allMet &=
            report(("get temperature " + std::to_string(rate)).c_str(), "vt36ctl", "libmodbus", get, 2.0);
    }

    if (scan) {
        // A try at an address that does not answer lasts at the least its request's line time, the
        // 3.5 characters of silence that end the request, and the turnaround a real module needs
        // before it would answer (vt36ctl's kModuleTurnaroundMs); the one module that answers adds
        // its reply. The floor without any turnaround is printed beside it.
        const vt36::rtu::Line rl = vt36::cli::timingLine(LineSettings{9600, 1, vt36::cli::Parity::None});
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        const double floor = 247 * (ms(vt36::rtu::lineTime(rl, 8)) + ms(vt36::rtu::silentInterval(rl))) +
                             ms(vt36::rtu::lineTime(rl, 7));
        const double bound = floor + 247 * vt36::cli::kModuleTurnaroundMs;
        std::printf(
            "scan bound: 247 x (request %.2f ms + 3.5 characters %.2f ms + turnaround %d ms) + reply = "
            "%.0f ms (without the turnaround %.0f ms)\n",
            ms(vt36::rtu::lineTime(rl, 8)), ms(vt36::rtu::silentInterval(rl)), vt36::cli::kModuleTurnaroundMs,
            bound, floor);
        Sim sim;
        if (!sim.start(3, {"--baud", "9600"}))
            return 1;
        std::vector<double> t;
        bool ok = true;
        for (int i = 0; i < std::max(1, runs / 3); ++i) {
            const Run r = run(kCtl, {"--port", "COM3", "scan", "--addresses", "1-247"});
            ok = ok && r.exitCode == 0 && r.out.contains("hardware_id");
            t.push_back(r.ms);
        }
        Pair p{median(t), bound, ok};
        allMet &= report("scan 1-247 at 9600", "vt36ctl", "bound", p, 1.5);
    }

    // apply needs a golden file and several modules per command.
    if (run(kCtl, {"help", "apply"}).exitCode != 0) {
        std::printf("%-28s skipped: this vt36ctl has no apply command\n", "apply 8 on 2 vs 4 on 1");
    } else {
        Sim a, b;
        if (!a.start(5, {"--address", "1-4", "--baud", "9600"}) ||
            !b.start(6, {"--address", "1-4", "--baud", "9600", "--hardware-id", "2000"}))
            return 1;
        const QString golden = dir.filePath("golden.json");
        if (run(kCtl, {"--port", "COM5", "--address", "1", "backup", golden}).exitCode != 0)
            return 1;
        const Pair p = sideBySide(
            std::max(1, runs / 2),
            [&] {
                return run(kCtl, {"--port", "COM5,COM6", "--addresses", "1-4", "apply", golden});
            },
            [&] {
                return run(kCtl, {"--port", "COM5", "--addresses", "1-4", "apply", golden});
            });
        allMet &= report("apply 8 on 2 vs 4 on 1", "8 on 2", "4 on 1", p, 1.5);
    }
    std::printf("%s\n", allMet ? "every goal met" : "a goal was missed");
    return !g_failed && (allMet || smoke) ? 0 : 1;
}
