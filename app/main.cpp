// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry: the application object and the start-up's Main, then the event loop.
#include "app/startup.h"
#include "device/commandline.h"
#include "serial/pcomm.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/settings.h"
#include "vt36version.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kHelp = "Usage: vt36 [--help | --version | --lang CODE]\n"
                              "The VT36 set-up and test window. --lang shows it in another language for\n"
                              "this run (zh_CN, the default, or en); the window's port menu keeps a\n"
                              "choice. Ports are picked in the window. See vt36(1).\n";

// --help and --version answer before the application object exists, so neither needs a display.
// Returns the exit code, or -1 to go on and open the window (in *lang when --lang named one; its
// code is checked once the translations can be listed).
int commandLine(int argc, char** argv, QString* lang) {
    using vt36::commandline::Takes;
    static const std::vector<vt36::commandline::Row> rows{
        {"--help", Takes::Nothing},
        {"--version", Takes::Nothing},
        {"--lang", Takes::Value, "a language code (zh_CN, en)"}};
    const vt36::commandline::Parsed split =
        vt36::commandline::parse(rows, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!split.ok())
        return vt36::commandline::usage("vt36", split.error);
    if (!split.arguments.empty())
        return vt36::commandline::usage("vt36", "unknown argument '" + split.arguments.front() + "'");
    for (const vt36::commandline::Given& g : split.options) {
        if (g.name == "--help")
            return vt36::commandline::answer("vt36", kHelp);
        if (g.name == "--version")
            return vt36::commandline::answer("vt36", std::string("vt36 ") + vt36::kVersion + "\n" +
                                                         vt36::kLicenseNotice);
    }
    for (const vt36::commandline::Given& g : split.options)
        if (g.name == "--lang") {
            if (g.value.empty())
                return vt36::commandline::usage("vt36", "--lang needs a language code (zh_CN, en)");
            *lang = QString::fromLocal8Bit(g.value);
        }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    QString lang;
    if (const int rc = commandLine(argc, argv, &lang); rc >= 0)
        return rc;
    // Beyond --help, --version and --lang the tool takes no command line: Qt sees only the
    // program's name.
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
    // Without a Chinese face every Chinese text is a row of boxes, and nothing on screen says why.
    if (!vt36::chineseFaceInstalled())
        std::fprintf(stderr,
                     "vt36: no Chinese font is installed (%s): Chinese texts will show as boxes; "
                     "install fonts-arphic-uming\n",
                     qPrintable(vt36::chineseFamilies().join(QStringLiteral(", "))));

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
    // The panel's last choice is on disk before the program ends.
    vt36::settings::flush();
    return rc;
}
