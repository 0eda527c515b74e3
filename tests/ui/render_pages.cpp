// SPDX-License-Identifier: GPL-3.0-or-later
// Grabs the real main window with each of its pages selected, for the README's pictures:
//   vt36_render_pages <output folder> [--lang CODE]  ->  page-1-basic.png ... page-5-trend.png
// (with a language other than Chinese the files begin with its code: en-page-1-basic.png ...).
// Runs on the scripted serial backend with one port, so the port panel looks as after a start;
// the trend page shows an hour of readings put in as a settling module would give them.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/tabcontainer.h"
#include "ui/trendpage.h"

#include <QDateTime>

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    windowProgramEnvironment();
    QApplication app(argc, argv);
    vt36::applyWindowLook();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QString prefix;
    if (argc >= 4 && qstrcmp(argv[2], "--lang") == 0) {
        if (!vt36::ui::setLanguage(QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "no such language: %s\n", argv[3]);
            return 2;
        }
        if (vt36::ui::currentLanguage() != QLatin1String(vt36::ui::kSourceLanguage))
            prefix = vt36::ui::currentLanguage() + QLatin1Char('-');
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists()) {
        std::fprintf(stderr, "no such folder: %s\n", argv[1]);
        return 2;
    }

    WindowSandbox box;
    ScopedFakeBackend backend;
    backend.fake().openable = {1, 3};

    frmMain w;
    w.show();
    QApplication::processEvents();

    // An hour at 1 s: the temperature settling from 18 to 25 degrees, the humidity drifting, and a
    // minute of sensor error half-way.
    const qint64 end = QDateTime(QDate(2026, 12, 31), QTime(10, 0)).toMSecsSinceEpoch();
    for (int i = 3600; i > 0; --i) {
        vt36::trend::Sample s;
        s.msecs = end - i * 1000LL;
        s.state = vt36::trend::SampleState::Read;
        const double minutes = (3600 - i) / 60.0;
        s.temperature = static_cast<std::int16_t>(std::lround(250 - 70 * std::exp(-minutes / 9)));
        s.humidity = static_cast<std::int16_t>(
            std::lround(450 + 60 * std::exp(-minutes / 15) + 8 * std::sin(minutes / 3)));
        if (i > 1500 && i <= 1560)
            s.temperature = s.humidity = -2048;
        w.trendPage()->appendSample(s);
    }
    w.trendPage()->showAll();

    const char* names[] = {"page-1-basic.png", "page-2-sensor.png", "page-3-alarms.png", "page-4-relays.png",
                           "page-5-trend.png"};
    for (int page = 0; page < 5; ++page) {
        w.tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        const QString path = out.filePath(prefix + QString::fromLatin1(names[page]));
        if (!w.grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
