// SPDX-License-Identifier: GPL-3.0-or-later
// CPU used by the main window over a stretch of seconds with a port open and nothing arriving
// (the 50 ms polling timer is the only work), and the process's peak resident memory.
//
//   bench_app_idle [seconds]
#include "serial/ccomm.h"
#include "serial/pcomm.h"
#include "tests/support/cputime.h"
#include "tests/support/pty.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    PtyPair pty;
    WindowSandbox box;
    if (!pty.ok() || !box.ok() || !box.ports().link(1, pty.slavePath()))
        return 1;
    box.onMessage = [](const QString& text, vt36::MessageIcon, const QString&) {
        std::fprintf(stderr, "message: %s\n", text.toLocal8Bit().constData());
    };

    int rc = 0;
    {
        frmMain window;
        window.show();
        window.cmdOpenPort_Click();
        if (!window.comm() || !window.comm()->PortOpen()) {
            std::fprintf(stderr, "the port did not open\n");
            rc = 1;
        } else {
            // Let start-up work settle before measuring.
            QEventLoop settle;
            QTimer::singleShot(500, &settle, &QEventLoop::quit);
            settle.exec();

            const double before = processCpuSeconds();
            QEventLoop loop;
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
            const double used = processCpuSeconds() - before;
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            std::printf(
                "port open, nothing arriving: %.3f s CPU over %d s = %.2f %% of one core; peak RSS %ld kB\n",
                used, seconds, 100.0 * used / seconds, u.ru_maxrss);
        }
    }
    PComm::setBackend(nullptr);
    return rc;
}
