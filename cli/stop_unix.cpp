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

void writeAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0)
            return;
        at += std::size_t(n);
    }
}

// Signals are taken on a thread of their own by sigwait, so that the second one can still print a
// report (no handler may take a lock or allocate).
void watch(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        int none = 0;
        if (g_signal.compare_exchange_strong(none, sig)) {
            stopRequested().store(true);
            writeAll(STDERR_FILENO,
                     "vt36ctl: " + stopSignalName() +
                         ": stopping after the request in flight (once more to stop at once)\n");
            continue;
        }
        const std::string report = stopdetail::reportNow();
        std::fflush(stdout);
        writeAll(STDERR_FILENO, "vt36ctl: " + std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") +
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
    // A shell starts background jobs with SIGINT ignored; a stop must still reach us.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A file over RLIMIT_FSIZE is a write error to report, not a reason to die.
    std::signal(SIGXFSZ, SIG_IGN);
    std::thread(watch, set).detach();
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
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) // this run ended before the notice was set
            ::raise(SIGTERM);
    });
#else
    (void)child;
#endif
}

std::string stopSignalName() {
    const int s = g_signal.load();
    return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : s ? "signal " + std::to_string(s) : "";
}

} // namespace vt36::cli
