// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up figures of the real program: time from process start to the main window's load steps
// done, and peak resident memory, with no port mapped (the listing probes all 100 numbers in
// vain) and with three pty ports. Runs build/.../app/vt36 with VT36_EXIT_AFTER_LOAD_MS=0.
//
//   bench_app_startup <path to vt36> [runs]
#include "tests/support/pty.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A time of -1 means it was not obtained; runOnce can return such a Run with ok still false.
struct Run {
    double wallToLoadMs = -1; // from fork to the program's "loaded" line
    double reportedSinceStartMs = -1;
    double loadStepsMs = -1;
    double wallTotalMs = -1;
    long maxRssKb = 0;
    bool ok = false;
};

// Forks the program with its stderr on a pipe, reads that to the end, then reaps the child for its
// exit status and memory use. The "loaded" line gives two of the times; the others come from this
// process's own clock, started just before the fork.
Run runOnce(const char* program, const QString& portDir, const QString& configDir) {
    using clock = std::chrono::steady_clock;
    Run r;
    int pipeFd[2];
    if (::pipe(pipeFd) != 0)
        return r;
    const auto t0 = clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return r;
    // The variables are set in the child only, so this process's environment stays as it was and
    // every run starts from the same one.
    if (pid == 0) {
        ::dup2(pipeFd[1], STDERR_FILENO);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VT36_PORT_DEFAULTS", "0", 1);
        ::setenv("VT36_PORT_DIR", portDir.toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", configDir.toLocal8Bit().constData(), 1);
        ::setenv("VT36_EXIT_AFTER_LOAD_MS", "0", 1);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    std::string out;
    char buf[512];
    // Ends at end-of-file, which comes only when every write end is closed. That is why the parent
    // closed its own copy first; otherwise this loop would wait for ever.
    for (;;) {
        const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
        // Searches all text so far, not just the new chunk, because the marker may be split
        // between two reads. The < 0 test keeps the first sighting.
        if (r.wallToLoadMs < 0 && out.find("vt36: loaded") != std::string::npos)
            r.wallToLoadMs = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    }
    ::close(pipeFd[0]);
    int status = 0;
    // wait4 fills in the usage of this one child; RUSAGE_CHILDREN would give the largest peak of
    // all runs so far.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.wallTotalMs = std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    r.maxRssKb = usage.ru_maxrss;
    const auto at = out.find("vt36: loaded");
    if (at != std::string::npos) {
        long long since = -1, steps = -1;
        // Both numbers must parse; a line cut short leaves the two fields at -1, and the run then
        // counts as failed.
        if (std::sscanf(out.c_str() + at, "vt36: loaded %lld ms after start, load steps %lld ms", &since,
                        &steps) == 2) {
            r.reportedSinceStartMs = double(since);
            r.loadStepsMs = double(steps);
        }
    }
    // A failed execl ends the child with 127 and so fails here, as does a clean exit that never
    // printed the line.
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.loadStepsMs >= 0;
    if (!r.ok)
        std::fprintf(stderr, "run failed (status %d):\n%s\n", status, out.c_str());
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // An even count takes the upper of the two middle values, not their mean: 10, 20, 30, 40 gives
    // v[2] = 30.
    return v.empty() ? -1 : v[v.size() / 2];
}

bool report(const char* title, const char* program, const QString& portDir, int runs) {
    // One directory serves all runs of a row, so whatever the first run stores there is present
    // for the later ones.
    QTemporaryDir config;
    std::vector<double> wall, steps, total;
    long rss = 0;
    for (int i = 0; i < runs; ++i) {
        const Run r = runOnce(program, portDir, config.path());
        // One failed run drops the whole row, since a median over fewer runs would not match the
        // printed count.
        if (!r.ok)
            return false;
        wall.push_back(r.wallToLoadMs);
        steps.push_back(r.loadStepsMs);
        total.push_back(r.wallTotalMs);
        // Memory is the largest peak of the runs, while the times are medians.
        rss = std::max(rss, r.maxRssKb);
    }
    // The 1500 ms are the splash's 15 ticks of 100 ms before it creates the main window. They are
    // part of the first figure but not of the load steps, whose clock starts after them.
    std::printf("%-28s start->load done %7.1f ms (splash 1500 ms of it)  load steps %6.1f ms  "
                "start->exit %7.1f ms  peak RSS %ld kB  (median of %d)\n",
                title, median(wall), median(steps), median(total), rss, runs);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <path to vt36> [runs]\n", argv[0]);
        return 2;
    }
    const char* program = argv[1];
    // atoi gives 0 for text that is no number, which is raised to 1 so that there is always a run
    // to report.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    QTemporaryDir empty;
    if (!report("100 unmapped ports:", program, empty.path(), runs))
        return 1;

    TempPortDir three;
    // Holds the pairs until main returns, so they outlive the runs that use their links.
    std::vector<std::unique_ptr<PtyPair>> ptys;
    for (int n = 1; n <= 3; ++n) {
        ptys.push_back(std::make_unique<PtyPair>());
        if (!ptys.back()->ok() || !three.link(n, ptys.back()->slavePath()))
            return 1;
    }
    if (!report("3 pty ports (COM1-COM3):", program, three.path(), runs))
        return 1;
    return 0;
}
