// Grabs the real main window with each of its four pages selected, for the README's pictures:
//   vt36_render_pages <output folder>   ->  page-1-basic.png ... page-4-relays.png
// Runs on the scripted serial backend with one port, so the port panel looks as after a start.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/look.h"
#include "ui/tabcontainer.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("VT36_PORT_DEFAULTS", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vt36::applyWindowLook();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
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

    const char* names[] = {"page-1-basic.png", "page-2-sensor.png", "page-3-alarms.png", "page-4-relays.png"};
    for (int page = 0; page < 4; ++page) {
        w.tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        const QString path = out.filePath(QString::fromLatin1(names[page]));
        if (!w.grab().save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
