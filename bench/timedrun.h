// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A program run to its end and timed, and the median of such times, for the benchmark drivers.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

struct Run {
    double ms = 0;
    int exitCode = -1; // -1 when it crashed or was still running at the timeout
    QString out, err;
};

inline Run timedRun(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    const auto start = std::chrono::steady_clock::now();
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    Run r;
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The middle value (the upper one of an even count), 0 for none.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace bench
