// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/commands.h"
#include "cli/inputs.h"
#include "cli/safefile.h"
#include "cli/stop.h"

#include <QProcess>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace vt36::cli {

namespace {
std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
std::atomic<int> g_last{0};
std::atomic<bool> g_deferSecond{false};

// Windows runs a console control handler on a thread of its own, so the second signal can still
// print the report.
extern "C" void onStop(int sig) {
    g_last.store(sig);
    const int count = ++g_count;
    int none = 0;
    if (g_signal.compare_exchange_strong(none, sig)) {
        stopRequested().store(true);
        std::signal(sig, onStop);
        return;
    }
    if (count == 2 && g_deferSecond.load()) {
        std::signal(sig, onStop);
        return;
    }
    const std::string report = stopdetail::reportNow();
    std::fflush(stdout);
    std::fputs(("vt36ctl: stopped at once\n" + printable(report)).c_str(), stderr);
    std::_Exit(128 + g_signal.load());
}
} // namespace

void installStopHandling() {
    std::signal(SIGINT, onStop);
    std::signal(SIGTERM, onStop);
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

void passStop(QProcess& child, int) {
    child.terminate();
}

int stopSignal() {
    return g_signal.load();
}

void endWithThisProcess(QProcess&) {
    // Windows has no notice of a parent's end short of a job object; the port processes end on
    // their own when their output pipe breaks.
}

std::string stopSignalName() {
    const int s = g_signal.load();
    return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : s ? "signal " + std::to_string(s) : "";
}

} // namespace vt36::cli
