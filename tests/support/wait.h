// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Real-time waits that let the event loop run (sleeping, not spinning).
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the event loop until pred holds or ms have passed; false when the time ran out first.
// pred is looked at every pollMs; in between the loop sleeps, so CPU time measured meanwhile is
// the code's own.
inline bool waitUntil(const std::function<bool()>& pred, int ms, int pollMs = 10) {
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for ms.
inline void runFor(int ms, int pollMs = 10) {
    waitUntil([] { return false; }, ms, pollMs);
}
