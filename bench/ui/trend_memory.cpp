// SPDX-License-Identifier: GPL-3.0-or-later
// Heap the trend page takes for a day of readings at 1 s (the log kept for export plus the chart's
// thinned lines), on a shown window, in the follow view and with the whole day shown. Prints the
// figures; no verdict.
#include "serial/fakebackend.h"
#include "tests/support/memory.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/tabcontainer.h"
#include "ui/trendpage.h"

#include <QApplication>
#include <QDateTime>

#include <cstdio>

using memory::heapInUse;

int main(int argc, char** argv) {
    windowProgramEnvironment();
    QApplication app(argc, argv);
    WindowSandbox box;
    ScopedFakeBackend backend;
    frmMain w;
    w.show();
    w.tabs()->setCurrentIndex(4);
    QCoreApplication::processEvents();
    vt36::TrendPage& page = *w.trendPage();

    const std::size_t before = heapInUse();
    const qint64 t0 = QDateTime(QDate(2026, 12, 30), QTime(0, 0)).toMSecsSinceEpoch();
    const int day = 24 * 3600;
    for (int i = 0; i < day; ++i) {
        vt36::trend::Sample s;
        s.msecs = t0 + i * 1000LL;
        s.state = vt36::trend::SampleState::Read;
        s.temperature = static_cast<std::int16_t>(200 + (i * 7919LL) % 100);
        s.humidity = static_cast<std::int16_t>(450 + (i * 104729LL) % 80);
        page.appendSample(s);
        if (i % 3600 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const std::size_t following = heapInUse();
    page.showAll();
    QCoreApplication::processEvents();
    const std::size_t all = heapInUse();
    std::printf("trend, %d readings at 1 s: log %zu bytes (%zu per reading); heap +%.1f KiB following "
                "(chart %lld points), +%.1f KiB with the whole day shown (chart %lld points)\n",
                day, page.log().size() * sizeof(vt36::trend::Sample), sizeof(vt36::trend::Sample),
                double(following - before) / 1024.0, static_cast<long long>(page.chartPoints()),
                double(all - before) / 1024.0, static_cast<long long>(page.chartPoints()));
    std::printf("bound: %zu readings kept for export (%.1f MiB), then the oldest eighth goes\n",
                vt36::trend::TrendLog::kMaxSamples,
                double(vt36::trend::TrendLog::kMaxSamples * sizeof(vt36::trend::Sample)) / 1048576.0);
    return 0;
}
