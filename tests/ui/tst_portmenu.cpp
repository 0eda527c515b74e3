// SPDX-License-Identifier: GPL-3.0-or-later
// The port panel's menu on real pseudo-terminals: "自动查找" is offered exactly when the hidden
// Command1 could be pressed, and it runs the same search, which finds the simulated module.
#include "detect/detecthandlers.h"
#include "device/registers.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/settings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// A null menu gives a null action, so a right click that opened nothing shows up as a failed check
// in the test and not as a crash here.
QAction* searchAction(QMenu* menu) {
    return menu ? menu->findChild<QAction*>(QStringLiteral("Frame1_search")) : nullptr;
}

// A right click on the port panel, as the window system delivers it; returns the menu it popped up.
QMenu* rightClick(QWidget* panel, QPoint at) {
    // The event carries the point twice: `at` in the panel's own coordinates, and the same point
    // mapped to the screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, panel->mapToGlobal(at));
    // sendEvent delivers synchronously, so the panel's handler has finished before its children
    // are searched, and the event can live on the stack.
    QApplication::sendEvent(panel, &event);
    const QList<QMenu*> menus = panel->findChildren<QMenu*>(QStringLiteral("Frame1_menu"));
    // Several menus of this name may hang under the panel, for example one from an earlier click,
    // so the visible one is taken and not the first.
    for (QMenu* m : menus)
        if (m->isVisible())
            return m;
    return nullptr;
}

} // namespace

// Both tests share one temporary settings store and one message list. The list is not emptied
// between tests, so a check on it also covers whatever ran before.
class TestPortMenu : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_store.isValid());
        vt36::settings::setStoreFile(m_store.filePath(QStringLiteral("vt36.ini")));
        // Messages are collected in a list, which lets a test assert that none appeared.
        vt36::setMessageBoxHandler(
            [this](const QString& text, vt36::MessageIcon, const QString&) { m_messages << text; });
    }
    void cleanupTestCase() {
        // The handler captures `this`, so it has to be taken out while the test object still
        // exists.
        vt36::setMessageBoxHandler({});
        vt36::settings::setStoreFile(QString());
        PComm::setBackend(nullptr);
    }

    void menuFindsTheModuleAt19200();
    void offeredOnlyWhenNoPortIsOpen();

private:
    QTemporaryDir m_store;
    QStringList m_messages;
};

void TestPortMenu::menuFindsTheModuleAt19200() {
    TempPortDir ports;
    QVERIFY(ports.ok());
    const auto& rates = vt36::reg::kModuleBaudRates;
    const auto pos = std::find(rates.begin(), rates.end(), 19200) - rates.begin();
    // If 19200 were not in the table, find would return end() and pos would equal the size; this
    // stops the test before that becomes the simulator's position.
    QVERIFY(pos < static_cast<long>(rates.size()));
    vt36::sim::Options opt;
    opt.baudPosition = static_cast<int>(pos);
    opt.linkPath = (ports.path() + QStringLiteral("/COM3")).toStdString();
    opt.drift = false;
    // Declared before the window, so it is destroyed after it: the simulated module outlives
    // everything the window does with its port.
    vt36::sim::Simulator sim(opt);
    std::string error;
    QVERIFY2(sim.start(&error), error.c_str());

    frmMain w;
    w.show();
    QVERIFY(m_messages.isEmpty());
    auto* combt = qobject_cast<QComboBox*>(w.control(QStringLiteral("Combt")));
    combt->setCurrentIndex(0);

    // A right click on one of the panel's lists reaches the panel.
    QWidget* panel = w.control(QStringLiteral("Frame1"));
    QWidget* stopBit = w.control(QStringLiteral("StopBit"));
    QMenu* menu = rightClick(panel, stopBit->geometry().center());
    QAction* search = searchAction(menu);
    QVERIFY(search);
    QCOMPARE(search->text(), QStringLiteral("自动查找"));
    QVERIFY(search->isEnabled());

    vt36::DetectHandlers* handlers = w.detectHandlers();
    // The spy must be connected before the trigger, or an early finish would go unrecorded.
    QSignalSpy finished(handlers, &vt36::DetectHandlers::searchFinished);
    search->trigger();
    menu->close();
    QVERIFY(handlers->isSearching());
    // While it runs, neither the button nor the menu can start another.
    QVERIFY(!w.control(QStringLiteral("Command1"))->isEnabled());
    // Built without a parent, so the unique_ptr is the menu's sole owner.
    std::unique_ptr<QMenu> during(w.createPortPanelMenu(nullptr));
    QVERIFY(!searchAction(during.get())->isEnabled());

    // Runs the event loop until the signal arrives, for 20 seconds at most; the results below are
    // read only after that.
    QVERIFY(finished.wait(20000));
    const QString monitor = w.monitorText();
    QVERIFY2(monitor.contains(QStringLiteral("完成检测: COM-3, 波特率 = 19200, 通讯正常")),
             qPrintable(monitor));
    QVERIFY(monitor.endsWith(QStringLiteral("检测完成!\r\n")));
    QCOMPARE(w.text(QStringLiteral("ComboPort")), QStringLiteral("COM3"));
    QCOMPARE(combt->currentText(), QStringLiteral("19200"));
    QVERIFY(w.control(QStringLiteral("Command1"))->isEnabled());
    std::unique_ptr<QMenu> after(w.createPortPanelMenu(nullptr));
    QVERIFY(searchAction(after.get())->isEnabled());
}

void TestPortMenu::offeredOnlyWhenNoPortIsOpen() {
    TempPortDir ports;
    PtyPair pty;
    QVERIFY(ports.ok() && pty.ok());
    QVERIFY(ports.link(2, pty.slavePath()));
    frmMain w;
    w.setListIndex(QStringLiteral("Combt"), 5); // 9600

    qobject_cast<QPushButton*>(w.control(QStringLiteral("cmdOpenPort")))->click();
    // An enabled close button shows that the click really opened the port, which the checks on the
    // menu depend on.
    QVERIFY(w.control(QStringLiteral("cmdClosePort"))->isEnabled());
    std::unique_ptr<QMenu> open(w.createPortPanelMenu(nullptr));
    QAction* search = searchAction(open.get());
    QVERIFY(search && !search->isEnabled());
    QCOMPARE(search->toolTip(), QStringLiteral("请先关闭串口"));
    search->trigger(); // a disabled action does nothing
    QVERIFY(!w.detectHandlers()->isSearching());

    qobject_cast<QPushButton*>(w.control(QStringLiteral("cmdClosePort")))->click();
    // A new menu after closing shows that the refusal was tied to the open port and does not last.
    std::unique_ptr<QMenu> closed(w.createPortPanelMenu(nullptr));
    QVERIFY(searchAction(closed.get())->isEnabled());
}

QTEST_MAIN(TestPortMenu)
#include "tst_portmenu.moc"
