// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/safefile.h"
#include "cli/stop.h"

#include <QProcess>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vt36::cli {

namespace {
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
std::atomic<int> g_last{0};
std::atomic<bool> g_deferSecond{false};

void writeAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0)
            return;
        at += std::size_t(n);
    }
}

std::string nameOf(int sig) {
    return sig == SIGINT    ? "SIGINT"
           : sig == SIGTERM ? "SIGTERM"
           : sig == SIGHUP  ? "SIGHUP"
                            : "signal " + std::to_string(sig);
}

// Signals are taken on a thread of their own by sigwait, so that the second one can still print a
// report (no handler may take a lock or allocate).
void watch(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        g_last.store(sig);
        const int count = ++g_count;
        int none = 0;
        if (g_signal.compare_exchange_strong(none, sig)) {
            stopRequested().store(true);
            writeAll(STDERR_FILENO,
                     "vt36ctl: " + stopdetail::messagePrefix() + stopSignalName() +
                         ": stopping after the request in flight (once more to stop at once)\n");
            continue;
        }
        if (count == 2 && g_deferSecond.load()) {
            writeAll(STDERR_FILENO, "vt36ctl: " + nameOf(sig) +
                                        " again: every port stops at once (once more to end this run too)\n");
            continue;
        }
        const std::string report = stopdetail::reportNow();
        std::fflush(stdout);
        writeAll(STDERR_FILENO, "vt36ctl: " + stopdetail::messagePrefix() + nameOf(sig) +
                                    " again: stopped at once\n" + printable(report));
        finishTemporaryFilesOnAbort();
        std::_Exit(128 + g_signal.load());
    }
}
} // namespace

void installStopHandling() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    // A shell starts background jobs with SIGINT ignored; a stop must still reach us.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A file over RLIMIT_FSIZE is a write error to report, not a reason to die.
    std::signal(SIGXFSZ, SIG_IGN);
    std::thread(watch, set).detach();
}

int stopCount() {
    return g_count.load();
}

int lastStopSignal() {
    return g_last.load();
}

void deferSecondStop() {
    g_deferSecond.store(true);
}

void passStop(QProcess& child, int sig) {
    if (const qint64 pid = child.processId(); pid > 0)
        ::kill(static_cast<pid_t>(pid), sig);
}

int stopSignal() {
    return g_signal.load();
}

void endWithThisProcess(QProcess& child) {
#if defined(__linux__)
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only. The child's own stop
    // handling then turns the SIGTERM into the usual orderly end.
    child.setChildProcessModifier([parent] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // this run ended before the notice was set
            ::raise(SIGTERM);
    });
#else
    child.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
}

std::string stopSignalName() {
    const int s = g_signal.load();
    return s ? nameOf(s) : "";
}

} // namespace vt36::cli
