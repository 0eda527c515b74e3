// SPDX-License-Identifier: GPL-3.0-or-later
// The status line under the pages against the simulated module: a read at an address nobody
// answers, a refusal, the next reply clearing it, and a closed port saying nothing of the kind.
#include "tests/support/sandbox.h"
#include "tests/support/simwindow.h"
#include "ui/frmmain.h"
#include "ui/tabcontainer.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

class TestReplyState : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void noAnswerRefusalAndClear();
    void theEngineTakesOver();

private:
    void click(const char* button) {
        qobject_cast<QPushButton*>(m_rig->window().control(QString::fromLatin1(button)))->click();
    }
    QString line() const { return m_rig->window().replyStateLine()->text(); }

    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<SimWindow> m_rig;
};

void TestReplyState::init() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_rig = std::make_unique<SimWindow>(*m_box);
    std::string why;
    QVERIFY2(m_rig->start(&why) && m_rig->open(9600, &why), why.c_str());
    m_rig->window().tabs()->setCurrentIndex(1);
}

void TestReplyState::cleanup() {
    m_rig.reset();
    m_box.reset();
}

void TestReplyState::noAnswerRefusalAndClear() {
    frmMain& w = m_rig->window();
    // Station 7 is not on the line: the box stays empty and the line says so in the monitor's
    // words, which name the request.
    w.setText(QStringLiteral("Slaveaddr"), QStringLiteral("7"));
    click("Command8");
    QTRY_VERIFY_WITH_TIMEOUT(line().startsWith(QStringLiteral("无应答: 07 03 00 00 00 01")), 5000);
    QCOMPARE(w.text(QStringLiteral("TC")), QString());
    // Each read by its own name.
    click("Command11");
    QTRY_VERIFY_WITH_TIMEOUT(line().startsWith(QStringLiteral("无应答: 07 03 00 01 00 01")), 5000);
    // The module's own address: the reply clears it.
    w.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    click("Command8");
    QTRY_COMPARE_WITH_TIMEOUT(w.text(QStringLiteral("TC")), QStringLiteral("23.5"), 5000);
    QCOMPARE(line(), QString());
    // After an answered read, another unanswered one by its own name.
    w.setText(QStringLiteral("Slaveaddr"), QStringLiteral("7"));
    click("Command11");
    QTRY_VERIFY_WITH_TIMEOUT(!line().isEmpty(), 5000);
    QVERIFY2(line().startsWith(QStringLiteral("无应答: 07 03 00 01 00 01")), qPrintable(line()));
    w.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    // A refusal (exception 02) is named.
    m_rig->sim().setException(2);
    w.setText(QStringLiteral("tadjust"), QStringLiteral("1.5"));
    click("Command9");
    QTRY_VERIFY_WITH_TIMEOUT(line().startsWith(QStringLiteral("模块拒绝: 异常 02 (非法数据地址)")), 5000);
    m_rig->sim().setException(0);
    click("Command8");
    QTRY_COMPARE_WITH_TIMEOUT(line(), QString(), 5000);
    // A request dropped because the port was closed went unanswered by no module: nothing said.
    w.setText(QStringLiteral("Slaveaddr"), QStringLiteral("7"));
    click("Command8");
    w.cmdClosePort_Click();
    QTest::qWait(100);
    QCOMPARE(line(), QString());
}

void TestReplyState::theEngineTakesOver() {
    // Once the engine reports outcomes itself, the window's own reading stands aside: one voice,
    // the engine's, whose answer clears what it said.
    frmMain& w = m_rig->window();
    w.showReplyState(vt36::ReplyState::NoAnswer, QStringLiteral("engine words"));
    QVERIFY(line().startsWith(QStringLiteral("engine words")));
    w.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    click("Command8");
    QTRY_COMPARE_WITH_TIMEOUT(w.text(QStringLiteral("TC")), QStringLiteral("23.5"), 5000);
    QCOMPARE(line(), QString());
}

QTEST_MAIN(TestReplyState)
#include "tst_replystate.moc"
