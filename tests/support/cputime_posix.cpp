// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/cputime.h"

#include <sys/resource.h>

// Asks the system for the whole process's usage and adds user and system time, microseconds scaled
// to seconds.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
    };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}
