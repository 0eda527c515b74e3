// SPDX-License-Identifier: GPL-3.0-or-later
// The window built from the control tables, checked control by control against the table and
// against a sample of rows typed from the window's own layout description; the window's size,
// pages and start state are stated here independently.
#include "device/branding.h"
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/controls.h"
#include "ui/frmmain.h"
#include "ui/lamp.h"
#include "ui/messagebox.h"
#include "ui/tabcontainer.h"
#include "ui/trendpage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace vt36::ui;

namespace {
// Converts twips to pixels at 15 twips each, which is 1440 twips per inch at 96 dots. qRound goes
// to the nearest whole pixel: 7080 gives 472, and 400 (26.67) gives 27. Left, top, width and
// height are each rounded on their own, so a right edge is the rounded left plus the rounded
// width, not the rounded sum.
int px(int twips) {
    return qRound(twips / 15.0);
}

// Turns the table's enum into the words that the typed rows use, so both sources feed one string
// column and a failed row reads plainly. The words must match the literals that control() branches
// on. With no default case, a compiler can warn when a new ControlKind has no word here.
QString kindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Group:
        return QStringLiteral("group");
    case ControlKind::Button:
        return QStringLiteral("button");
    case ControlKind::TextBox:
        return QStringLiteral("text box");
    case ControlKind::List:
        return QStringLiteral("list");
    case ControlKind::Label:
        return QStringLiteral("label");
    case ControlKind::Lamp:
        return QStringLiteral("lamp");
    }
    // Reached only by a value that no case handles; control() has no branch for this word and ends
    // in QFAIL.
    return QStringLiteral("unknown");
}
} // namespace

// Checks one window, built once in initTestCase(), against table rows and typed rows. Qt Test runs
// the private slots in the order they are declared, and that order matters: control() fills
// m_checked before noUnexpectedControls() reads it, and window(), tabs() and startState() need the
// shared window as it was after loading. Slots that change lamps, lists, texts or pages build a
// frmMain of their own; replyStateLine() does write to the shared window, and it runs last.
class TestLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void control_data();
    void control();
    void noUnexpectedControls();

    void window();
    void tabs();
    void startState();
    void lampsPaintTheirColour();
    void promptsAreNotEntries();
    void hiddenControlsStayHidden();
    void pagesKeepTheirContents();
    void replyStateLine();

private:
    // The three owners stand in the order they are built. Members are destroyed in reverse, so
    // even without cleanupTestCase() the window would go before the backend and the sandbox.
    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    std::unique_ptr<frmMain> m_w;
    // Gathers the text of each message raised through the sandbox since before the window was
    // built; startState() expects none.
    QStringList m_messages;
    // Names that control() has looked up. It is a set because a control may appear twice, once as
    // a "table/" row and once as a "typed/" row.
    QSet<QString> m_checked;
};

// The order counts: the message handler and the openable port must be in place before frmMain is
// constructed, because loading fills the port list and a message raised during it has to be
// recorded. The window is not shown here, which decides how visibility can be tested in the other
// slots.
void TestLayout::initTestCase() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_box->onMessage = [this](const QString& text, vt36::MessageIcon, const QString&) { m_messages << text; };
    m_backend = std::make_unique<ScopedFakeBackend>();
    // Port 1 alone can be opened, which is why control() expects the port list to hold just COM1.
    m_backend->fake().openable = {1};
    m_w = std::make_unique<frmMain>();
}

// Tears down in reverse order of construction, so the window is destroyed while the backend and
// sandbox it was built under still exist.
void TestLayout::cleanupTestCase() {
    m_w.reset();
    m_backend.reset();
    m_box.reset();
}

// Supplies the rows for control(), which Qt Test runs once per row. Values must be streamed in the
// order and with the types of the columns below. Positions and sizes stay in twips; control()
// converts them with px().
void TestLayout::control_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fontPt");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("multiLine");

    // Every row of the control table, as the table states it.
    for (const ControlDef& c : controls()) {
        QStringList entries;
        for (const char* e : c.entries)
            entries << QString::fromUtf8(e);
        const QString name = QString::fromLatin1(c.name);
        // The prefix keeps the row tags apart when a control is also in the typed sample. A font
        // size of zero or less in the table means the window's own size, so kWindowFontPt stands
        // in for it. The visible column is the kHidden flag inverted.
        QTest::newRow(qPrintable(QStringLiteral("table/") + name))
            << name << kindName(c.kind) << QString::fromLatin1(c.container) << QString::fromUtf8(c.caption)
            << c.left << c.top << c.width << c.height << (c.fontPt > 0 ? c.fontPt : kWindowFontPt) << c.bold
            << entries << QString::fromUtf8(c.tooltip) << !(c.flags & kHidden) << bool(c.flags & kCentred)
            << bool(c.flags & kEditable) << bool(c.flags & kMultiLine);
    }

    // A sample typed from the window's layout description, independent of the table: a slip in
    // the table (or in reading it) shows up here. One of each kind, in each kind of container.
    // name, kind, container (SSTab1_<n> is the n-th page), caption or initial text, left, top,
    // width, height in twips, font size, bold, entries, tooltip, visible, centred, editable, multi-line
    QTest::newRow("typed/Label5") << QStringLiteral("Label5") << QStringLiteral("label")
                                  << QStringLiteral("frmMain") << QStringLiteral("VT36 调试软件") << 240
                                  << 120 << 7920 << 615 << 27.75 << true << QStringList{}
                                  << QStringLiteral("") << true << true << false << false;
    // In pixels this button spans 664 to 685 from the top, while txtMonitor starts at 10080 / 15 =
    // 672. The two overlap by 14 pixels, which is what hiddenControlsStayHidden() probes.
    QTest::newRow("typed/Command23") << QStringLiteral("Command23") << QStringLiteral("button")
                                     << QStringLiteral("frmMain") << QStringLiteral("CLR") << 7080 << 9960
                                     << 825 << 330 << 14.25 << false << QStringList{} << QStringLiteral("")
                                     << true << false << false << false;
    // The initial text ends in a carriage return and a line feed. control() compares it with
    // monitorText(), which keeps both, and not with the pane's own plain text.
    QTest::newRow("typed/txtMonitor")
        << QStringLiteral("txtMonitor") << QStringLiteral("text box") << QStringLiteral("frmMain")
        << QStringLiteral("本软件不支持43000波特率\r\n") << 240 << 10080 << 8010 << 1605 << 9.0 << false
        << QStringList{} << QStringLiteral("") << true << false << false << true;
    // Hidden, and also outside the window: 11520 twips is pixel 768, while window() fixes the
    // width at 557.
    QTest::newRow("typed/autosenden")
        << QStringLiteral("autosenden") << QStringLiteral("lamp") << QStringLiteral("frmMain")
        << QStringLiteral("") << 11520 << 3240 << 375 << 375 << 14.25 << false << QStringList{}
        << QStringLiteral("") << false << false << false << false;
    // The entries column is left empty because this list is filled at load; control() ignores the
    // column for ComboPort and expects COM1.
    QTest::newRow("typed/ComboPort") << QStringLiteral("ComboPort") << QStringLiteral("list")
                                     << QStringLiteral("Frame1") << QStringLiteral("") << 120 << 240 << 975
                                     << 300 << 9.0 << false << QStringList{} << QStringLiteral("") << true
                                     << false << false << false;
    QTest::newRow("typed/cmdClosePort")
        << QStringLiteral("cmdClosePort") << QStringLiteral("button") << QStringLiteral("Frame1")
        << QStringLiteral("关闭") << 480 << 600 << 555 << 345 << 9.0 << false << QStringList{}
        << QStringLiteral("") << true << false << false << false;
    QTest::newRow("typed/Slaveaddr") << QStringLiteral("Slaveaddr") << QStringLiteral("text box")
                                     << QStringLiteral("Frame15") << QStringLiteral("0") << 105 << 315 << 975
                                     << 375 << 14.25 << false << QStringList{}
                                     << QStringLiteral("需要配置的设备的站地址,0为广播地址") << true << true
                                     << false << false;
    // A page's control is measured from the tab container's corner, not from below the strip. Here
    // top 600 is pixel 40, and the strip takes the first 27. The text comes from the branding
    // constant, so it follows a change there.
    QTest::newRow("typed/shijian") << QStringLiteral("shijian") << QStringLiteral("text box")
                                   << QStringLiteral("SSTab1_0") << QString::fromUtf8(vt36::kMakerUrl) << 2400
                                   << 600 << 4335 << 555 << 15.75 << false << QStringList{}
                                   << QStringLiteral("") << true << true << false << false;
    // Entries are compared in order as well as by text, since other code picks them by position.
    // The caption column is not checked for a list that cannot be edited.
    QTest::newRow("typed/bt") << QStringLiteral("bt") << QStringLiteral("list") << QStringLiteral("Frame7")
                              << QStringLiteral("") << 960 << 360 << 1215 << 330 << 10.5 << false
                              << QStringList{QStringLiteral("300"),   QStringLiteral("600"),
                                             QStringLiteral("1200"),  QStringLiteral("2400"),
                                             QStringLiteral("4800"),  QStringLiteral("9600"),
                                             QStringLiteral("19200"), QStringLiteral("38400"),
                                             QStringLiteral("43000"), QStringLiteral("56000"),
                                             QStringLiteral("57600"), QStringLiteral("115200")}
                              << QStringLiteral("不支持43000") << true << false << false << false;
    QTest::newRow("typed/usart_PS") << QStringLiteral("usart_PS") << QStringLiteral("list")
                                    << QStringLiteral("Frame23") << QStringLiteral("") << 960 << 360 << 1215
                                    << 330 << 10.5 << false
                                    << QStringList{QStringLiteral("NONE"), QStringLiteral("ODD"),
                                                   QStringLiteral("EVEN")}
                                    << QStringLiteral("可设置为物理量或AD值显示") << true << false << false
                                    << false;
    // Lamps are 375 twips, or 25 pixels, on each side, so the middle pixel is 12, 12.
    // lampsPaintTheirColour() samples this same lamp there.
    QTest::newRow("typed/slten") << QStringLiteral("slten") << QStringLiteral("lamp")
                                 << QStringLiteral("SSTab1_2") << QStringLiteral("") << 7200 << 1080 << 375
                                 << 375 << 14.25 << false << QStringList{} << QStringLiteral("") << true
                                 << false << false << false;
    QTest::newRow("typed/Frame19") << QStringLiteral("Frame19") << QStringLiteral("group")
                                   << QStringLiteral("SSTab1_3") << QStringLiteral("继电器延时设置(秒）")
                                   << 4080 << 5640 << 3495 << 1935 << 10.5 << false << QStringList{}
                                   << QStringLiteral("") << true << false << false << false;
    // The height shows the label rule of control(): 255 twips is 17 pixels, but 14.25 points is
    // already 19 pixels at 96 dots per inch, so the label is expected to be as tall as its font's
    // line.
    QTest::newRow("typed/Label6") << QStringLiteral("Label6") << QStringLiteral("label")
                                  << QStringLiteral("Frame19") << QStringLiteral("动作时间") << 120 << 240
                                  << 1455 << 255 << 14.25 << false << QStringList{} << QStringLiteral("")
                                  << true << false << false << false;
    QTest::newRow("typed/relayontime")
        << QStringLiteral("relayontime") << QStringLiteral("text box") << QStringLiteral("Frame19")
        << QStringLiteral("") << 1320 << 600 << 975 << 405 << 10.5 << false << QStringList{}
        << QStringLiteral("") << true << true << false << false;
    // A hidden group. Its visible column is false, while controls inside it keep their own value,
    // as the next row shows.
    QTest::newRow("typed/Frame20") << QStringLiteral("Frame20") << QStringLiteral("group")
                                   << QStringLiteral("frmMain") << QStringLiteral("电阻值") << 8280 << 4800
                                   << 3135 << 855 << 10.5 << false << QStringList{} << QStringLiteral("")
                                   << false << false << false << false;
    // Expected visible although its group Frame20 is hidden: control() asks isHidden(), which
    // reports the control's own state and not that of its parents.
    QTest::newRow("typed/RESDATA") << QStringLiteral("RESDATA") << QStringLiteral("text box")
                                   << QStringLiteral("Frame20") << QStringLiteral("") << 240 << 360 << 1695
                                   << 375 << 14.25 << false << QStringList{}
                                   << QStringLiteral("热电阻模式下也可以读到电阻值") << true << true << false
                                   << false;
    // An editable list carries a prompt as its caption. The prompt is not among the entries, so
    // control() expects this text together with index -1.
    QTest::newRow("typed/protocol") << QStringLiteral("protocol") << QStringLiteral("list")
                                    << QStringLiteral("Frame12") << QStringLiteral("请选择") << 960 << 360
                                    << 1215 << 330 << 10.5 << false
                                    << QStringList{QStringLiteral("协议1"), QStringLiteral("协议2")}
                                    << QStringLiteral("不支持43000") << true << false << true << false;
    QTest::newRow("typed/sensor_type")
        << QStringLiteral("sensor_type") << QStringLiteral("list") << QStringLiteral("Frame4")
        << QStringLiteral("") << 1080 << 360 << 975 << 330 << 10.5 << false
        << QStringList{QStringLiteral("PT100"), QStringLiteral("PT1000"), QStringLiteral("K"),
                       QStringLiteral("J"),     QStringLiteral("R"),      QStringLiteral("S"),
                       QStringLiteral("T"),     QStringLiteral("E"),      QStringLiteral("B"),
                       QStringLiteral("N"),     QStringLiteral("RES")}
        << QStringLiteral("RTD型可选PT100/PT1000,TC型可选8种类型") << true << false << false << false;
}

// Finds the row's control by name in the shared window, then checks parent, place, font and state
// for all kinds before the checks that belong to one kind. A failed QCOMPARE or QVERIFY returns at
// once, so only the first mismatch of a row is reported.
void TestLayout::control() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QString, caption);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fontPt);
    QFETCH(bool, bold);
    QFETCH(QStringList, entries);
    QFETCH(QString, tooltip);
    QFETCH(bool, visible);
    QFETCH(bool, centred);
    QFETCH(bool, editable);
    QFETCH(bool, multiLine);

    // The search goes through all levels of children. Exactly one match is required: none means
    // the control was not built, and two would make any lookup by name ambiguous.
    const QList<QWidget*> found = m_w->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* w = found.first();
    // Recorded before the remaining checks, so a control that fails on its place or font is not
    // reported again by noUnexpectedControls().
    m_checked.insert(name);

    QVERIFY(w->parentWidget());
    // The window's own controls sit on its client, inside the scroll area.
    QCOMPARE(w->parentWidget()->objectName(),
             container == QLatin1String("frmMain") ? QStringLiteral("frmMain_client") : container);
    if (container.startsWith(QLatin1String("SSTab1_"))) {
        // A page's controls are placed from the tab container's own corner, above the strip.
        auto* tabs = m_w->findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
        QVERIFY(tabs);
        // The page must be a direct child of the container. mapTo() below also needs the container
        // to be an ancestor of the control.
        QCOMPARE(w->parentWidget()->parentWidget(), tabs);
        // Together with the geometry check further down, which is relative to the page, this
        // requires the page's own corner to coincide with the container's. A page moved down below
        // the strip would fail one of the two.
        QCOMPARE(w->mapTo(tabs, QPoint(0, 0)), QPoint(px(left), px(top)));
    }
    if (kind == QLatin1String("label")) {
        // A label lower than its font's line grows downwards so its text is not cut.
        QCOMPARE(w->geometry().topLeft(), QPoint(px(left), px(top)));
        QCOMPARE(w->width(), px(width));
        QCOMPARE(w->height(), std::max(px(height), w->fontMetrics().height()));
    } else {
        QCOMPARE(w->geometry(), QRect(px(left), px(top), px(width), px(height)));
    }
    if (frmMain::widestValuesFor(name).isEmpty())
        QCOMPARE(w->font().pointSizeF(), fontPt);
    else // a value box may be set smaller, so that its widest value shows whole
        QVERIFY2(w->font().pointSizeF() <= fontPt, qPrintable(name));
    QCOMPARE(w->font().bold(), bold);
    QCOMPARE(w->font().family(), QStringLiteral("宋体"));
    QCOMPARE(w->toolTip(), tooltip);
    // isHidden() is used because this window has not been shown: isVisible() would be false for
    // every control, whatever the table says.
    QCOMPARE(!w->isHidden(), visible);
    // Everything starts enabled; the load leaves only the close button of the port panel disabled.
    QCOMPARE(w->isEnabled(), name != QLatin1String("cmdClosePort"));

    if (kind == QLatin1String("group")) {
        // The cast is a check in itself. It gives null when the control was built as another
        // widget class, and QVERIFY then leaves the test before the pointer is used. The other
        // branches work the same way.
        auto* g = qobject_cast<QGroupBox*>(w);
        QVERIFY(g);
        QCOMPARE(g->title(), caption);
    } else if (kind == QLatin1String("button")) {
        auto* b = qobject_cast<QPushButton*>(w);
        QVERIFY(b);
        QCOMPARE(b->text(), caption);
    } else if (kind == QLatin1String("label")) {
        auto* l = qobject_cast<QLabel*>(w);
        QVERIFY(l);
        QCOMPARE(l->text(), caption);
        QCOMPARE(bool(l->alignment() & Qt::AlignHCenter), centred);
    } else if (kind == QLatin1String("lamp")) {
        auto* lamp = qobject_cast<vt36::Lamp*>(w);
        QVERIFY(lamp);
        // The unlit colour is a grey with three equal bytes, so it says nothing about byte order;
        // lampsPaintTheirColour() covers that.
        QCOMPARE(lamp->color(), 0x404040u);
    } else if (kind == QLatin1String("text box")) {
        if (multiLine) {
            auto* e = qobject_cast<QPlainTextEdit*>(w);
            QVERIFY(e);
            QCOMPARE(m_w->monitorText(), caption);
            QCOMPARE(e->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QVERIFY(!e->isReadOnly());
        } else {
            auto* e = qobject_cast<QLineEdit*>(w);
            QVERIFY(e);
            QCOMPARE(e->text(), caption);
            QCOMPARE(bool(e->alignment() & Qt::AlignHCenter), centred);
            QVERIFY(!e->isReadOnly());
        }
    } else if (kind == QLatin1String("list")) {
        auto* c = qobject_cast<QComboBox*>(w);
        QVERIFY(c);
        QCOMPARE(c->isEditable(), editable);
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        // The port list is filled at load from the ports found (here only COM1).
        if (name == QLatin1String("ComboPort"))
            QCOMPARE(items, QStringList{QStringLiteral("COM1")});
        else
            QCOMPARE(items, entries);
        if (editable) {
            QCOMPARE(c->currentText(), caption);
            // The prompt must sit in the edit line only. An index of 0 or more would mean that an
            // entry counts as picked before the user has chosen one.
            QCOMPARE(c->currentIndex(), -1);
        }
    } else {
        // Catches a kind misspelt in a typed row, and the "unknown" that kindName() returns,
        // instead of letting the row pass with no check of its class.
        QFAIL(qPrintable(QStringLiteral("unknown kind ") + kind));
    }
}

// The reverse of control(): that one finds rows without a widget, this one finds widgets without a
// row.
void TestLayout::noUnexpectedControls() {
    // When this slot is run by itself no names have been recorded, and every control would look
    // unexpected. Running it after only some of the control() rows is not caught here and reports
    // the rest.
    if (m_checked.isEmpty())
        QSKIP("runs after the control rows");
    // Every named widget is a control of the rows above, a page, the tab container or its strip,
    // or the scroll area and client that hold the window's controls; the trend page lays out its
    // own widgets.
    for (QWidget* w : m_w->findChildren<QWidget*>()) {
        const QString n = w->objectName();
        // Unnamed widgets and those whose names start with "qt_" belong to the toolkit's own
        // parts. Child widgets of a tab bar and the status line are let through too;
        // replyStateLine() checks the latter.
        if (n.isEmpty() || n.startsWith(QLatin1String("qt_")) || n.startsWith(QLatin1String("SSTab1")) ||
            n == QLatin1String("frmMain_scroll") || n == QLatin1String("frmMain_client") ||
            n == QLatin1String("replyState") || qobject_cast<QTabBar*>(w->parentWidget()) ||
            m_w->trendPage()->isAncestorOf(w))
            continue;
        QVERIFY2(m_checked.contains(n), qPrintable(n));
    }
}

void TestLayout::window() {
    QCOMPARE(m_w->objectName(), QStringLiteral("frmMain"));
    QCOMPARE(m_w->windowTitle(),
             QStringLiteral("VT36 调试软件 ") + QString::fromUtf8(vt36::kMakerUrl) + QStringLiteral(" V1.0"));
    // Size, minimum and maximum are equal, so the window cannot be resized. The lowest control,
    // txtMonitor, ends at pixel 550 across (16 + 534) and 779 down (672 + 107), just inside.
    QCOMPARE(m_w->size(), QSize(557, 783));
    QCOMPARE(m_w->minimumSize(), QSize(557, 783));
    QCOMPARE(m_w->maximumSize(), QSize(557, 783));
    const Qt::WindowFlags f = m_w->windowFlags();
    QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
    QVERIFY(f & Qt::WindowCloseButtonHint);
    QVERIFY(!m_w->windowIcon().isNull());
    QCOMPARE(m_w->font().pointSizeF(), 14.25);
    QCOMPARE(m_w->font().family(), QStringLiteral("宋体"));

    auto* title = m_w->findChild<QLabel*>(QStringLiteral("Label5"));
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    QTimer* t1 = m_w->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(t1);
    // After loading, the timer must be set up as a repeating one of 300 ms but not running. The
    // second timer is only required to exist.
    QCOMPARE(t1->interval(), 300);
    QVERIFY(!t1->isActive());
    QVERIFY(!t1->isSingleShot());
    QVERIFY(m_w->findChild<QTimer*>(QStringLiteral("timerPCComm")));

    // Centred on the screen (the sandbox's desk, larger than the window).
    QVERIFY(m_w->fitsScreen());
    const QRect avail = frmMain::screenArea();
    // One pixel of slack, because spare space is not always even: a height of 783 in an area of
    // 1000 leaves 217, which splits into 108 and 109.
    QVERIFY(qAbs(m_w->geometry().center().x() - avail.center().x()) <= 1);
    QVERIFY(qAbs(m_w->geometry().center().y() - avail.center().y()) <= 1);
}

// Relies on no earlier slot having switched the shared window's page, since it checks the page
// shown after loading.
void TestLayout::tabs() {
    auto* tabs = m_w->findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
    QVERIFY(tabs);
    QCOMPARE(tabs->geometry(), QRect(px(240), px(2040), px(7935), px(7815)));
    QCOMPARE(tabs->count(), 5);
    const QStringList captions{QStringLiteral("基本功能"), QStringLiteral("传感器"),
                               QStringLiteral("声光报警"), QStringLiteral("继电器输出"),
                               QStringLiteral("曲线")};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tabs->tabText(i), captions.at(i));
    QCOMPARE(tabs->currentIndex(), 3);
    QCOMPARE(tabs->tabBar()->height(), px(400));
    QCOMPARE(tabs->tabBar()->font().pointSizeF(), 14.25);
    // Exactly the page at index 3 may be unhidden. As in control(), isHidden() gives an answer
    // although the window is not shown.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(tabs->page(i)->isHidden(), i != 3);
}

void TestLayout::startState() {
    QCOMPARE(m_w->text(QStringLiteral("Slaveaddr")), QStringLiteral("0"));
    QCOMPARE(m_w->monitorText(), QStringLiteral("本软件不支持43000波特率\r\n"));
    // Shown as one line, with the caret after it.
    auto* pane = m_w->findChild<QPlainTextEdit*>(QStringLiteral("txtMonitor"));
    // The pane holds a bare line feed where monitorText() gives a carriage return and a line feed,
    // so the two must not be swapped in comparisons.
    QCOMPARE(pane->toPlainText(), QStringLiteral("本软件不支持43000波特率\n"));
    for (vt36::Lamp* lamp : m_w->findChildren<vt36::Lamp*>())
        QCOMPARE(lamp->color(), 0x404040u);
    // Without this count the loop above would also pass if no lamp were found.
    QCOMPARE(m_w->findChildren<vt36::Lamp*>().size(), 5);
    QVERIFY(m_messages.isEmpty());
}

// Uses its own window, so the shared one keeps its lamps unlit. It grabs the lamp as an image and
// reads single pixels, which checks the painting and not just the stored value.
void TestLayout::lampsPaintTheirColour() {
    frmMain w;
    auto* lamp = w.findChild<vt36::Lamp*>(QStringLiteral("slten"));
    // Red is the low byte of a lamp's value, the reverse of the usual RRGGBB order: 0x0000FF has
    // to be painted as QColor(255, 0, 0). Read the other way round it would come out blue.
    w.setLampColor(QStringLiteral("slten"), 0x0000FF); // pure red as a toolkit value
    QCOMPARE(lamp->color(), 0x0000FFu);
    const QImage img = lamp->grab().toImage();
    QCOMPARE(QColor(img.pixel(img.width() / 2, img.height() / 2)), QColor(255, 0, 0));
    // The corner lies outside the circle: the window's background shows there.
    QCOMPARE(QColor(img.pixel(0, 0)), lamp->palette().color(QPalette::Window));
    {
        // The rim is drawn in the window-background colour of text boxes (Base), not the form's
        // face (Window): with the two set apart, the top of the circle carries Base.
        QPalette pal = lamp->palette();
        pal.setColor(QPalette::Base, QColor(0, 0, 255));
        pal.setColor(QPalette::Window, QColor(0, 255, 0));
        lamp->setPalette(pal);
        const QColor rim(lamp->grab().toImage().pixel(lamp->width() / 2, 0));
        // Limits and not an exact colour, as an edge pixel may be blended with its neighbours.
        // Much blue and little green still tells Base from Window.
        QVERIFY2(rim.blue() > 128 && rim.green() < 64, qPrintable(rim.name()));
        // An empty palette removes the override, so the lamp takes its colours from its parent
        // again.
        lamp->setPalette(QPalette());
    }
    w.setLampColor(QStringLiteral("slten"), 0x00FF00);
    QCOMPARE(QColor(lamp->grab().toImage().pixel(12, 12)), QColor(0, 255, 0));
}

// A prompt is text in an editable list with no entry behind it. The slot checks this at start,
// then follows one list through picking, an index out of range, typing and clearing, looking at
// index and text because either could be left stale.
void TestLayout::promptsAreNotEntries() {
    frmMain w;
    for (const char* name : {"mosi", "protocol"}) {
        const QString n = QString::fromLatin1(name);
        QCOMPARE(w.listIndex(n), -1);
        auto* c = w.findChild<QComboBox*>(n);
        // findText() returns -1 when no entry matches, so this fails if a prompt was added to the
        // list as an entry.
        QVERIFY(c->findText(c->currentText()) < 0);
    }
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式选择"));
    QCOMPARE(w.text(QStringLiteral("protocol")), QStringLiteral("请选择"));
    w.setListIndex(QStringLiteral("mosi"), 2);
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式2"));
    // A position the list does not have leaves it as it was; -1 clears the pick.
    w.setListIndex(QStringLiteral("mosi"), 3);
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), 2);
    // Typing over a picked entry leaves no entry picked; picking again counts.
    auto* mosi = w.findChild<QComboBox*>(QStringLiteral("mosi"));
    // Selecting everything first makes the typed letter replace the entry's text; otherwise it
    // would be added to it and the comparison with "x" would fail.
    mosi->lineEdit()->selectAll();
    QTest::keyClicks(mosi->lineEdit(), QStringLiteral("x"));
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("x"));
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), -1);
    w.setListIndex(QStringLiteral("mosi"), 2); // the same entry as before the typing
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), 2);
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式2"));
    w.setListIndex(QStringLiteral("mosi"), 0);
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), 0);
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("远程模式"));
    w.setListIndex(QStringLiteral("mosi"), -1);
    QCOMPARE(w.listIndex(QStringLiteral("mosi")), -1);
    // Lists that are not port panel lists start with no entry picked.
    for (const char* name : {"bt", "usart_stop", "usart_PS", "sensor_type"})
        QCOMPARE(w.listIndex(QString::fromLatin1(name)), -1);
}

// Here the window really has to be shown, because isVisible() also depends on every parent up to
// the window.
void TestLayout::hiddenControlsStayHidden() {
    frmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* tabs = w.findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
    const QStringList hidden{QStringLiteral("Command1"), QStringLiteral("autosenden"),
                             QStringLiteral("Frame2"),   QStringLiteral("Frame12"),
                             QStringLiteral("Frame20"),  QStringLiteral("Frame4")};
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        // Shows that the page has in fact come up. A control on a page that is not showing is
        // invisible anyway, so the check below would prove nothing for it.
        QVERIFY(tabs->page(page)->isVisible());
        for (const QString& n : hidden)
            QVERIFY2(!w.findChild<QWidget*>(n)->isVisible(), qPrintable(n));
    }
    // "CLR" overlaps the pane's top edge and stays on top of it.
    QWidget* atOverlap = w.childAt(px(7080) + 10, px(10080) + 3);
    // The probed point is 482, 675: inside CLR, which covers 472 to 526 across and 664 to 685
    // down, and below the pane's top at 672. childAt() returns the topmost child there, so this
    // fails if the stacking order changes.
    QVERIFY(atOverlap);
    QCOMPARE(atOverlap->objectName(), QStringLiteral("Command23"));
    // Their buttons exist all the same and are clickable from code.
    QVERIFY(w.findChild<QPushButton*>(QStringLiteral("Command41")));
}

void TestLayout::pagesKeepTheirContents() {
    frmMain w;
    auto* tabs = w.findChild<vt36::TabContainer*>(QStringLiteral("SSTab1"));
    w.setText(QStringLiteral("TC"), QStringLiteral("25.3"));
    w.setListIndex(QStringLiteral("usart_PS"), 2);
    w.setText(QStringLiteral("relayth"), QStringLiteral("30"));
    // The window opens on page 3. This path leaves and re-enters the pages of TC (1) and relayth
    // (3) and ends on page 1, so relayth is read back while its page is hidden.
    for (int page : {0, 1, 2, 3, 1})
        tabs->setCurrentIndex(page);
    QCOMPARE(w.text(QStringLiteral("TC")), QStringLiteral("25.3"));
    QCOMPARE(w.listIndex(QStringLiteral("usart_PS")), 2);
    QCOMPARE(w.text(QStringLiteral("relayth")), QStringLiteral("30"));
}

// Supplies main() with a QApplication. The moc file is included because the Q_OBJECT class is
// declared in this source file; a member function may still be defined after it.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"

void TestLayout::replyStateLine() {
    // The status line lies in the strip between the pages and the pane, left of "CLR", over no
    // control, and holds the last request's outcome until the next reply.
    QLabel* line = m_w->replyStateLine();
    QVERIFY(line);
    // Reads as "if the window is visible, so is the line". isVisibleTo() below gives the useful
    // answer for a window not yet shown: whether the line would appear along with it.
    QVERIFY(line->isVisible() || !m_w->isVisible());
    QVERIFY(line->isVisibleTo(m_w.get()));
    QCOMPARE(line->text(), QString());
    const QRect tabs = m_w->control(QStringLiteral("SSTab1"))->geometry();
    const QRect clr = m_w->control(QStringLiteral("Command23"))->geometry();
    const QRect pane = m_w->control(QStringLiteral("txtMonitor"))->geometry();
    // QRect's bottom() is the last row inside, hence the + 1 here and the - 1 below. The container
    // covers rows 136 to 656 and the pane starts at 672, so the line fills rows 657 to 671, 15
    // pixels in all.
    QCOMPARE(line->geometry().top(), tabs.bottom() + 1);
    QCOMPARE(line->geometry().bottom(), pane.top() - 1);
    QVERIFY(line->geometry().right() < clr.left());
    QVERIFY(line->fontMetrics().height() <= line->height() + 2);

    // The rows run in order on one line with no reset between them, so each also tests the change
    // from the row before. The shown column is separate from the words because an Answered state
    // must blank the line even when words are passed.
    const struct {
        vt36::ReplyState state;
        const char* words;
        bool shown;
    } kRows[] = {
        {vt36::ReplyState::NoAnswer, "无应答: 实时温度 读取", true},
        {vt36::ReplyState::Answered, "", false},
        {vt36::ReplyState::Refused, "模块拒绝: 非法数据值", true},
        {vt36::ReplyState::NoAnswer, "无应答: 实时湿度 读取", true}, // the newer outcome wins
        {vt36::ReplyState::Answered, "anything", false},
    };
    for (const auto& r : kRows) {
        m_w->showReplyState(r.state, QString::fromUtf8(r.words));
        if (r.shown) {
            // Only the beginning is compared, so the line may add text after the words. The width
            // check below measures the whole line, including any such addition.
            QVERIFY2(line->text().startsWith(QString::fromUtf8(r.words)), qPrintable(line->text()));
            QVERIFY(line->accessibleName().contains(QString::fromUtf8(r.words)));
            QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
        } else {
            QCOMPARE(line->text(), QString());
        }
    }
}
