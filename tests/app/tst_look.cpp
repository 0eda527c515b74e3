// SPDX-License-Identifier: GPL-3.0-or-later
// The look the program sets at start, as the user's locale varies (CTest runs this under C and
// under zh_CN): standard buttons read "确定", the splash's caption sits inside its frame, and
// tooltips use the window's face.
#include "app/frmsplash.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/windowstyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QStyleOptionGroupBox>
#include <QToolTip>
#include <QtTest>

class TestLook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qInfo("locale: %s", qPrintable(QLocale::system().name()));
        vt36::applyWindowLook();
    }

    void messageBoxSaysQueding_data() {
        QTest::addColumn<int>("icon");
        QTest::newRow("未发现串口!") << int(vt36::MessageIcon::Information);
        QTest::newRow("串口未打开!") << int(vt36::MessageIcon::None);
        QTest::newRow("复位成功") << int(vt36::MessageIcon::Warning);
    }

    void messageBoxSaysQueding() {
        QFETCH(int, icon);
        const auto box = vt36::createMessageBox(QString::fromUtf8(QTest::currentDataTag()),
                                                vt36::MessageIcon(icon), QStringLiteral("警告"));
        const QList<QAbstractButton*> buttons = box->buttons();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text().remove(QLatin1Char('&')), QStringLiteral("确定"));
    }

    void lineEditMenuIsChinese() {
        // The same translations reach Qt's own menus, e.g. a text box's right-click menu.
        QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("复制(&C)"));
    }

    void splashCaptionInsideItsFrame() {
        frmSplash splash({});
        QGroupBox* frame = splash.Frame1();
        QStyleOptionGroupBox opt;
        opt.initFrom(frame);
        opt.text = frame->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label =
            frame->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, frame);
        QVERIFY(qobject_cast<vt36::WindowStyle*>(frame->style()));
        QCOMPARE(label.left(), vt36::WindowStyle::kCaptionIndent);
        // The product line below starts to the right of the frame's line, not under the caption.
        QVERIFY(splash.Label1()->y() > label.center().y());
    }

    void toolTipsInTheWindowFace() { QCOMPARE(QToolTip::font().families(), vt36::windowFamilies()); }
};

QTEST_MAIN(TestLook)
#include "tst_look.moc"
