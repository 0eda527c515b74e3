// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl-C, SIGTERM and SIGHUP (a closed terminal, a dropped ssh). The first asks the command to stop after the
// request in flight (every command checks stopRequested() before its next request, so it ends within one
// reply window) and report as usual what it wrote and verified. The second ends the program at once: the
// running command's report (a StopReport) is still printed, temporary files are finished, and the exit status
// is 128 + the signal.
#include <functional>
#include <mutex>
#include <string>

class QProcess;

namespace vt36::cli {

// Call first in main, before any thread exists.
void installStopHandling();
// The signal that asked for the stop, 0 when none has.
int stopSignal();
// "SIGINT", "SIGTERM", "SIGHUP".
std::string stopSignalName();
// How many stop signals have come, and the last of them.
int stopCount();
int lastStopSignal();
// A run that serves several ports passes each signal on to their processes and writes the report
// once they have ended: the second signal then only counts here (the ports' processes end at
// once); a third ends this run at once too.
void deferSecondStop();
// Passes a stop signal on to a port's process.
void passStop(QProcess& child, int sig);
// Whatever a message on a stop names first ("COM3: "), in a port's process.
void setStopMessagePrefix(const std::string& prefix);

// While one lives, a second signal prints text() on standard error before the program ends.
// text() runs on the signal thread: hold lock() while changing what it reads.
class StopReport {
public:
    explicit StopReport(std::function<std::string()> text);
    ~StopReport();
    StopReport(const StopReport&) = delete;
    StopReport& operator=(const StopReport&) = delete;
    static std::unique_lock<std::mutex> lock();
};

// A port's process started by this run ends when this run does, even one killed outright: no
// line is left held by a process nobody reads. It has a process group of its own, so a Ctrl-C at
// the terminal reaches this run alone, which passes it on once. A no-op where the system has no
// such notice.
void endWithThisProcess(QProcess& child);

namespace stopdetail {
// The texts of every live StopReport, the innermost first, under their lock; empty when none.
std::string reportNow();
// Set before any signal can come; read by the signal thread.
std::string& messagePrefix();
} // namespace stopdetail

} // namespace vt36::cli
