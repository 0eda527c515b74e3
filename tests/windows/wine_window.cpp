// SPDX-License-Identifier: GPL-3.0-or-later
// The real window with the Windows platform plugin (under Wine and Xvfb in CI): opens a COM port
// in its port panel as a user would, presses the live temperature's read button, prints the value
// the window then shows, and saves a picture of the screen.
//   vt36_wine_window PORT SCREENSHOT.png
// Exit 0 once a value came; 1 with the reason otherwise. Bounded: at most 20 s of waiting.
#include "serial/ccomm.h"
#include "ui/frmmain.h"
#include "ui/look.h"
#include "ui/tabcontainer.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {
int fail(const QString& why) {
    std::fprintf(stderr, "vt36_wine_window: %s\n", qPrintable(why));
    return 1;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("give PORT SCREENSHOT.png"));
    const QString port = args[1];
    vt36::applyWindowLook();
    frmMain window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 10000))
        return fail(QStringLiteral("the window never showed"));

    auto* ports = qobject_cast<QComboBox*>(window.control(QStringLiteral("ComboPort")));
    auto* rates = qobject_cast<QComboBox*>(window.control(QStringLiteral("Combt")));
    auto* open = qobject_cast<QPushButton*>(window.control(QStringLiteral("cmdOpenPort")));
    auto* read = qobject_cast<QPushButton*>(window.control(QStringLiteral("Command8")));
    if (!ports || !rates || !open || !read)
        return fail(QStringLiteral("the window lacks a control of the port panel or the read button"));
    const int at = ports->findText(port);
    if (at < 0)
        return fail(QStringLiteral("%1 is not in the port list").arg(port));
    ports->setCurrentIndex(at);
    rates->setCurrentIndex(rates->findText(QStringLiteral("9600")));
    QTest::mouseClick(open, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window.comm() && window.comm()->PortOpen(); }, 5000))
        return fail(QStringLiteral("%1 did not open").arg(port));
    window.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));

    // The read button is on the second page.
    window.setText(QStringLiteral("TC"), QString());
    window.tabs()->setCurrentIndex(1);
    QTest::qWait(200);
    QTest::mouseClick(read, Qt::LeftButton);
    const bool came =
        QTest::qWaitFor([&] { return !window.text(QStringLiteral("TC")).trimmed().isEmpty(); }, 5000);
    QTest::qWait(300); // the value painted
    const QPixmap shot = window.screen()->grabWindow(0);
    if (shot.isNull() || !shot.save(args[2]))
        return fail(QStringLiteral("could not save the screenshot to %1").arg(args[2]));
    if (!came)
        return fail(
            QStringLiteral("no temperature was shown; the monitor pane says: %1").arg(window.monitorText()));
    std::printf("%s\n", qPrintable(window.text(QStringLiteral("TC")).trimmed()));
    return 0;
}
