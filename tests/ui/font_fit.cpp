// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: measures the window's texts in each candidate face and prints, per face, the texts
// that do not fit their control and the worst overflow:  vt36_font_fit [-v] [face ...]
// (-v: every text, fitting or not; --lang CODE: the texts in that language).
#include "serial/fakebackend.h"
#include "tests/ui/textfit.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/settings.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <cstdio>

// Measures the window's texts once per requested font face and prints which ones overflow their
// controls. The environment, store, message boxes and serial backend are replaced before the
// window is made, so it runs without a desktop or real ports. One window serves all faces, and the
// counts start afresh for each. Cut texts do not change the exit code; an unknown language ends
// the run with 2.
int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("VT36_PORT_DEFAULTS", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vt36::applyWindowLook();
    QTemporaryDir dir;
    qputenv("VT36_PORT_DIR", dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    vt36::settings::setStoreFile(dir.filePath(QStringLiteral("store.ini")));
    // Drops messages, since a modal box would wait for a click that does not come.
    vt36::setMessageBoxHandler([](const QString&, vt36::MessageIcon, const QString&) {});
    ScopedFakeBackend backend;
    QStringList faces;
    bool verbose = false;
    // QApplication has already taken its own options, such as -platform, out of argc and argv.
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--lang") == 0 && i + 1 < argc) {
            // The increment consumes the code, so it is not read as a face name and argv[i] below
            // prints it. The language is set before the window is built.
            if (!vt36::ui::setLanguage(QString::fromLocal8Bit(argv[++i]))) {
                std::fprintf(stderr, "no such language: %s\n", argv[i]);
                return 2;
            }
        } else if (qstrcmp(argv[i], "-v") == 0)
            verbose = true;
        else
            faces << QString::fromLocal8Bit(argv[i]);
    }
    // A null name stands for measuring without a substitute face, and it skips the installed check
    // below.
    if (faces.isEmpty())
        faces << QString(); // the window's own fonts
    frmMain w;
    for (const QString& face : faces) {
        // Qt would quietly use another font for an unknown family, and the figures would then
        // describe the wrong face.
        if (!face.isEmpty() && !QFontDatabase::hasFamily(face)) {
            std::printf("%s: not installed\n", qPrintable(face));
            continue;
        }
        const QList<vt36::test::TextFit> fits = vt36::test::measureTexts(w, face);
        int bad = 0, worst = 0;
        QStringList controls;
        for (const auto& f : fits) {
            if (f.fits() && !verbose)
                continue;
            // Counts texts, while controls holds each name once: three cut texts in one control
            // give bad 3 and one entry in controls.
            if (!f.fits())
                ++bad;
            worst = std::max(worst, f.overflow());
            if (!f.fits() && !controls.contains(f.control))
                controls << f.control;
            std::printf("  %-14s %-28s need %3d px, ink %d..%d x %d..%d, area %dx%d at %d,%d (+%d)\n",
                        qPrintable(f.control), qPrintable(f.text), f.advance, f.ink.left(), f.ink.right(),
                        f.ink.top(), f.ink.bottom(), f.area.width(), f.area.height(), f.area.left(),
                        f.area.top(), f.overflow());
        }
        // The casts make the Qt sizes match %lld whatever the platform's own type for them is.
        std::printf("%s: %d of %lld texts cut, in %lld controls (%s), worst %d px\n",
                    qPrintable(face.isEmpty() ? QStringLiteral("(window fonts)") : face), bad,
                    static_cast<long long>(fits.size()), static_cast<long long>(controls.size()),
                    qPrintable(controls.join(QLatin1Char(' '))), worst);
    }
    return 0;
}
