// SPDX-License-Identifier: GPL-3.0-or-later
// Appends 100,000 lines to the monitor pane of a shown window and compares the time of the first
// and the last 10,000: appending must cost the same however long the pane has grown.
// Exit code 1 when the last block is 1.5 times slower than the first or more. The verdict uses the
// median of each block's ten 1,000-line chunks in this thread's CPU time: on a loaded machine the
// wall time of a chunk is mostly the time the thread waited for a core, which says nothing about
// the pane. The plain wall-clock block times are printed too.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {
// CPU time of the calling thread (the GUI thread does all the appending and painting).
qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
} // namespace

int main(int argc, char** argv) {
    windowProgramEnvironment();
    QApplication app(argc, argv);

    int lines = 100000;
    const int block = 10000;
    if (argc > 1)
        lines = std::max(2 * block, std::atoi(argv[1]));

    WindowSandbox box;
    ScopedFakeBackend backend;
    backend.fake().openable = {1};

    frmMain w;
    w.show();
    QCoreApplication::processEvents();

    // A frame line as the engine logs it: two lines in the pane per call.
    const QString line = QStringLiteral("接收: \r\n00 03 0A 00 FD 01 F4 00 00 00 00 00 07 5C 2B");
    QElapsedTimer timer;
    qint64 firstNs = 0;
    qint64 lastNs = 0;
    qint64 blockStart = 0;
    qint64 chunkStart = 0;
    const int chunk = 1000;
    std::vector<qint64> firstChunks;
    std::vector<qint64> lastChunks;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        if (i % block == 0) {
            blockStart = timer.nsecsElapsed();
            lastChunks.clear();
        }
        if (i % chunk == 0)
            chunkStart = threadCpuNs();
        w.AddMonitorLine(line);
        // The window gets to paint now and then, as it does between replies.
        if (i % 100 == 99)
            QCoreApplication::processEvents();
        if (i % chunk == chunk - 1) {
            const qint64 spent = threadCpuNs() - chunkStart;
            (i < block ? firstChunks : lastChunks).push_back(spent);
        }
        if (i % block == block - 1) {
            const qint64 spent = timer.nsecsElapsed() - blockStart;
            if (i < block)
                firstNs = spent;
            lastNs = spent;
        }
    }
    const auto median = [](std::vector<qint64> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? qint64(0) : v[v.size() / 2];
    };
    const qint64 firstMedian = median(firstChunks);
    const qint64 lastMedian = median(lastChunks);
    const double blockRatio = firstNs > 0 ? double(lastNs) / double(firstNs) : 0.0;
    const double ratio = firstMedian > 0 ? double(lastMedian) / double(firstMedian) : 0.0;
    std::printf(
        "monitor append: %d lines; first %d: %.1f ms, last %d: %.1f ms (ratio %.2f); "
        "median %d-line chunk CPU: first %.2f ms, last %.2f ms (ratio %.2f); total %.1f s; text %lld chars\n",
        lines, block, double(firstNs) / 1e6, block, double(lastNs) / 1e6, blockRatio, chunk,
        double(firstMedian) / 1e6, double(lastMedian) / 1e6, ratio, double(timer.nsecsElapsed()) / 1e9,
        static_cast<long long>(w.monitorText().size()));
    std::fflush(stdout);
    if (ratio >= 1.5) {
        std::printf("FAIL: appending slows down as the pane grows\n");
        return 1;
    }
    return 0;
}
