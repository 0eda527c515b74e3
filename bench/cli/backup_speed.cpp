// SPDX-License-Identifier: GPL-3.0-or-later
// vt36ctl backup against the simulated module at 9600 and 115200 bit/s, beside two peers reading
// the same registers: a pymodbus client (one request per register, one process) and mbpoll (one
// process per register). Figures: vt36ctl's time, its floor (the sum over its requests of request
// and reply line time plus the simulator's reply delay), its start-up, and the peers' times.
//
//   bench_cli_backup [--runs N]      (default 5 runs of each, the median is reported)
//
// Goal: vt36ctl within 1.3 x floor + start-up, and faster than both peers at both rates.
#include "bench/timedrun.h"
#include "device/settings.h"
#include "sim/simulator.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

using bench::median;
using bench::Run;

Run run(const QString& program, const QStringList& args) {
    return bench::timedRun(program, args, 60000);
}

// Returns the number after the first "name=" in the text: "line_ms=412.5" gives 412.5 for line_ms.
// Without a match it returns -1, which no real value can be, as the pattern takes no minus sign.
double field(const QString& text, const char* name) {
    const QRegularExpression re(QStringLiteral("%1=([0-9.]+)").arg(QLatin1String(name)));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    // The i + 1 test keeps argv[++i] in range; a trailing --runs without a number is ignored, like
    // any unknown argument.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));

    // The registers a backup reads: every readable setting's.
    QStringList registers;
    // A setting can span several registers: reg 10 with count 2 adds 10 and 11. The peers get this
    // list as text arguments.
    for (const vt36::Setting& s : vt36::allSettings())
        if (s.readable())
            for (int k = 0; k < s.count; ++k)
                registers << QString::number(s.reg + k);

    QTemporaryDir dir;
    // Set before any child starts, so that vt36ctl inherits it. It names the directory where the
    // simulator's COM3 link is placed below.
    qputenv("VT36_PORT_DIR", dir.path().toLocal8Bit());
    qputenv("VT36_PORT_DEFAULTS", "0");
    const QString ctl = QStringLiteral(VT36CTL_BIN);

    std::printf("%zd registers; medians of %d runs; times in ms\n",
                static_cast<std::ptrdiff_t>(registers.size()), runs);
    std::printf("%7s %9s %8s %8s %8s %9s %10s %12s %8s  %s\n", "rate", "requests", "floor", "startup",
                "vt36ctl", "goal", "pymodbus", "(its loop)", "mbpoll", "goal met");
    bool allMet = true;
    // Indexes into kModuleBaudRates, for 9600 and 115200 bit/s; each rate gets its own simulator.
    for (const int position : {5, 11}) {
        vt36::sim::Options opt;
        opt.drift = false;
        opt.baudPosition = position;
        opt.linkPath = (dir.path() + QStringLiteral("/COM3")).toStdString();
        vt36::sim::Simulator sim(opt);
        std::string error;
        if (!sim.start(&error)) {
            std::fprintf(stderr, "simulator: %s\n", error.c_str());
            return 1;
        }
        const int rate = vt36::reg::kModuleBaudRates[static_cast<std::size_t>(position)];
        const QString rateText = QString::number(rate);
        // The peers open the pty by its path, while vt36ctl goes through the name COM3; both reach
        // the same simulator.
        const QString device = QString::fromStdString(sim.slavePath());

        std::vector<double> startup, ctlMs, pyMs, pyLoop, mbMs;
        double lineMs = 0, requests = 0;
        for (int i = 0; i < runs; ++i) {
            // Measures what starting the process costs by itself; the goal adds this once, outside
            // the 1.3 factor.
            startup.push_back(run(ctl, {QStringLiteral("--version")}).ms);
            const Run b =
                run(ctl, {QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--baud"),
                          rateText, QStringLiteral("--stats"), QStringLiteral("backup")});
            if (b.exitCode != 0) {
                std::fprintf(stderr, "vt36ctl backup failed: %s\n", qPrintable(b.err));
                return 1;
            }
            ctlMs.push_back(b.ms);
            // Overwritten on each pass, so the floor rests on the last run's statistics, not on a
            // median.
            lineMs = field(b.err, "line_ms");
            requests = field(b.err, "requests");

            const Run py = run(QStringLiteral("/usr/bin/python3"),
                               QStringList{QStringLiteral(PYMODBUS_READS), device, rateText} + registers);
            // A failing peer is only reported and its time still enters the median, whereas a
            // failing vt36ctl ends the benchmark.
            if (py.exitCode != 0)
                std::fprintf(stderr, "pymodbus client: %s%s\n", qPrintable(py.out), qPrintable(py.err));
            pyMs.push_back(py.ms);
            // The client's own figure for its read loop, without interpreter start-up. It is
            // printed for comparison and plays no part in the goal.
            pyLoop.push_back(field(py.out, "loop_ms"));

            // One clock spans the whole series, so the cost of starting a process per register is
            // included.
            const auto mbStart = Clock::now();
            for (const QString& r : registers) {
                // With -0 mbpoll counts registers from zero, so r needs no offset, and with -1 it
                // polls once and exits instead of repeating until stopped.
                const Run m = run(QStringLiteral("mbpoll"),
                                  {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"),
                                   QStringLiteral("1"), QStringLiteral("-b"), rateText, QStringLiteral("-P"),
                                   QStringLiteral("none"), QStringLiteral("-t"), QStringLiteral("4"),
                                   QStringLiteral("-0"), QStringLiteral("-1"), QStringLiteral("-q"),
                                   QStringLiteral("-r"), r, device});
                if (m.exitCode != 0)
                    std::fprintf(stderr, "mbpoll -r %s failed: %s\n", qPrintable(r),
                                 qPrintable(m.err + m.out));
            }
            mbMs.push_back(msSince(mbStart));
        }
        // For example, 400 ms of line time and 20 requests with a 5 ms reply delay give a floor of
        // 500 ms; with 30 ms of start-up the goal is 1.3 * 500 + 30 = 680 ms.
        const double floorMs = lineMs + requests * static_cast<double>(opt.replyDelay.count());
        const double goal = 1.3 * floorMs + median(startup);
        const double c = median(ctlMs), py = median(pyMs), mb = median(mbMs);
        // Meeting the goal exactly is enough, but a tie with either peer is not.
        const bool met = c <= goal && c < py && c < mb;
        // A miss at one rate does not stop the loop, so the other rate's row is still printed.
        allMet = allMet && met;
        std::printf("%7d %9.0f %8.1f %8.1f %8.1f %9.1f %10.1f %12.1f %8.1f  %s\n", rate, requests, floorMs,
                    median(startup), c, goal, py, median(pyLoop), mb, met ? "yes" : "NO");
        sim.stop();
    }
    // A missed goal gives the same exit code 1 as a simulator or backup failure; only the output
    // tells them apart.
    return allMet ? 0 : 1;
}
