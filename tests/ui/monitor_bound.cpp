// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of the monitor pane under a long session: appends lines as the engine logs a request and
// its reply (two lines an entry) to a shown window and prints heap and resident size after 1,000,
// 10,000, 100,000 and 1,000,000 lines (or the count given):
//   build/default/tests/ui/vt36_monitor_bound [lines]
#include "serial/fakebackend.h"
#include "tests/support/memory.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/monitorpane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>

using memory::heapMiB;
using memory::residentMiB;

int main(int argc, char** argv) {
    windowProgramEnvironment();
    QApplication app(argc, argv);
    const long total = argc > 1 ? std::max(1L, std::atol(argv[1])) : 1000000L;

    WindowSandbox box;
    ScopedFakeBackend backend;
    frmMain w;
    w.show();
    QCoreApplication::processEvents();
    std::printf("start: heap %.1f MiB, resident %.1f MiB\n", heapMiB(), residentMiB());

    const QString send = QStringLiteral("发送: \r\n01 03 00 00 00 01 84 0A");
    const QString recv = QStringLiteral("接收: \r\n01 03 02 00 FD 79 C5");
    QElapsedTimer timer;
    timer.start();
    long next = 1000;
    for (long lines = 0; lines < total;) {
        w.AddMonitorLine((lines / 2) % 2 ? recv : send);
        lines += 2;
        if (lines % 200 == 0)
            QCoreApplication::processEvents();
        if (lines >= next || lines >= total) {
            QCoreApplication::processEvents();
            std::printf(
                "%8ld lines: heap %6.1f MiB, resident %6.1f MiB, pane %d lines (%lld dropped), %.1f s\n",
                lines, heapMiB(), residentMiB(), w.monitor()->document()->blockCount() - 1,
                w.monitor()->droppedLines(), double(timer.elapsed()) / 1000.0);
            std::fflush(stdout);
            next *= 10;
        }
    }
    return 0;
}
