// SPDX-License-Identifier: GPL-3.0-or-later
// How the window is drawn, offscreen with the look the program sets: every text fits the area its
// control draws it in, every control lies inside its group's frame, the picked tab joins its
// page, and a screen reader gets names and lamp states.
#include "device/settings.h"
#include "serial/fakebackend.h"
#include "tests/ui/textfit.h"
#include "ui/controls.h"
#include "ui/frmmain.h"
#include "ui/lamp.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/settings.h"
#include "ui/tabcontainer.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vt36;

namespace {

// Never shown for the life of the window: itself or its group is hidden.
bool neverShown(const ui::ControlDef& c) {
    if (c.flags & ui::kHidden)
        return true;
    const ui::ControlDef* container = ui::findControl(c.container);
    return container && (container->flags & ui::kHidden);
}

// What the group itself paints (its frame and caption, not its controls) on a clear image, so the
// check sees the lines where the style really draws them.
QImage groupPaint(QGroupBox* g) {
    QImage image(g->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    g->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// The row of the frame's top line, read near the right edge where no caption is drawn.
int topLineRow(const QImage& paint) {
    const int x = paint.width() - 6;
    for (int y = 0; y < paint.height(); ++y)
        if (qAlpha(paint.pixel(x, y)) > 0)
            return y;
    return -1;
}

// The painted pixels (lines or caption ink) inside a rectangle.
int paintedIn(const QImage& paint, const QRect& r) {
    int n = 0;
    const QRect clipped = r.intersected(paint.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            n += qAlpha(paint.pixel(x, y)) > 0;
    return n;
}

QString rgb(const QImage& image, QPoint at) {
    return QColor(image.pixel(at)).name();
}

} // namespace

class TestDrawing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void textFits_data();
    void textFits();
    void insideItsFrame_data();
    void insideItsFrame();
    void pickedTabJoinsItsPage_data();
    void pickedTabJoinsItsPage();
    void accessibleNames_data();
    void accessibleNames();
    void lampDescribesItsState_data();
    void lampDescribesItsState();
    void valuesShowWhole_data();
    void valuesShowWhole();
    void lampIsAnnouncedAsAStateItHolds();
    void keepsItsOwnLightPalette();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    std::unique_ptr<frmMain> m_w;
    QList<test::TextFit> m_fits;
};

void TestDrawing::initTestCase() {
    applyWindowLook();
    QVERIFY(m_dir.isValid());
    qputenv("VT36_PORT_DIR", m_dir.filePath(QStringLiteral("ports")).toLocal8Bit());
    settings::setStoreFile(m_dir.filePath(QStringLiteral("store.ini")));
    setMessageBoxHandler([](const QString&, MessageIcon, const QString&) {});
    m_backend = std::make_unique<ScopedFakeBackend>();
    m_backend->fake().openable = {1, 3};
    m_w = std::make_unique<frmMain>();
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    m_fits = test::measureTexts(*m_w);
}

void TestDrawing::cleanupTestCase() {
    m_w.reset();
    m_backend.reset();
    setMessageBoxHandler({});
    settings::setStoreFile(QString());
}

void TestDrawing::textFits_data() {
    QTest::addColumn<QString>("control");
    for (const ui::ControlDef& c : ui::controls())
        if (!neverShown(c))
            QTest::newRow(c.name) << QString::fromLatin1(c.name);
}

void TestDrawing::textFits() {
    // Caption, initial text, each entry (COM1-COM100 for the port list, a clock reading for the
    // clock box) against the area the style draws it in, at the control's own font.
    QFETCH(QString, control);
    for (const test::TextFit& f : std::as_const(m_fits)) {
        if (f.control != control)
            continue;
        QVERIFY2(f.fits(),
                 qPrintable(QStringLiteral("\"%1\" needs %2 px, ink %3..%4 x %5..%6; area %7x%8 at %9,%10")
                                .arg(f.text)
                                .arg(f.advance)
                                .arg(f.ink.left())
                                .arg(f.ink.right())
                                .arg(f.ink.top())
                                .arg(f.ink.bottom())
                                .arg(f.area.width())
                                .arg(f.area.height())
                                .arg(f.area.left())
                                .arg(f.area.top())));
    }
}

void TestDrawing::insideItsFrame_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("group");
    for (const ui::ControlDef& c : ui::controls()) {
        const ui::ControlDef* container = ui::findControl(c.container);
        if (container && container->kind == ui::ControlKind::Group && !neverShown(c))
            QTest::newRow(c.name) << QString::fromLatin1(c.name) << QString::fromLatin1(c.container);
    }
}

void TestDrawing::insideItsFrame() {
    QFETCH(QString, control);
    QFETCH(QString, group);
    const QWidget* w = m_w->control(control);
    auto* g = qobject_cast<QGroupBox*>(m_w->control(group));
    QVERIFY(w && g);
    const QImage paint = groupPaint(g);
    const int lineY = topLineRow(paint);
    QVERIFY2(lineY >= 0, "the group draws no top line");
    const QRect r = w->geometry();
    // Below the frame's top line, within the group, and no line or caption drawn across it.
    QVERIFY2(r.top() > lineY, qPrintable(QStringLiteral("%1 starts at y %2, the frame's line is at %3")
                                             .arg(control)
                                             .arg(r.top())
                                             .arg(lineY)));
    QVERIFY(g->rect().contains(r));
    QVERIFY2(paintedIn(paint, r) == 0,
             qPrintable(QStringLiteral("the frame or its caption is drawn across %1 (%2,%3 %4x%5)")
                            .arg(control)
                            .arg(r.x())
                            .arg(r.y())
                            .arg(r.width())
                            .arg(r.height())));
    // Nor on another control of its group (a label grown to its line must stop above the row below).
    for (const QWidget* other : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != w && !other->isHidden())
            QVERIFY2(!other->geometry().intersects(r),
                     qPrintable(QStringLiteral("%1 overlaps %2").arg(control, other->objectName())));
    }
}

void TestDrawing::pickedTabJoinsItsPage_data() {
    QTest::addColumn<int>("page");
    for (int i = 0; i < int(ui::pages().size()); ++i)
        QTest::newRow(ui::pages()[i].caption) << i;
}

void TestDrawing::pickedTabJoinsItsPage() {
    QFETCH(int, page);
    TabContainer* tabs = m_w->tabs();
    tabs->setCurrentIndex(page);
    QApplication::processEvents();
    const QImage shot = tabs->grab().toImage();
    const QPalette& pal = tabs->palette();
    const int lineY = tabs->stripHeight() - 1; // the page's top line
    for (int i = 0; i < tabs->count(); ++i) {
        const QRect tab = tabs->tabBar()->tabRect(i);
        const QPoint onLine(tab.center().x(), lineY);
        const QPoint body(tab.left() + 3, lineY - 2); // in the tab's padding, clear of its caption
        if (i == page) {
            // Its own page's colour, over the page's line: the tab and its page are one surface.
            QCOMPARE(rgb(shot, onLine), TabContainer::pageColor(pal).name());
            QCOMPARE(rgb(shot, body), TabContainer::pageColor(pal).name());
        } else {
            QCOMPARE(rgb(shot, onLine), TabContainer::frameColor(pal).name());
            QCOMPARE(rgb(shot, body), TabContainer::tabColor(pal).name());
        }
    }
    QVERIFY(TabContainer::tabColor(pal) != TabContainer::pageColor(pal));
}

void TestDrawing::accessibleNames_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::newRow("button in a group") << "Command8"
                                       << "传感器 实时温度 读取";
    QTest::newRow("set button") << "Command39"
                                << "继电器输出 继电器温度动作值设置 上限 设置";
    QTest::newRow("text box in a group") << "relayth"
                                         << "继电器输出 继电器温度动作值设置 上限";
    QTest::newRow("lower row's box") << "relaytl"
                                     << "继电器输出 继电器温度动作值设置 下限";
    QTest::newRow("lower row's read button") << "Command29"
                                             << "继电器输出 继电器温度动作值设置 下限 读取";
    QTest::newRow("upper row's read button") << "Command37"
                                             << "继电器输出 继电器温度动作值设置 上限 读取";
    QTest::newRow("delay row") << "relayontime"
                               << "继电器输出 继电器延时设置(秒） 动作时间";
    QTest::newRow("one-row box") << "tadjust"
                                 << "传感器 传感器温度校准";
    QTest::newRow("port list") << "ComboPort"
                               << "通迅口 串口";
    QTest::newRow("rate list") << "Combt"
                               << "通迅口 波特率";
    QTest::newRow("stop bits list") << "StopBit"
                                    << "通迅口 停止位";
    QTest::newRow("parity list") << "Parity"
                                 << "通迅口 校验";
    QTest::newRow("module rate list") << "bt"
                                      << "基本功能 波特率";
    QTest::newRow("monitor pane") << "txtMonitor"
                                  << "通讯监视";
    QTest::newRow("port panel button") << "cmdOpenPort"
                                       << "通迅口 打开";
    QTest::newRow("label") << "Label6"
                           << "继电器输出 继电器延时设置(秒） 动作时间";
    QTest::newRow("button on the window") << "Command25"
                                          << "复位通信参数";
    QTest::newRow("lamp beside its group") << "Shape_relay_rh"
                                           << "继电器输出 温度报警使能设置 2 指示灯";
    QTest::newRow("clock box, its own name") << "shijian"
                                             << "基本功能 模块时间";
    // The four enable groups share a caption: their place on the page tells them apart.
    QTest::newRow("first enable group's on button") << "Command79"
                                                    << "声光报警 温度报警使能设置 1 打开";
    QTest::newRow("second enable group's read button") << "Command81"
                                                       << "声光报警 温度报警使能设置 2 读取";
    QTest::newRow("relay page's first lamp") << "Shape_relay_t"
                                             << "继电器输出 温度报警使能设置 1 指示灯";
}

void TestDrawing::accessibleNames() {
    QFETCH(QString, control);
    QFETCH(QString, name);
    QCOMPARE(m_w->control(control)->accessibleName(), name);
}

void TestDrawing::lampDescribesItsState_data() {
    QTest::addColumn<uint>("color");
    QTest::addColumn<QString>("description");
    // The module's reply gives low byte * 255: 1 is red, 0 black.
    QTest::newRow("on") << 255u << "开";
    QTest::newRow("off") << 0u << "关";
    QTest::newRow("not read yet") << 0x404040u << "";
}

void TestDrawing::lampDescribesItsState() {
    QFETCH(uint, color);
    QFETCH(QString, description);
    for (const ui::ControlDef& c : ui::controls()) {
        if (c.kind != ui::ControlKind::Lamp)
            continue;
        const QString name = QString::fromLatin1(c.name);
        m_w->setLampColor(name, 0x123456); // from another state first
        m_w->setLampColor(name, color);
        QCOMPARE(m_w->control(name)->accessibleDescription(), description);
    }
}

void TestDrawing::valuesShowWhole_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value");
    // Every setting's box with its most negative and its widest value (settings table).
    for (const Setting& s : allSettings()) {
        if (!s.target || !qobject_cast<QLineEdit*>(m_w->control(QString::fromLatin1(s.target))))
            continue;
        const bool tenths = s.type == ValueType::Tenths || s.type == ValueType::TenthsOrError;
        const auto text = [&](std::int32_t v) {
            return tenths ? QLocale().toString(v / 10.0, 'f', 1) : QString::number(v);
        };
        if (s.type != ValueType::Tenths && s.type != ValueType::TenthsOrError &&
            s.type != ValueType::Signed && s.type != ValueType::Unsigned)
            continue;
        QTest::addRow("%s %s", s.target, qPrintable(text(s.min)))
            << QString::fromLatin1(s.target) << text(s.min);
        QTest::addRow("%s %s", s.target, qPrintable(text(s.max)))
            << QString::fromLatin1(s.target) << text(s.max);
    }
    QTest::newRow("tadjust -100.5") << "tadjust"
                                    << "-100.5";
}

void TestDrawing::valuesShowWhole() {
    // Shown from its end (as after a reply) and from its start, a value that fits looks the same:
    // a box that scrolls would hide the sign in one and the last digit in the other.
    QFETCH(QString, control);
    QFETCH(QString, value);
    auto* edit = qobject_cast<QLineEdit*>(m_w->control(control));
    QVERIFY(edit);
    const QString before = edit->text();
    edit->setText(value);
    edit->end(false);
    const QImage fromEnd = edit->grab().toImage();
    edit->home(false);
    const QImage fromStart = edit->grab().toImage();
    edit->setText(before);
    QVERIFY2(fromEnd == fromStart, qPrintable(QStringLiteral("%1 scrolls \"%2\"").arg(control, value)));
    const QFontMetrics fm(edit->font());
    QVERIFY2(fm.horizontalAdvance(value) <= test::textArea(edit).width(), qPrintable(value));
}

void TestDrawing::lampIsAnnouncedAsAStateItHolds() {
    QWidget* lamp = m_w->control(QStringLiteral("slten"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(lamp);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::CheckBox);
    QCOMPARE(a->text(QAccessible::Name), QStringLiteral("声光报警 温度报警使能设置 1 指示灯"));
    QVERIFY(a->state().readOnly);
    m_w->setLampColor(QStringLiteral("slten"), 255);
    QVERIFY(a->state().checked);
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("开"));
    m_w->setLampColor(QStringLiteral("slten"), 0);
    QVERIFY(!a->state().checked);
    QCOMPARE(a->text(QAccessible::Value), QStringLiteral("关"));
    m_w->setLampColor(QStringLiteral("slten"), Lamp::kDarkGrey);
}

void TestDrawing::keepsItsOwnLightPalette() {
    // A dark desktop palette does not reach the window: its colours keep their contrast.
    const QPalette saved = QApplication::palette();
    QPalette dark(QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    frmMain w;
    const QPalette pal = w.control(QStringLiteral("Frame1"))->palette();
    QApplication::setPalette(saved);
    QCOMPARE(pal.color(QPalette::Window), windowPalette().color(QPalette::Window));
    const QColor page = TabContainer::pageColor(pal);
    const QColor face = pal.color(QPalette::Window);
    struct Pair {
        const char* what;
        QColor fore, back;
        double least;
    };
    const Pair pairs[] = {
        {"title blue on the face", QColor(0, 0, 255), face, 4.5},
        {"text on the face", pal.color(QPalette::WindowText), face, 4.5},
        {"text on a page", pal.color(QPalette::WindowText), page, 4.5},
        {"text in a box", pal.color(QPalette::Text), pal.color(QPalette::Base), 4.5},
        {"greyed text", pal.color(QPalette::Disabled, QPalette::ButtonText), face, 4.5},
        {"selection", pal.color(QPalette::HighlightedText), pal.color(QPalette::Highlight), 4.5},
        {"unread lamp on a page", Lamp::toQColor(Lamp::kDarkGrey), page, 4.5},
        {"lamp off on a page", Lamp::toQColor(0), page, 4.5},
        {"lamp on, against its ring", Lamp::toQColor(0x0000FF), Lamp::ringColor(), 4.5},
        {"lamp ring on a page", Lamp::ringColor(), page, 4.5},
    };
    for (const Pair& p : pairs) {
        const double ratio = contrastRatio(p.fore, p.back);
        qInfo("contrast %s: %s on %s = %.2f:1", p.what, qPrintable(p.fore.name()), qPrintable(p.back.name()),
              ratio);
        QVERIFY2(ratio >= p.least, p.what);
    }
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
