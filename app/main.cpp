// The program's entry: the application object and the start-up's Main, then the event loop.
#include "app/startup.h"
#include "serial/pcomm.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // The tool's one option is --lang CODE (this run only); Qt sees only the program's name.
    QString lang;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--lang" && i + 1 < argc)
            lang = QString::fromLocal8Bit(argv[++i]);
        else if (a.startsWith("--lang="))
            lang = QString::fromLocal8Bit(a.mid(7));
        else if (a == "--lang")
            lang = QStringLiteral("?");
    }
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // The window's icon (in vt36_ui's resources) is the program's, the splash's included.
    Q_INIT_RESOURCE(vt36ui);
    app.setWindowIcon(QIcon(QStringLiteral(":/vt36/icon.png")));
    // Before the splash: it shows a group caption too.
    vt36::applyWindowLook();
    if (!lang.isEmpty() && vt36::ui::matchLanguage(lang).isEmpty()) {
        std::fprintf(stderr, "vt36: unknown language '%s'; --lang takes one of: %s\n", qPrintable(lang),
                     qPrintable(vt36::ui::availableLanguages().join(QStringLiteral(", "))));
        return 2;
    }
    vt36::ui::setLanguage(lang.isEmpty() ? vt36::ui::storedLanguage() : lang);

    // Benchmark aid only (VT36_EXIT_AFTER_LOAD_MS): report when the main window has loaded, then
    // quit after that many milliseconds; message boxes are written to stderr instead of waiting.
    bool timed = false;
    const int exitAfterMs = qEnvironmentVariableIntValue("VT36_EXIT_AFTER_LOAD_MS", &timed);
    if (timed) {
        vt36::setMessageBoxHandler([](const QString& text, vt36::MessageIcon, const QString&) {
            std::fprintf(stderr, "vt36: message: %s\n", text.toLocal8Bit().constData());
        });
    }

    QPointer<QWidget> mainWindow;
    Startup::setMainWindowFactory([&mainWindow]() -> QWidget* {
        auto* w = new frmMain;
        w->setAttribute(Qt::WA_DeleteOnClose);
        mainWindow = w;
        return w;
    });
    Startup::Main();

    if (timed && Startup::splash()) {
        QObject::connect(
            Startup::splash(), &frmSplash::mainWindowShown, &app,
            [&sinceStart, exitAfterMs](QWidget*, qint64 loadMs) {
                std::fprintf(stderr, "vt36: loaded %lld ms after start, load steps %lld ms\n",
                             static_cast<long long>(sinceStart.elapsed()), static_cast<long long>(loadMs));
                std::fflush(stderr);
                QTimer::singleShot(exitAfterMs < 0 ? 0 : exitAfterMs, qApp, &QCoreApplication::quit);
            });
    }

    const int rc = app.exec();
    // A window still open when the loop ends (quit from the benchmark aid) unloads here.
    delete mainWindow.data();
    delete Startup::splash();
    // Ports are closed while the application still exists, not by static destructors at exit.
    PComm::setBackend(nullptr);
    return rc;
}
