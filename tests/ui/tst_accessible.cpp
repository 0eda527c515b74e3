// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader meets it: the whole accessible tree, page by page, in Chinese and
// in English. Every control one can reach has a name of its own; lists say their name and give
// their pick as the value.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/lamp.h"
#include "ui/language.h"
#include "ui/tabcontainer.h"

#include <QAccessible>
#include <QComboBox>
#include <QMap>
#include <QSet>
#include <QtTest>

#include <memory>

namespace {

bool reachable(QAccessibleInterface* iface) {
    // A part that hands its focus to its control (a chart's drawing surface) is that control.
    if (auto* w = qobject_cast<QWidget*>(iface->object()); w && w->focusProxy())
        return false;
    if (iface->state().focusable)
        return true;
    // Lamps take no focus, but a reader's review cursor stops at them.
    return qobject_cast<vt36::Lamp*>(iface->object()) != nullptr;
}

// name -> the objects that bear it, for every shown interface one can reach.
void walk(QAccessibleInterface* iface, QMap<QString, QSet<QString>>& names, QStringList& unnamed,
          int depth = 0) {
    if (!iface || depth > 40 || iface->state().invisible)
        return;
    if (reachable(iface)) {
        const QString name = iface->text(QAccessible::Name);
        QString who = iface->object() ? iface->object()->objectName() : QStringLiteral("?");
        if (who.isEmpty() && iface->object())
            who = QString::fromLatin1(iface->object()->metaObject()->className()) + u'@' +
                  (iface->object()->parent() ? iface->object()->parent()->objectName() : QString());
        // A page's tab is the strip's part; the strip names itself by the page it shows.
        if (iface->role() == QAccessible::PageTab && iface->parent() && iface->parent()->object())
            who = iface->parent()->object()->objectName();
        if (name.trimmed().isEmpty())
            unnamed << who;
        else
            names[name].insert(who);
    }
    // A list's own popup and editor are its parts, not controls of their own.
    if (iface->role() == QAccessible::ComboBox)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), names, unnamed, depth + 1);
}

} // namespace

class TestAccessible : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void namesAreUniqueOverTheTree_data();
    void namesAreUniqueOverTheTree();
    void listsSayTheirName_data();
    void listsSayTheirName();

private:
    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
};

void TestAccessible::init() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_backend = std::make_unique<ScopedFakeBackend>();
    m_backend->fake().openable = {1, 3};
}

void TestAccessible::cleanup() {
    QVERIFY(vt36::ui::setLanguage(QStringLiteral("zh_CN")));
    m_backend.reset();
    m_box.reset();
}

void TestAccessible::namesAreUniqueOverTheTree_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("Chinese") << "zh_CN";
    QTest::newRow("English") << "en";
}

void TestAccessible::namesAreUniqueOverTheTree() {
    QFETCH(QString, language);
    QVERIFY(vt36::ui::setLanguage(language));
    frmMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QMap<QString, QSet<QString>> names;
    QStringList unnamed;
    for (int page = 0; page < w.tabs()->count(); ++page) {
        w.tabs()->setCurrentIndex(page);
        QApplication::processEvents();
        walk(QAccessible::queryAccessibleInterface(&w), names, unnamed);
    }
    QStringList shared;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value().size() > 1)
            shared << QStringLiteral("\"%1\": %2").arg(it.key(), QStringList(it.value().values()).join(u','));
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("unnamed: ") + unnamed.join(u',')));
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join(u'\n')));
    // The four enable groups are among what was walked, each of their buttons and lamps named.
    for (const char* name : {"Command79", "Command82", "Command92", "Command95", "slten", "slrhen",
                             "Shape_relay_t", "Shape_relay_rh", "shijian", "tiamset"}) {
        bool found = false;
        for (const QSet<QString>& who : std::as_const(names))
            found = found || who.contains(QString::fromLatin1(name));
        QVERIFY2(found, name);
    }
    QVERIFY(names.size() > 100);
}

void TestAccessible::listsSayTheirName_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("name");
    QTest::newRow("port") << "zh_CN"
                          << "ComboPort"
                          << "通迅口 串口";
    QTest::newRow("rate") << "zh_CN"
                          << "Combt"
                          << "通迅口 波特率";
    QTest::newRow("module rate") << "zh_CN"
                                 << "bt"
                                 << "基本功能 波特率";
    QTest::newRow("relay mode, editable") << "zh_CN"
                                          << "mosi"
                                          << "继电器输出 继电器动作模式";
    QTest::newRow("port, English") << "en"
                                   << "ComboPort"
                                   << "Port serial port";
}

void TestAccessible::listsSayTheirName() {
    QFETCH(QString, language);
    QFETCH(QString, list);
    QFETCH(QString, name);
    QVERIFY(vt36::ui::setLanguage(language));
    frmMain w;
    auto* combo = qobject_cast<QComboBox*>(w.control(list));
    QVERIFY(combo);
    if (combo->currentIndex() < 0)
        combo->setCurrentIndex(0);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::ComboBox);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Value), combo->currentText());
    QVERIFY(iface->actionInterface());
}

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
