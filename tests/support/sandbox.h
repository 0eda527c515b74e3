// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window test's own world: a temporary settings store, a port folder of its own (VT36_PORT_DIR,
// VT36_PORT_DEFAULTS=0, see TempPortDir) and a recorder in place of message boxes. Everything is
// put back when it goes, so no test reaches the user's settings, the machine's ports or a modal box.
// The window's screen is a 1920 x 1080 desk whatever the platform's (offscreen's is smaller than
// the window): frmMain::setScreenArea changes it for a test of small screens.
//
//   WindowSandbox box;              // QVERIFY(box.ok())
//   box.ports().link(3, pty.slavePath());
//   frmMain w;                      // reads and writes box.storeFile()
//   QCOMPARE(box.messages, QStringList{"串口未打开!"});
#include "tests/support/pty.h"
#include "ui/messagebox.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class WindowSandbox {
public:
    using MessageHook =
        std::function<void(const QString& text, vt36::MessageIcon icon, const QString& title)>;

    WindowSandbox();
    ~WindowSandbox();
    WindowSandbox(const WindowSandbox&) = delete;
    WindowSandbox& operator=(const WindowSandbox&) = delete;

    bool ok() const { return m_dir.isValid() && m_ports.ok(); }
    TempPortDir& ports() { return m_ports; }
    // A file of the temporary folder (not the port folder).
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString storeFile() const { return filePath(QStringLiteral("store.ini")); }

    // Points the store and the message boxes at this sandbox again (after a test changed them).
    void install();

    // The texts of the message boxes shown so far.
    QStringList messages;
    // Also called for each box, after its text is recorded.
    MessageHook onMessage;

private:
    QTemporaryDir m_dir;
    TempPortDir m_ports;
};

// Before the QApplication of a program that runs the window outside a test (benchmarks, drawings,
// bounds): no built-in port names, and offscreen unless a platform is asked for.
inline void windowProgramEnvironment() {
    qputenv("VT36_PORT_DEFAULTS", "0");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
