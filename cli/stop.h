// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl-C and SIGTERM. The first asks the command to stop after the request in flight (every
// command checks stopRequested() before its next request, so it ends within one reply window) and
// report as usual what it wrote and verified. The second ends the program at once: the running
// command's report (a StopReport) is still printed, temporary files are finished, and the exit
// status is 128 + the signal.
#include <functional>
#include <mutex>
#include <string>

class QProcess;

namespace vt36::cli {

// Call first in main, before any thread exists.
void installStopHandling();
// The signal that asked for the stop, 0 when none has.
int stopSignal();
// "SIGINT", "SIGTERM".
std::string stopSignalName();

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
// line is left held by a process nobody reads. A no-op where the system has no such notice.
void endWithThisProcess(QProcess& child);

namespace stopdetail {
// The text of the innermost live StopReport, under its lock; empty when none.
std::string reportNow();
} // namespace stopdetail

} // namespace vt36::cli
