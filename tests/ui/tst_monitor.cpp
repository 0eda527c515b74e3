// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor pane: its bound (the oldest lines go, a first line says how many, the saved file
// holds what the pane holds), the time switch and its memory in the store, the context menu,
// saving as UTF-8 text, and the window on screens smaller than itself.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/monitorpane.h"
#include "ui/settings.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QWindow>
#include <QtTest>
#include <qplatformdefs.h>

#include <sys/stat.h>

#include <memory>

using vt36::MonitorPane;

class TestMonitor : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void keepsABoundedTail();
    void longLinesAreBoundedToo();
    void savedFileIsThePane();
    void saveFailureIsTold();
    void timeSwitchIsRemembered();
    void menuCopyClearPause();
    void smallScreens_data();
    void smallScreens();
    void fitFollowsTheScreen();

private:
    QAction* action(QMenu* menu, const char* name) {
        return menu->findChild<QAction*>(QString::fromLatin1(name));
    }

    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
};

void TestMonitor::init() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_backend = std::make_unique<ScopedFakeBackend>();
    m_backend->fake().openable = {1};
}

void TestMonitor::cleanup() {
    MonitorPane::setSaveFileChooser({});
    m_backend.reset();
    m_box.reset();
}

void TestMonitor::keepsABoundedTail() {
    frmMain w;
    MonitorPane* pane = w.monitor();
    // The start line, then numbered lines, well past the bound.
    const int total = MonitorPane::kMaxLines + 3 * MonitorPane::kTrimStep + 17;
    for (int i = 1; i <= total; ++i)
        w.AddMonitorLine(QStringLiteral("line %1").arg(i));
    const QStringList lines = w.monitorText().split(QStringLiteral("\r\n"));
    // Marker, the kept lines, and the empty text after the last line end.
    QVERIFY(lines.size() - 2 <= MonitorPane::kMaxLines + MonitorPane::kTrimStep);
    QVERIFY(lines.size() - 2 >= MonitorPane::kMaxLines);
    const long long dropped = pane->droppedLines();
    // What went is the start line and the oldest numbered ones; the first kept line follows them.
    QCOMPARE(lines.first(), QStringLiteral("[已删去较早的 %1 行]").arg(dropped));
    QCOMPARE(lines.at(1), QStringLiteral("line %1").arg(dropped)); // the start line was the first dropped
    QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("line %1").arg(total));
    QCOMPARE(dropped + (lines.size() - 2), static_cast<long long>(total) + 1);

    // "CLR" starts again: no marker.
    qobject_cast<QPushButton*>(w.control(QStringLiteral("Command23")))->click();
    QCOMPARE(pane->droppedLines(), 0);
    w.AddMonitorLine(QStringLiteral("after"));
    QCOMPARE(w.monitorText(), QStringLiteral(" after\r\n"));
}

void TestMonitor::longLinesAreBoundedToo() {
    // Frames of 20 KiB as hex text: the character bound holds long before the line bound.
    frmMain w;
    const QString frame = QStringLiteral("接收: \r\n") + QString(20 * 1024 * 3 - 1, QLatin1Char('5'));
    for (int i = 0; i < 100; ++i)
        w.AddMonitorLine(frame);
    const int chars = w.monitor()->document()->characterCount();
    QVERIFY2(chars <= MonitorPane::kMaxChars + MonitorPane::kMaxChars / 8 + frame.size(),
             qPrintable(QString::number(chars)));
    QVERIFY(w.monitor()->droppedLines() > 0);
    QVERIFY(w.monitorText().startsWith(
        QStringLiteral("[已删去较早的 %1 行]\r\n").arg(w.monitor()->droppedLines())));
    // Whole entries go: a kept frame starts with its head line.
    const QStringList lines = w.monitorText().split(QStringLiteral("\r\n"));
    QVERIFY(lines.at(1) == QStringLiteral("接收: ") || lines.at(1).startsWith(QStringLiteral("555")));
}

void TestMonitor::savedFileIsThePane() {
    frmMain w;
    for (int i = 1; i <= MonitorPane::kMaxLines + MonitorPane::kTrimStep + 5; ++i)
        w.AddMonitorLine(QStringLiteral("发送: \r\n01 03 00 00 00 01 84 0A #%1").arg(i));
    QString suggested;
    const QString path = m_box->filePath(QStringLiteral("log.txt"));
    MonitorPane::setSaveFileChooser([&](QWidget*, const QString& name) {
        suggested = name;
        return path;
    });
    std::unique_ptr<QMenu> menu(w.monitor()->createMenu(nullptr));
    action(menu.get(), "txtMonitor_save")->trigger();
    QVERIFY2(QRegularExpression(QStringLiteral("vt36-monitor-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.txt$"))
                 .match(suggested)
                 .hasMatch(),
             qPrintable(suggested));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // UTF-8, the pane's own line ends, and the same lines as the pane, marker first.
    QCOMPARE(QString::fromUtf8(bytes), w.monitorText());
    QVERIFY(bytes.startsWith(QStringLiteral("[已删去较早的 ").toUtf8()));
    QVERIFY(bytes.contains("\r\n01 03 00 00 00 01 84 0A #"));
    QVERIFY(!bytes.contains("\n\n"));
    QVERIFY(m_box->messages.isEmpty());
}

void TestMonitor::saveFailureIsTold() {
    frmMain w;
    MonitorPane::setSaveFileChooser([this](QWidget*, const QString&) {
        return m_box->filePath(QStringLiteral("no/such/folder/log.txt"));
    });
    w.monitor()->saveAs();
    QCOMPARE(m_box->messages.size(), 1);
    QVERIFY2(m_box->messages[0].startsWith(QStringLiteral("无法保存通讯记录到 ")),
             qPrintable(m_box->messages[0]));
    // Cancelled: nothing happens.
    MonitorPane::setSaveFileChooser([](QWidget*, const QString&) { return QString(); });
    w.monitor()->saveAs();
    QCOMPARE(m_box->messages.size(), 1);
    // A FIFO is refused at once (nothing opens it, so nothing waits for a reader) and stays one.
    const QString fifo = m_box->filePath(QStringLiteral("pipe.txt"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    MonitorPane::setSaveFileChooser([fifo](QWidget*, const QString&) { return fifo; });
    QElapsedTimer timer;
    timer.start();
    w.monitor()->saveAs();
    QVERIFY(timer.elapsed() < 1000);
    QCOMPARE(m_box->messages.size(), 2);
    QT_STATBUF st;
    QVERIFY(QT_LSTAT(QFile::encodeName(fifo).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
}

void TestMonitor::timeSwitchIsRemembered() {
    {
        frmMain w;
        QVERIFY(!w.monitor()->timestamps());
        w.AddMonitorLine(QStringLiteral("plain"));
        QVERIFY(w.monitorText().endsWith(QStringLiteral("\r\nplain\r\n")));
        std::unique_ptr<QMenu> menu(w.monitor()->createMenu(nullptr));
        QAction* time = action(menu.get(), "txtMonitor_time");
        QVERIFY(time->isCheckable() && !time->isChecked());
        time->trigger();
        QCOMPARE(vt36::settings::readRaw(QString::fromLatin1(vt36::settings::kMonitorTimeKey)),
                 QStringLiteral("1"));
    }
    frmMain again;
    QVERIFY(again.monitor()->timestamps());
    again.AddMonitorLine(QStringLiteral("发送: \r\n00 03"));
    const QStringList lines = again.monitorText().split(QStringLiteral("\r\n"));
    // The time goes before the entry's first line only.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{2}:\\d{2}:\\d{2}\\.\\d{3} 发送: $"))
                 .match(lines.at(1))
                 .hasMatch(),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QStringLiteral("00 03"));
}

void TestMonitor::menuCopyClearPause() {
    frmMain w;
    w.resize(w.size());
    w.show();
    for (int i = 0; i < 200; ++i)
        w.AddMonitorLine(QStringLiteral("line %1").arg(i));
    QApplication::processEvents();
    std::unique_ptr<QMenu> menu(w.monitor()->createMenu(nullptr));
    for (const char* name : {"txtMonitor_copy", "txtMonitor_selectAll", "txtMonitor_save", "txtMonitor_clear",
                             "txtMonitor_pause"})
        QVERIFY2(action(menu.get(), name), name);

    // Copy with nothing selected takes the whole pane.
    action(menu.get(), "txtMonitor_copy")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), w.monitorText());

    // Paused, new lines do not move the view.
    QScrollBar* bar = w.monitor()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    const int kept = bar->value();
    action(menu.get(), "txtMonitor_pause")->trigger();
    QVERIFY(w.monitor()->scrollingPaused());
    for (int i = 0; i < 50; ++i)
        w.AddMonitorLine(QStringLiteral("more %1").arg(i));
    QApplication::processEvents();
    QCOMPARE(bar->value(), kept);
    action(menu.get(), "txtMonitor_pause")->trigger();
    QApplication::processEvents();
    QCOMPARE(bar->value(), bar->maximum());

    action(menu.get(), "txtMonitor_clear")->trigger();
    QCOMPARE(w.monitorText(), QStringLiteral(" "));
}

void TestMonitor::smallScreens_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<bool>("fits");
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1040) << true;
    QTest::newRow("1366 x 768") << QRect(0, 0, 1366, 728) << false;
    QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 728) << false;
    QTest::newRow("1920 x 1080 at 150 %") << QRect(0, 0, 1280, 693) << false;
    QTest::newRow("second screen, small") << QRect(1920, 0, 1024, 728) << false;
}

void TestMonitor::smallScreens() {
    QFETCH(QRect, area);
    QFETCH(bool, fits);
    frmMain::setScreenArea([area] { return area; });
    frmMain w;
    w.show();
    QApplication::processEvents();
    QCOMPARE(w.fitsScreen(), fits);
    const QSize full(557, 783);
    // The layout itself never changes: the same client, the same places.
    QCOMPARE(w.client()->size(), full);
    QCOMPARE(w.control(QStringLiteral("txtMonitor"))->geometry().topLeft(), QPoint(16, 672));
    if (fits) {
        QCOMPARE(w.size(), full);
        QCOMPARE(w.minimumSize(), full);
        QCOMPARE(w.maximumSize(), full);
        QVERIFY(!w.scrollArea()->verticalScrollBar()->isVisible());
    } else {
        // On the screen with room for the title bar, and resizable up to the full size.
        QVERIFY(w.height() + frmMain::kFrameAllowanceHeight <= area.height());
        QVERIFY(w.width() + frmMain::kFrameAllowanceWidth <= area.width());
        QVERIFY(area.contains(w.geometry()));
        QVERIFY(w.geometry().top() >= area.top() + 30);
        QVERIFY(w.minimumSize() != w.maximumSize());
        QVERIFY(w.scrollArea()->verticalScrollBar()->isVisible());
        // Every control can be reached: scrolled to the end, the monitor is seen whole.
        w.scrollArea()->verticalScrollBar()->setValue(w.scrollArea()->verticalScrollBar()->maximum());
        const QRect seen(
            w.control(QStringLiteral("txtMonitor"))->mapTo(w.scrollArea()->viewport(), QPoint(0, 0)),
            w.control(QStringLiteral("txtMonitor"))->size());
        QVERIFY2(w.scrollArea()->viewport()->rect().contains(seen), "the monitor is out of reach");
        // Tab into a control below the fold brings it into view.
        w.scrollArea()->verticalScrollBar()->setValue(0);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.control(QStringLiteral("Command23"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.control(QStringLiteral("Command23")), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.control(QStringLiteral("txtMonitor")));
        QApplication::processEvents();
        QVERIFY(w.scrollArea()->verticalScrollBar()->value() > 0);
        // Seen whole, its last lines too, however the focus came: Tab, a click, a shortcut.
        const auto seenWhole = [&w](const char* name) {
            QWidget* c = w.control(QString::fromLatin1(name));
            const QRect r(c->mapTo(w.scrollArea()->viewport(), QPoint(0, 0)), c->size());
            return w.scrollArea()->viewport()->rect().contains(r);
        };
        QVERIFY(seenWhole("txtMonitor"));
        for (const char* name : {"Command25", "txtMonitor", "Label5", "Command23"}) {
            w.scrollArea()->verticalScrollBar()->setValue(0);
            w.scrollArea()->horizontalScrollBar()->setValue(w.scrollArea()->horizontalScrollBar()->maximum());
            w.control(QStringLiteral("Slaveaddr"))->setFocus(Qt::OtherFocusReason);
            if (QByteArray(name) == "Label5")
                continue; // a label takes no focus
            w.control(QString::fromLatin1(name))->setFocus(Qt::MouseFocusReason);
            QApplication::processEvents();
            QVERIFY2(seenWhole(name) || w.control(QString::fromLatin1(name))->height() >
                                            w.scrollArea()->viewport()->height(),
                     name);
        }
    }
}

// Docked, undocked or dragged to another monitor: the fit follows the screen the window is on,
// both ways, and the window is not moved for it.
void TestMonitor::fitFollowsTheScreen() {
    auto area = std::make_shared<QRect>(0, 0, 1920, 1040);
    frmMain::setScreenArea([area] { return *area; });
    frmMain w;
    w.show();
    QApplication::processEvents();
    QVERIFY(w.fitsScreen());
    QScreen* screen = w.windowHandle()->screen();
    *area = QRect(0, 0, 1024, 728);
    const QPoint placed = w.pos();
    emit w.windowHandle()->screenChanged(screen);
    QVERIFY(!w.fitsScreen());
    QVERIFY(w.height() + frmMain::kFrameAllowanceHeight <= area->height());
    QVERIFY(w.minimumSize() != w.maximumSize());
    QCOMPARE(w.pos(), placed);
    // The screen's own area changing (a panel added, a resolution changed) counts the same.
    *area = QRect(0, 0, 1920, 1040);
    emit screen->availableGeometryChanged(*area);
    QVERIFY(w.fitsScreen());
    QCOMPARE(w.size(), QSize(557, 783));
    QCOMPARE(w.minimumSize(), w.maximumSize());
}

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"
