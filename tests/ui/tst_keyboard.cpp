// SPDX-License-Identifier: GPL-3.0-or-later
// The window from the keyboard, offscreen through real key events: the Tab order as a table,
// Enter in a value box and on a button, the page keys, and a focus frame one can see.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/controls.h"
#include "ui/frmmain.h"
#include "ui/look.h"
#include "ui/tabcontainer.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>

#include <memory>

namespace {

// The control that has the focus, by its control name: an editable list's own line edit counts
// as the list, the page strip as "SSTab1_strip".
QString focused() {
    QWidget* w = QApplication::focusWidget();
    if (!w)
        return QStringLiteral("(none)");
    if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
        w = w->parentWidget();
    return w->objectName();
}

// A page's controls that Tab reaches, in the control table's reading order: every button, value
// box and list on the page or in one of its groups, the never-shown ones left out. A control added
// to the table is so expected where the table puts it.
QStringList tableOrder(int page) {
    using vt36::ui::ControlKind;
    const QLatin1StringView pageName(vt36::ui::pages()[std::size_t(page)].name);
    QStringList groups;
    for (const vt36::ui::ControlDef& c : vt36::ui::controls())
        if (c.kind == ControlKind::Group && QLatin1StringView(c.container) == pageName)
            groups << QString::fromLatin1(c.name);
    QStringList out;
    for (const vt36::ui::ControlDef& c : vt36::ui::controls()) {
        const bool focusable =
            c.kind == ControlKind::Button || c.kind == ControlKind::TextBox || c.kind == ControlKind::List;
        const QString container = QString::fromLatin1(c.container);
        if (focusable && !(c.flags & vt36::ui::kHidden) &&
            (container == pageName || groups.contains(container)))
            out << QString::fromLatin1(c.name);
    }
    return out;
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabOrder_data();
    void tabOrder();
    void trendPageOrder();
    void shiftTabGoesBack();
    void tabLeavesTheMonitor();
    void enterPresses_data();
    void enterPresses();
    void enterOnADisabledButtonDoesNothing();
    void enterOnAnEmptyListNamesIt_data();
    void onlyPlainDecimalsAreNumbers_data();
    void onlyPlainDecimalsAreNumbers();
    void enterOnAnEmptyListNamesIt();
    void pageKeys_data();
    void pageKeys();
    void focusFrameIsVisible();

private:
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_w.get();
        QTest::keyClick(target, Qt::Key(key), mods);
    }

    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    std::unique_ptr<frmMain> m_w;
};

void TestKeyboard::initTestCase() {
    vt36::applyWindowLook();
}

void TestKeyboard::init() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_backend = std::make_unique<ScopedFakeBackend>();
    m_backend->fake().openable = {1, 3};
    m_w = std::make_unique<frmMain>();
    m_w->show();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
}

void TestKeyboard::cleanup() {
    m_w.reset();
    m_backend.reset();
    m_box.reset();
}

void TestKeyboard::tabOrder_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order"); // from the port list, each Tab's focused control
    const QStringList head{
        "ComboPort", "Combt",     "StopBit",   "cmdOpenPort", "Parity",
        "Slaveaddr", "Command25", "Command38", "SSTab1_strip"}; // 关闭 is greyed with the port closed
    const QStringList tail{"Command23", "txtMonitor", "ComboPort"};
    // The four pages of the table; the trend page is laid out by its own code (below).
    for (int page = 0; page < 4; ++page)
        QTest::newRow(vt36::ui::pages()[std::size_t(page)].caption) << page << head + tableOrder(page) + tail;
}

void TestKeyboard::trendPageOrder() {
    // The trend page's own controls, between the strip and CLR.
    m_w->tabs()->setCurrentIndex(4);
    m_w->tabs()->tabBar()->setFocus(Qt::TabFocusReason);
    QWidget* page = m_w->tabs()->page(4);
    QStringList seen;
    int onPage = 0;
    for (int i = 0; i < 12 && focused() != QLatin1String("Command23"); ++i) {
        press(Qt::Key_Tab);
        seen << focused();
        onPage += page->isAncestorOf(QApplication::focusWidget()) ? 1 : 0;
    }
    qInfo("trend page Tab order: %s", qPrintable(seen.join(QStringLiteral(", "))));
    QCOMPARE(seen.last(), QStringLiteral("Command23"));
    QCOMPARE(onPage, seen.size() - 1);
    QVERIFY(onPage > 0);
}

void TestKeyboard::tabOrder() {
    QFETCH(int, page);
    QFETCH(QStringList, order);
    m_w->tabs()->setCurrentIndex(page);
    m_w->control(QStringLiteral("ComboPort"))->setFocus(Qt::TabFocusReason);
    QStringList seen{focused()};
    for (int i = 1; i < order.size(); ++i) {
        press(Qt::Key_Tab);
        seen << focused();
    }
    QCOMPARE(seen, order);
}

void TestKeyboard::shiftTabGoesBack() {
    m_w->control(QStringLiteral("ComboPort"))->setFocus(Qt::TabFocusReason);
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        seen << focused();
    }
    QCOMPARE(seen, (QStringList{"txtMonitor", "Command23", "Command18", "relayofftime"}));
}

void TestKeyboard::tabLeavesTheMonitor() {
    QWidget* monitor = m_w->control(QStringLiteral("txtMonitor"));
    monitor->setFocus(Qt::TabFocusReason);
    const QString before = m_w->monitorText();
    press(Qt::Key_Tab);
    QCOMPARE(focused(), QStringLiteral("ComboPort"));
    QCOMPARE(m_w->monitorText(), before); // no tab character typed
}

void TestKeyboard::enterPresses_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressed");
    QTest::newRow("box: its set button") << 3 << "relayth" << int(Qt::Key_Return) << "Command39";
    QTest::newRow("lower row's box") << 3 << "relaytl" << int(Qt::Key_Enter) << "Command28";
    QTest::newRow("one-row box") << 1 << "tadjust" << int(Qt::Key_Return) << "Command9";
    QTest::newRow("read-only box: its read button") << 1 << "TC" << int(Qt::Key_Return) << "Command8";
    QTest::newRow("list: its set button") << 0 << "bt" << int(Qt::Key_Return) << "Command6";
    QTest::newRow("button") << 3 << "Command37" << int(Qt::Key_Return) << "Command37";
    QTest::newRow("button, keypad Enter") << 3 << "Command93" << int(Qt::Key_Enter) << "Command93";
    QTest::newRow("port panel button") << 3 << "cmdOpenPort" << int(Qt::Key_Return) << "cmdOpenPort";
}

void TestKeyboard::enterPresses() {
    QFETCH(int, page);
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, pressed);
    m_w->tabs()->setCurrentIndex(page);
    QList<QPushButton*> buttons = m_w->client()->findChildren<QPushButton*>();
    QStringList clicks;
    for (QPushButton* b : buttons)
        connect(b, &QPushButton::clicked, this, [&clicks, b] { clicks << b->objectName(); });
    if (auto* combo = qobject_cast<QComboBox*>(m_w->control(focus)))
        combo->setCurrentIndex(0);
    m_w->control(focus)->setFocus(Qt::TabFocusReason);
    QCOMPARE(focused(), focus);
    press(key);
    QCOMPARE(clicks, QStringList{pressed});
    for (QPushButton* b : buttons)
        disconnect(b, nullptr, this, nullptr);
}

void TestKeyboard::enterOnADisabledButtonDoesNothing() {
    // 关闭 is greyed while the port is closed; Tab skips it, and Enter could not press it anyway.
    auto* close = qobject_cast<QPushButton*>(m_w->control(QStringLiteral("cmdClosePort")));
    QVERIFY(!close->isEnabled());
    QSignalSpy clicked(close, &QPushButton::clicked);
    m_w->control(QStringLiteral("Slaveaddr"))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return); // the address box has no button of its own
    QCOMPARE(clicked.count(), 0);
}

void TestKeyboard::enterOnAnEmptyListNamesIt_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("message");
    QTest::newRow("module baud rate") << 0 << "bt"
                                      << "请先选择\n波特率";
    QTest::newRow("module stop bits") << 0 << "usart_stop"
                                      << "请先选择\n停止位";
    QTest::newRow("relay mode, prompt shown") << 3 << "mosi"
                                              << "请先选择\n继电器动作模式";
}

void TestKeyboard::enterOnAnEmptyListNamesIt() {
    // Nothing picked: Enter names the list to pick and sends nothing.
    QFETCH(int, page);
    QFETCH(QString, list);
    QFETCH(QString, message);
    QStringList shown;
    m_box->onMessage = [&shown](const QString& text, vt36::MessageIcon, const QString&) { shown << text; };
    m_w->tabs()->setCurrentIndex(page);
    const QString before = m_w->monitorText();
    m_w->control(list)->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QCOMPARE(shown, QStringList{message});
    QCOMPARE(m_w->monitorText(), before);
}

void TestKeyboard::onlyPlainDecimalsAreNumbers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("number");
    QTest::newRow("exponent") << "1e3" << false;
    QTest::newRow("capital exponent") << "1E1" << false;
    QTest::newRow("negative exponent") << "25e-1" << false;
    QTest::newRow("hex") << "0x10" << false;
    QTest::newRow("full-width exponent") << "１ｅ３" << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("two signs") << "--5" << false;
    QTest::newRow("infinity") << "inf" << false;
    QTest::newRow("plain") << "13" << true;
    QTest::newRow("tenths, negative") << "-12.5" << true;
    QTest::newRow("full-width digits") << "１３" << true;
}

void TestKeyboard::onlyPlainDecimalsAreNumbers() {
    // A slip for 13 typed as 1e3 must not become a 1000 degree alarm limit.
    QFETCH(QString, typed);
    QFETCH(bool, number);
    QStringList shown;
    m_box->onMessage = [&shown](const QString& text, vt36::MessageIcon, const QString&) { shown << text; };
    m_w->tabs()->setCurrentIndex(2);
    m_w->setText(QStringLiteral("slth"), typed);
    m_w->control(QStringLiteral("slth"))->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    QCOMPARE(shown.size(), 1);
    // Not a number: the words for that; a number: the port is closed, so that is what is said.
    QCOMPARE(shown[0].endsWith(QStringLiteral(": 请输入数值")), !number);
}

void TestKeyboard::pageKeys_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("lands");
    const int ctrl = int(Qt::ControlModifier);
    const int ctrlShift = int(Qt::ControlModifier | Qt::ShiftModifier);
    // The focus lands on the new page's first control in Tab order, wherever it was.
    QTest::newRow("Ctrl+Tab, round") << "Slaveaddr" << int(Qt::Key_Tab) << ctrl << 4 << 0 << "tiamset";
    QTest::newRow("Ctrl+Tab") << "ComboPort" << int(Qt::Key_Tab) << ctrl << 0 << 1 << "TC";
    QTest::newRow("Ctrl+Shift+Tab, round")
        << "Slaveaddr" << int(Qt::Key_Backtab) << ctrlShift << 0 << 4 << "trendStart";
    QTest::newRow("Ctrl+PgDn") << "Slaveaddr" << int(Qt::Key_PageDown) << ctrl << 1 << 2 << "Command73";
    QTest::newRow("Ctrl+PgUp") << "Slaveaddr" << int(Qt::Key_PageUp) << ctrl << 1 << 0 << "tiamset";
    QTest::newRow("Ctrl+PgDn in the monitor")
        << "txtMonitor" << int(Qt::Key_PageDown) << ctrl << 2 << 3 << "Command39";
    QTest::newRow("Ctrl+Tab in the monitor")
        << "txtMonitor" << int(Qt::Key_Tab) << ctrl << 2 << 3 << "Command39";
    QTest::newRow("Ctrl+Tab in a page's box")
        << "tadjust" << int(Qt::Key_Tab) << ctrl << 1 << 2 << "Command73";
    QTest::newRow("Ctrl+Tab on a page's button")
        << "Command8" << int(Qt::Key_Tab) << ctrl << 1 << 2 << "Command73";
    QTest::newRow("Ctrl+Tab to the trend page")
        << "Slaveaddr" << int(Qt::Key_Tab) << ctrl << 3 << 4 << "trendStart";
}

void TestKeyboard::pageKeys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, lands);
    m_w->tabs()->setCurrentIndex(from);
    m_w->control(focus)->setFocus(Qt::TabFocusReason);
    QCOMPARE(focused(), focus);
    press(key, Qt::KeyboardModifiers(mods));
    QCOMPARE(m_w->tabs()->currentIndex(), to);
    QCOMPARE(focused(), lands);
}

void TestKeyboard::focusFrameIsVisible() {
    // The focused control is drawn differently from the same control without the focus.
    for (const char* name : {"Command25", "Combt", "Slaveaddr"}) {
        QWidget* w = m_w->control(QString::fromLatin1(name));
        m_w->control(QStringLiteral("txtMonitor"))->setFocus(Qt::TabFocusReason);
        const QImage plain = w->grab().toImage();
        w->setFocus(Qt::TabFocusReason);
        QCOMPARE(focused(), QString::fromLatin1(name));
        const QImage framed = w->grab().toImage();
        QVERIFY2(plain != framed, name);
    }
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
