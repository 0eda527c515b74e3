// SPDX-License-Identifier: GPL-3.0-or-later
// The window in English: the .ts holds an English text for every text of the window's tables (and a
// table of key texts in both languages pins the ones that must differ), every text a user can see
// in a window built under English is English, nothing is cut, Qt's own buttons follow, and the
// language can be switched while the window is open and is kept.
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "tests/ui/textfit.h"
#include "ui/controls.h"
#include "ui/frmmain.h"
#include "ui/language.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/tabcontainer.h"
#include "ui/trendpage.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <map>
#include <memory>
#include <tuple>

using namespace vt36;

namespace {

// Says whether at least one character belongs to the Han script. "VT36" alone gives false, while
// "VT36 调试软件" gives true because of its last four characters; empty text gives false.
bool hasChinese(const QString& text) {
    static const QRegularExpression kHan(QStringLiteral("\\p{Han}"));
    return text.contains(kHan);
}

// The language's own names are shown in their own script on purpose.
bool meantToStayChinese(const QString& text) {
    // The whole string must match, so a longer text that merely contains 中文 is still reported.
    return text == QStringLiteral("中文") || text == QStringLiteral("Language / 语言");
}

using Key = std::tuple<QString, QString, QString>; // context, source, disambiguation

// The committed .ts: translation by key; a message left unfinished reads as missing.
std::map<Key, QString> readTs(QString* error) {
    // Works as a small state machine over the XML stream: the start tag picks the string to fill,
    // character data is appended to it, and the end of a message files the result. The context
    // name comes before its messages and holds until the next name element replaces it.
    std::map<Key, QString> out;
    QFile file(QStringLiteral(VT36_EN_TS));
    // A file that can't be opened gives an empty map, which is what initTestCase checks for before
    // it prints the error.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return out;
    }
    QXmlStreamReader xml(&file);
    // `text` points at the string now being filled and is null between elements, so the line
    // breaks and indentation between tags are dropped.
    QString context, source, comment, translation, *text = nullptr;
    bool unfinished = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"message") {
                // The comment element is optional. Without this reset, a message that has none
                // would inherit the disambiguation of the message before it and be filed under the
                // wrong key.
                source.clear();
                comment.clear();
                translation.clear();
                unfinished = false;
            } else if (name == u"name") {
                // readElementText consumes everything up to the closing tag, so neither these
                // characters nor that end tag reach the branches below. The same goes for the
                // comment element.
                context = xml.readElementText();
            } else if (name == u"source") {
                text = &source;
            } else if (name == u"comment") {
                comment = xml.readElementText();
            } else if (name == u"translation") {
                // A translation without a type attribute yields an empty value here and so counts
                // as finished.
                unfinished = xml.attributes().value(QStringLiteral("type")) == u"unfinished";
                // Source and translation are gathered piece by piece rather than with
                // readElementText, because byte elements can stand inside them. A value of "xd"
                // loses its "x" and is read as hexadecimal d, character 13.
                text = &translation;
            } else if (name == u"byte" && text) {
                // lupdate writes a carriage return as <byte value="xd"/>.
                *text += QChar(xml.attributes().value(QStringLiteral("value")).mid(1).toInt(nullptr, 16));
            }
        } else if (xml.isCharacters() && text) {
            *text += xml.text();
        } else if (xml.isEndElement()) {
            // A message is filed at its end tag, when all its parts are known. Empty translations
            // are left out as well as unfinished ones, so a key found in the map has usable text.
            // If a key occurs twice, the later one wins.
            if (name == u"source" || name == u"translation")
                text = nullptr;
            else if (name == u"message" && !unfinished && !translation.isEmpty())
                out[{context, source, comment}] = translation;
        }
    }
    // An error ends the loop, since atEnd() then turns true. The messages read before it are still
    // returned, together with the error text.
    if (xml.hasError())
        *error = xml.errorString();
    return out;
}

// Every text a user can see on a widget: its text or title, entries, editable text, tooltip.
QStringList visibleTexts(QWidget* w) {
    // The casts are independent tests, not a chain, and a widget of another type still gives its
    // tooltip and accessible texts. Empty strings may end up in the list; they do no harm because
    // hasChinese is false for them.
    QStringList texts;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        texts << b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        texts << g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        texts << l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        texts << e->text() << e->placeholderText();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        // The current text is added besides the entries because in an editable box it can be
        // something that is not in the list.
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
        texts << c->currentText();
    }
    texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
    return texts;
}

// Follows submenus to any depth. The text of the action that opens a submenu is included before
// the submenu's own actions.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
        texts << a->text() << a->toolTip();
        if (a->menu())
            texts += menuTexts(a->menu());
    }
    return texts;
}

} // namespace

// Runs the window under both languages against one sandbox, one fake serial backend and one parsed
// translation table, all made once in initTestCase. Each test starts in Chinese, because cleanup
// puts that language back, and switches to English itself when it needs to. Most tests inspect
// windows built in this process; the command line and font tests start the real program and read
// its exit code and standard error. Qt Test runs the slots in the order they are declared, and
// feeds each one the rows of the slot with the same name plus "_data".
class TestEnglish : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void tableTextsInTheTs();
    void keyTexts_data();
    void keyTexts();
    void everyVisibleTextEnglish();
    void messagesEnglish();
    void nothingCut();
    void qtButtonsFollow();
    void switchWhileOpenAndKept();
    void switchLeavesNoWidgetBehind();
    void commandLine_data();
    void missingChineseFontIsSaid_data();
    void missingChineseFontIsSaid();
    void commandLine();

private:
    // Supplies the file paths for the tests and records the message box texts in `messages`.
    // Declared before the backend, so it is destroyed after it.
    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    // Read once and then only looked up. The three-part key is needed because one Chinese source
    // can have several English texts.
    std::map<Key, QString> m_ts;
};

void TestEnglish::initTestCase() {
    // Comes before any window is built, so that the fonts and sizes measured later are those of
    // the program's own look.
    applyWindowLook();
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_backend = std::make_unique<ScopedFakeBackend>();
    // messagesEnglish needs an open that succeeds; without an openable port it could not get as
    // far as the number checks and the sent line.
    m_backend->fake().openable = {1, 3};
    QString error;
    m_ts = readTs(&error);
    QVERIFY2(!m_ts.empty(), qPrintable(error));
    // A failure in initTestCase stops the whole run, so a missing English translation shows up
    // here once instead of in each test that switches to it.
    QVERIFY(ui::availableLanguages().contains(QStringLiteral("en")));
}

// Runs after every test and every data row, also after a failed one. The test's local windows are
// already destroyed by then, so no open window is retranslated here.
void TestEnglish::cleanup() {
    QVERIFY(ui::setLanguage(QStringLiteral("zh_CN")));
}

void TestEnglish::tableTextsInTheTs() {
    // Every Chinese text of the control table, under the key the window asks for it by.
    QStringList missing;
    // Looks a text up under the same context, source and disambiguation as the window would use.
    // Texts without Chinese need no entry. Gaps are collected rather than failed on at once, so
    // one run names them all. `comment` must not be null, because it is dereferenced.
    const auto need = [&](const char* source, const char* comment) {
        const QString s = QString::fromUtf8(source);
        if (hasChinese(s) &&
            !m_ts.count({QString::fromLatin1(ui::kTextContext), s, QString::fromLatin1(comment)}))
            missing << s + (*comment ? QStringLiteral(" [%1]").arg(QString::fromLatin1(comment)) : QString());
    };
    for (const ui::PageDef& p : ui::pages())
        need(p.caption, "");
    for (const ui::ControlDef& c : ui::controls()) {
        // 打开 is "Open" on the port panel but "On" for a setting, so such captions carry a
        // disambiguation. A null one becomes "", which equals the cleared comment that readTs
        // stores for a message without one.
        const char* comment = ui::captionDisambiguation(c);
        need(c.caption, comment ? comment : "");
        need(c.tooltip, "");
        for (const char* e : c.entries)
            need(e, "");
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

void TestEnglish::keyTexts_data() {
    // Each row pins one control's caption in both languages. Rows with the same Chinese text
    // matter most: they fail if the disambiguation is lost and the controls fall back to one
    // shared translation.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    // One Chinese caption, four settings, four English captions.
    QTest::newRow("Frame22") << "Frame22"
                             << "温度报警使能设置"
                             << "Temperature alarm";
    QTest::newRow("Frame9") << "Frame9"
                            << "温度报警使能设置"
                            << "Humidity alarm";
    QTest::newRow("Frame27") << "Frame27"
                             << "温度报警使能设置"
                             << "RY-T relay (temperature)";
    QTest::newRow("Frame28") << "Frame28"
                             << "温度报警使能设置"
                             << "RY-H relay (humidity)";
    // 打开 and 关闭 open and close the port, but switch a setting on and off.
    QTest::newRow("cmdOpenPort") << "cmdOpenPort"
                                 << "打开"
                                 << "Open";
    QTest::newRow("cmdClosePort") << "cmdClosePort"
                                  << "关闭"
                                  << "Close";
    QTest::newRow("Command79") << "Command79"
                               << "打开"
                               << "On";
    QTest::newRow("Command86") << "Command86"
                               << "关闭"
                               << "Off";
    QTest::newRow("Command8") << "Command8"
                              << "读取"
                              << "Read";
    QTest::newRow("Command73") << "Command73"
                               << "上限设置"
                               << "Set high";
    QTest::newRow("Label5") << "Label5"
                            << "VT36 调试软件"
                            << "VT36 Setup Tool";
    QTest::newRow("mosi") << "mosi"
                          << "模式选择"
                          << "Pick mode";
}

void TestEnglish::keyTexts() {
    QFETCH(QString, control);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    {
        // The inner scope destroys this window before the language changes. The one below is
        // therefore built under English from the start; retranslating an open window is tested in
        // switchWhileOpenAndKept.
        frmMain w;
        QCOMPARE(w.text(control), chinese);
    }
    QVERIFY(ui::setLanguage(QStringLiteral("en")));
    frmMain w;
    QCOMPARE(w.text(control), english);
}

void TestEnglish::everyVisibleTextEnglish() {
    QVERIFY(ui::setLanguage(QStringLiteral("en")));
    frmMain w;
    w.show();
    QStringList chinese;
    // Notes each offending text with the place it was found, so that a failure lists all of them,
    // one per line.
    const auto check = [&](const QString& where, const QStringList& texts) {
        for (const QString& t : texts)
            if (hasChinese(t) && !meantToStayChinese(t))
                chinese << where + QStringLiteral(": ") + t;
    };
    // The title and the tab captions are asked for directly: the window is not among its own
    // children, and visibleTexts has no case for a tab bar.
    check(QStringLiteral("title"), {w.windowTitle()});
    for (int i = 0; i < w.tabs()->count(); ++i)
        check(QStringLiteral("tab"), {w.tabs()->tabText(i)});
    // The search is recursive, so it also reaches the child widgets Qt creates inside its own
    // controls. Those may have no object name and then appear with an empty place.
    for (QWidget* c : w.findChildren<QWidget*>())
        check(c->objectName(), visibleTexts(c));
    check(QStringLiteral("monitor"), {w.monitorText()});
    // The menus are made on request and so are not found among the window's children above. Each
    // is declared after the window and is therefore deleted before it, which keeps the parent from
    // deleting it a second time.
    std::unique_ptr<QMenu> port(w.createPortPanelMenu(&w));
    check(QStringLiteral("port menu"), menuTexts(port.get()));
    std::unique_ptr<QMenu> chart(w.trendPage()->createChartMenu(&w));
    check(QStringLiteral("chart menu"), menuTexts(chart.get()));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QStringLiteral("\n"))));
    // And the chart's own texts.
    QVERIFY(w.trendPage()->findChild<QPushButton*>(QStringLiteral("trendStart"))->text() ==
            QStringLiteral("Start"));
}

void TestEnglish::messagesEnglish() {
    // Boxes and monitor lines the engine, the window and the port give, in English.
    QVERIFY(ui::setLanguage(QStringLiteral("en")));
    // The list is shared by all tests, and the comparison below is exact, so boxes left by earlier
    // tests have to go first.
    m_box->messages.clear();
    frmMain w;
    w.setText(QStringLiteral("slth"), QStringLiteral("abc"));
    // The order of these steps decides the expected list: this click finds the port closed and
    // gives the first box, and only after the open below do the other clicks get past that.
    qobject_cast<QPushButton*>(w.control(QStringLiteral("Command8")))->click(); // port closed
    w.cmdOpenPort_Click();
    qobject_cast<QPushButton*>(w.control(QStringLiteral("Command73")))->click(); // not a number
    // A valid number this time, but beyond the limit. The range in the message, -3276.8 to 3276.7,
    // is that of a signed 16-bit value counted in tenths: -32768 / 10 to 32767 / 10.
    w.setText(QStringLiteral("slth"), QStringLiteral("99999"));
    qobject_cast<QPushButton*>(w.control(QStringLiteral("Command73")))->click(); // out of range
    qobject_cast<QPushButton*>(w.control(QStringLiteral("Command8")))->click();  // sent
    // Losing the port is reported in the monitor and not in a box, so it adds nothing to the
    // expected list.
    w.onPortLost();
    // Compared as a whole and in order, so an extra box, for example from the read that is sent,
    // fails the test just as a missing one does.
    const QStringList expected{
        QStringLiteral("Serial port not open!"),
        QStringLiteral("Temperature limits high: please enter a number"),
        QStringLiteral("Temperature limits high: please enter a number from -3276.8 to 3276.7")};
    QCOMPARE(m_box->messages, expected);
    const QString monitor = w.monitorText();
    QVERIFY2(monitor.contains(QStringLiteral("Sent: \r\n")), qPrintable(monitor));
    QVERIFY(monitor.contains(QStringLiteral("Serial port disconnected")));
    QVERIFY2(!hasChinese(monitor), qPrintable(monitor));
}

void TestEnglish::nothingCut() {
    // At the scale this run has (ctest runs it at 100 % and at 150 %).
    QVERIFY(ui::setLanguage(QStringLiteral("en")));
    frmMain w;
    w.show();
    // The texts are measured only once the window is exposed, when its controls have been laid out
    // and styled.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList cut;
    for (const test::TextFit& f : test::measureTexts(w)) {
        // The temporary byte array lives until the end of this statement, long enough for the
        // lookup. A control that is not in the table gives null, is treated as visible and is
        // still checked.
        const ui::ControlDef* def = ui::findControl(f.control.toLatin1().constData());
        const ui::ControlDef* group = def ? ui::findControl(def->container) : nullptr;
        // A text counts as hidden if its control or the group directly around it carries the flag.
        // Nobody sees such a text, so its overflow is not reported.
        const bool hidden = (def && (def->flags & ui::kHidden)) || (group && (group->flags & ui::kHidden));
        if (!hidden && !f.fits())
            cut << QStringLiteral("%1 \"%2\" +%3 px").arg(f.control, f.text).arg(f.overflow());
    }
    // The trend page's own controls, each text against the area its style draws it in.
    for (QWidget* c : w.trendPage()->findChildren<QWidget*>()) {
        // The list stays empty for widgets of other types and for the label named trendReadout, so
        // nothing is measured for them.
        QStringList texts;
        if (auto* b = qobject_cast<QPushButton*>(c))
            texts << b->text();
        else if (auto* l = qobject_cast<QLabel*>(c); l && c->objectName() != QLatin1String("trendReadout"))
            texts << l->text();
        else if (auto* combo = qobject_cast<QComboBox*>(c))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        // Only the width is compared here, unlike fits() above, which judges the measured text as
        // a whole.
        const QRect area = test::textArea(c);
        for (const QString& t : texts)
            if (c->fontMetrics().horizontalAdvance(t) > area.width())
                cut << QStringLiteral("%1 \"%2\"").arg(c->objectName(), t);
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
}

void TestEnglish::qtButtonsFollow() {
    // Builds a new box on each call, because the point is which language a box gets when it is
    // created. The text is returned by value, so it outlives the box that owns the button.
    const auto okText = [] {
        auto box = createMessageBox(QStringLiteral("x"), MessageIcon::None, QString());
        return box->button(QMessageBox::Ok)->text();
    };
    QCOMPARE(okText(), QStringLiteral("确定"));
    QVERIFY(ui::setLanguage(QStringLiteral("en")));
    QCOMPARE(okText(), QStringLiteral("OK"));
    // An empty title has to stay empty and not be filled with a default one.
    auto box = createMessageBox(QStringLiteral("x"), MessageIcon::None, QString());
    QCOMPARE(box->windowTitle(), QString());
}

void TestEnglish::switchWhileOpenAndKept() {
    frmMain w;
    // Typed text and a picked entry are set before the switch, to show that retranslating the
    // controls does not reset them.
    w.setText(QStringLiteral("slth"), QStringLiteral("12.5"));
    w.setListIndex(QStringLiteral("mosi"), 2);
    std::unique_ptr<QMenu> menu(w.createPortPanelMenu(&w));
    // The action is found by its object name, which is the language code after "language_" and
    // does not depend on the language shown.
    QAction* english = menu->findChild<QAction*>(QStringLiteral("language_en"));
    QVERIFY(english);
    english->trigger();
    // Lets events that are still queued by the switch run before the texts are read.
    QCoreApplication::processEvents();
    QCOMPARE(ui::currentLanguage(), QStringLiteral("en"));
    // The language in use and the one kept in the store are separate values; picking from the menu
    // has to change both.
    QCOMPARE(ui::storedLanguage(), QStringLiteral("en"));
    QCOMPARE(w.text(QStringLiteral("Command8")), QStringLiteral("Read"));
    QCOMPARE(w.text(QStringLiteral("Frame9")), QStringLiteral("Humidity alarm"));
    // Tabs count from 0, so this is the fifth one.
    QCOMPARE(w.tabs()->tabText(4), QStringLiteral("Trend"));
    QCOMPARE(w.trendPage()->findChild<QPushButton*>(QStringLiteral("trendStop"))->text(),
             QStringLiteral("Stop"));
    // What the user typed or picked stays.
    QCOMPARE(w.text(QStringLiteral("slth")), QStringLiteral("12.5"));
    // The pick survives by its place in the list, not by its text: entry 2 reads 模式2 before the
    // switch and "Mode 2" after it.
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("Mode 2"));
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("VT36 Setup Tool ")));

    // A new menu is built for the way back, as would happen when the user opens it again.
    std::unique_ptr<QMenu> again(w.createPortPanelMenu(&w));
    again->findChild<QAction*>(QStringLiteral("language_zh_CN"))->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(ui::storedLanguage(), QStringLiteral("zh_CN"));
    QCOMPARE(w.text(QStringLiteral("Command8")), QStringLiteral("读取"));
    QCOMPARE(w.text(QStringLiteral("mosi")), QStringLiteral("模式2"));
    QCOMPARE(w.text(QStringLiteral("slth")), QStringLiteral("12.5"));
}

void TestEnglish::switchLeavesNoWidgetBehind() {
    // Opened in Chinese, switched while open: every widget's texts, Qt's own parts among them (the
    // strip's scroll buttons), are English, and every face of its own is the Latin one first.
    frmMain w;
    w.show();
    // Lists the widgets whose own first font family is not the wanted one. WA_SetFont marks a font
    // set on the widget itself; widgets that merely inherit theirs are skipped. An empty result
    // means that none is wrong.
    const auto faces = [&w](const QString& first) {
        QStringList wrong;
        for (QWidget* c : w.findChildren<QWidget*>())
            if (c->testAttribute(Qt::WA_SetFont) && !c->font().families().value(0).startsWith(first))
                wrong << c->objectName() + QLatin1Char(' ') + c->font().families().value(0);
        return wrong;
    };
    QCOMPARE(faces(QStringLiteral("宋体")), QStringList());
    QVERIFY(ui::setLanguage(QStringLiteral("en")));
    QCoreApplication::processEvents();
    QStringList chinese;
    for (QWidget* c : w.findChildren<QWidget*>())
        for (const QString& t : visibleTexts(c))
            if (hasChinese(t) && !meantToStayChinese(t))
                chinese << c->objectName() + QStringLiteral(": ") + t;
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QStringLiteral("\n"))));
    QCOMPARE(faces(vt36::latinFamilies().first()), QStringList());
    // The face drawn is a sans-serif whose "l" is not a "1"; Chinese keeps its own.
    const QFontInfo latin(w.control(QStringLiteral("Command8"))->font());
    // The family list above is only what was asked for; QFontInfo gives the font that was really
    // matched. The check therefore needs Liberation Sans installed, and the one at the end needs
    // AR PL UMing CN, which stands in for 宋体.
    QCOMPARE(latin.family(), QStringLiteral("Liberation Sans"));
    QVERIFY(ui::setLanguage(QStringLiteral("zh_CN")));
    QCoreApplication::processEvents();
    QCOMPARE(faces(QStringLiteral("宋体")), QStringList());
    QCOMPARE(QFontInfo(w.control(QStringLiteral("Command8"))->font()).family(),
             QStringLiteral("AR PL UMing CN"));
}

void TestEnglish::commandLine_data() {
    // The language is recognised by the message the program prints when it finds no port. The rows
    // also cover the "--lang=" form, a code in capitals and the short "zh"; a bad or missing code
    // must end with exit code 2.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");
    QTest::newRow("en") << QStringList{QStringLiteral("--lang"), QStringLiteral("en")} << 0
                        << "vt36: message: No serial port found!";
    QTest::newRow("en=") << QStringList{QStringLiteral("--lang=EN")} << 0
                         << "vt36: message: No serial port found!";
    QTest::newRow("zh") << QStringList{QStringLiteral("--lang"), QStringLiteral("zh")} << 0
                        << "vt36: message: 未发现串口!";
    // No option: the choice kept in the store.
    QTest::newRow("stored en") << QStringList{} << 0 << "vt36: message: No serial port found!";
    QTest::newRow("unknown") << QStringList{QStringLiteral("--lang"), QStringLiteral("xx")} << 2
                             << "vt36: unknown language 'xx'; --lang takes one of: zh_CN, en";
    QTest::newRow("missing") << QStringList{QStringLiteral("--lang")} << 2
                             << "vt36: --lang needs a language code";
}

void TestEnglish::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes the program end by itself once it has loaded; otherwise it would wait for a user and
    // run into the time limit below.
    env.insert(QStringLiteral("VT36_EXIT_AFTER_LOAD_MS"), QStringLiteral("0"));
    // Nothing here creates this folder, so no port is found, whatever the machine has, and the
    // expected message appears.
    env.insert(QStringLiteral("VT36_PORT_DIR"), m_box->filePath(QStringLiteral("no-ports")));
    // Points the child's settings into the sandbox, so that neither the user's own store is read
    // nor changed.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_box->filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    // Opening a file does not create its folders, so the path has to exist first.
    QDir().mkpath(m_box->filePath(QStringLiteral("config/vt36")));
    QFile store(m_box->filePath(QStringLiteral("config/vt36/vt36.conf")));
    QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // With an option given, the store says zh_CN, so the English rows prove that the option wins
    // over the store. With no option the store says en, and only that can make the message
    // English.
    store.write(args.isEmpty() ? "[Config]\nLanguage=en\n" : "[Config]\nLanguage=zh_CN\n");
    // Closing flushes the text to disk before the child process reads it.
    store.close();
    p.start(QStringLiteral(VT36_PROGRAM), args);
    // Also false when the program can't be started, so a wrong path fails here and not at the exit
    // code.
    QVERIFY(p.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(err.contains(stderrHas), qPrintable(err));
}

void TestEnglish::missingChineseFontIsSaid_data() {
    QTest::addColumn<bool>("fonts");
    QTest::newRow("fonts installed") << true;
    QTest::newRow("no font at all") << false;
}

// Starts the real program, because the fonts of this process are already loaded and can't be taken
// away for a single row.
void TestEnglish::missingChineseFontIsSaid() {
    // A font configuration with no folder stands for a system without the Chinese font.
    QFETCH(bool, fonts);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VT36_EXIT_AFTER_LOAD_MS"), QStringLiteral("0"));
    env.insert(QStringLiteral("VT36_PORT_DIR"), m_box->filePath(QStringLiteral("no-ports")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_box->filePath(QStringLiteral("config")));
    // Needs no display, so the result does not depend on the desktop the test runs on.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!fonts) {
        QFile conf(m_box->filePath(QStringLiteral("fonts.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The configuration names a cache folder but no font folder, so fontconfig finds no fonts
        // at all. The cache goes into the sandbox too.
        conf.write("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" +
                   QFile::encodeName(m_box->filePath(QStringLiteral("fontcache"))) +
                   "</cachedir></fontconfig>\n");
        conf.close();
        // Replaces the system's font configuration for the child process only.
        env.insert(QStringLiteral("FONTCONFIG_FILE"), conf.fileName());
    }
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VT36_PROGRAM), {});
    QVERIFY(p.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // A missing font is reported but is not fatal: the program still loads and ends normally.
    QCOMPARE(p.exitCode(), 0);
    // Checks both directions: the notice has to appear without fonts and stay away with them. The
    // first row therefore needs a Chinese font on the machine that runs the test.
    QCOMPARE(err.contains(QStringLiteral("vt36: no Chinese font is installed")), !fonts);
    if (!fonts)
        QVERIFY2(err.contains(QStringLiteral("fonts-arphic-uming")), qPrintable(err));
}

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEnglish)
#include "tst_english.moc"
