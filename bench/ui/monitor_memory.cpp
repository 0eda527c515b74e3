// SPDX-License-Identifier: GPL-3.0-or-later
// Heap the monitor pane takes per 20 KiB reply frame (written as the engine writes it: "接收: "
// and three characters of hex text per byte), on a shown window. Prints the figure; no verdict.
#include "modbus/module1.h"
#include "serial/fakebackend.h"
#include "tests/support/memory.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"

#include <QApplication>

#include <cstdio>

using memory::heapInUse;

int main(int argc, char** argv) {
    windowProgramEnvironment();
    QApplication app(argc, argv);

    WindowSandbox box;
    ScopedFakeBackend backend;

    frmMain w;
    w.show();
    QCoreApplication::processEvents();

    const vt36::Bytes frame(20 * 1024, 0x5A);
    const QString line = QStringLiteral("接收: \r\n") + QString::fromLatin1(Module1::GetHEXString(frame));
    const int frames = 20;
    // One frame first, so that one-time allocations of the pane are not counted.
    w.AddMonitorLine(line);
    QCoreApplication::processEvents();
    const std::size_t before = heapInUse();
    for (int i = 0; i < frames; ++i) {
        w.AddMonitorLine(line);
        QCoreApplication::processEvents();
    }
    const std::size_t after = heapInUse();
    std::printf("monitor pane: %.1f KiB of heap per 20 KiB frame (%d frames, %lld characters each)\n",
                double(after - before) / 1024.0 / frames, frames, static_cast<long long>(line.size()));
    return 0;
}
