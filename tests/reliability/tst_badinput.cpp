// SPDX-License-Identifier: GPL-3.0-or-later
// Bad input in the real window: every text box that a set button reads, and Slaveaddr for every
// button that sends, refuse with a clear message and send nothing; a settings store full of
// garbage still opens the window with the first entries picked. Offscreen, on the scripted
// backend, message boxes recorded instead of shown.
#include "device/engine.h"
#include "device/registermap.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace vt36;

namespace {
// init() puts each of these lists back on entry 0 before a row runs, so a choice left by one row
// can't carry into the next.
const char* const kLists[] = {"bt", "usart_stop", "usart_PS", "mosi", "protocol", "sensor_type"};

// The name goes into the row's tag and the text is typed into the box under test, so names must
// differ within one list of bad texts for a failing row to be told apart.
struct BadText {
    const char* name;
    QString text;
};

// Refused whatever the rule: not a number, or not a finite one, or not in the locale's form.
QList<BadText> badTexts(const QLocale& locale) {
    // Which separator is wrong depends on the locale: other_separator types 2,5 under C and 2.5
    // under de_DE.
    const bool comma = locale.decimalPoint() == QStringLiteral(",");
    return {
        {"letters", QStringLiteral("abc")},
        {"digits_then_letters", QStringLiteral("12abc")},
        {"empty", QString()},
        {"blank", QStringLiteral("   ")},
        {"huge", QStringLiteral("99999999999999999999999")},
        {"1e999", QStringLiteral("1e999")},
        {"NaN", QStringLiteral("NaN")},
        {"inf", QStringLiteral("inf")},
        {"hex", QStringLiteral("0x1F")},
        {"two_signs", QStringLiteral("--1")},
        {"other_separator", comma ? QStringLiteral("2.5") : QStringLiteral("2,5")},
        {"very_long", QString(100000, QLatin1Char('1'))},
    };
}

// Numbers outside what each rule can send.
QStringList outOfRange(ValueRule rule) {
    // Each pair lies just past a 16-bit limit. 3276.8 is 32768 tenths, one above 32767, and
    // -3276.9 is -32769 tenths, one below -32768. Rules without a text box give an empty list, so
    // no row comes from them.
    switch (rule) {
    case ValueRule::Tenths:
        return {QStringLiteral("3276.8"), QStringLiteral("-3276.9")};
    case ValueRule::SignedWhole:
        return {QStringLiteral("32768"), QStringLiteral("-32769")};
    case ValueRule::UnsignedWhole:
        return {QStringLiteral("65536"), QStringLiteral("-1")};
    default:
        return {};
    }
}

// Both data functions skip set buttons for which this is false. A new rule that reads a text box
// has to be added here, and in outOfRange(), or its buttons get no rows of their own.
bool readsText(ValueRule rule) {
    return rule == ValueRule::Tenths || rule == ValueRule::SignedWhole || rule == ValueRule::UnsignedWhole;
}

// Built from the two button tables, so a button added to either gets its Slaveaddr rows with no
// change here. tiamset is added by name.
QStringList sendingButtons() {
    QStringList out;
    for (const ReadButton& r : readButtons())
        out << QString::fromLatin1(r.button);
    for (const SetButton& s : setButtons())
        out << QString::fromLatin1(s.button);
    out << QStringLiteral("tiamset");
    return out;
}
} // namespace

// One window with an open port serves all rows of refused() and goodTextIsSent(). Qt Test calls
// init() before each data row, and the rows depend on it to undo what the row before typed,
// selected or sent. garbageStore() builds a window of its own, because the store has to be in
// place before the window exists.
class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void refused_data();
    void refused();
    void goodTextIsSent_data();
    void goodTextIsSent();
    void garbageStore_data();
    void garbageStore();

private:
    QStringList lineEditTexts() const;
    void click(const QString& button);
    // The fixture's settings store and ports, and message boxes recorded into m_messages.
    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    std::unique_ptr<frmMain> m_w;
    QStringList m_messages;
};

void TestBadInput::initTestCase() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    // Recorded into the fixture's own list, which init() empties, so a row can count just the
    // messages it caused.
    m_box->onMessage = [this](const QString& text, MessageIcon, const QString&) { m_messages << text; };
    m_backend = std::make_unique<ScopedFakeBackend>();
    // Set before the window is built and the port opened. Port 1 is the only one the scripted
    // backend will open here.
    m_backend->fake().openable = {1};
    m_w = std::make_unique<frmMain>();
    qobject_cast<QComboBox*>(m_w->control(QStringLiteral("Combt")))->setCurrentIndex(5); // 9600
    m_w->cmdOpenPort_Click();
    QVERIFY(m_w->comm()->PortOpen());
}

// The reverse of the order in initTestCase(): the window goes while the backend and the sandbox it
// was built on still exist.
void TestBadInput::cleanupTestCase() {
    m_w.reset();
    m_backend.reset();
    m_box.reset();
}

void TestBadInput::init() {
    // Every value valid, so that only the one bad text of a row can stop the send.
    for (QLineEdit* e : m_w->findChildren<QLineEdit*>())
        e->setText(QStringLiteral("1"));
    for (const char* list : kLists)
        m_w->setListIndex(QString::fromLatin1(list), 0);
    // Rows change the locale, and refused() leaves the request code at 7, so both go back to a
    // known start.
    m_w->engine()->setLocale(QLocale::c());
    m_w->engine()->setRequestCode(0);
    // No reply comes here: free the line of the last row's request, as closing the port would.
    m_w->engine()->portClosed();
    // Cleared last, so that no call or message caused by the resets above is counted against the
    // row.
    m_backend->fake().clearCalls();
    m_messages.clear();
}

// Each entry is name=text, so a failed comparison shows which box changed.
QStringList TestBadInput::lineEditTexts() const {
    QStringList out;
    for (QLineEdit* e : m_w->findChildren<QLineEdit*>())
        out << e->objectName() + u'=' + e->text();
    return out;
}

// Qt's click() does nothing on a disabled button, so that is checked first; otherwise it would
// only show up later as a missing message or write. A failed check returns from this helper alone,
// and the caller's remaining lines still run.
void TestBadInput::click(const QString& button) {
    auto* b = qobject_cast<QPushButton*>(m_w->control(button));
    QVERIFY2(b, qPrintable(button));
    QVERIFY2(b->isEnabled(), qPrintable(button));
    b->click();
}

void TestBadInput::refused_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    for (const char* localeName : {"C", "de_DE"}) {
        const QLocale locale(QString::fromLatin1(localeName));
        const auto bad = badTexts(locale);
        for (const SetButton& s : setButtons()) {
            if (!readsText(s.rule))
                continue;
            for (const BadText& b : bad)
                QTest::addRow("%s/%s/%s/%s", s.button, s.source, localeName, b.name)
                    << QString::fromLatin1(s.button) << QString::fromLatin1(s.source)
                    << QString::fromLatin1(localeName) << b.text;
            // These numbers are written with a decimal point, so they run under C only. Under
            // de_DE, 3276.8 would test the separator and not the range.
            if (QLatin1String(localeName) == QLatin1String("C"))
                for (const QString& t : outOfRange(s.rule))
                    QTest::addRow("%s/%s/C/%s", s.button, s.source, qPrintable(t))
                        << QString::fromLatin1(s.button) << QString::fromLatin1(s.source)
                        << QStringLiteral("C") << t;
        }
    }
    // Slaveaddr is read by every button that sends.
    QList<BadText> address = badTexts(QLocale::c());
    // The two nearest whole numbers outside 0 to 255; goodTextIsSent() covers 255 itself.
    address << BadText{"256", QStringLiteral("256")} << BadText{"minus_one", QStringLiteral("-1")};
    for (const QString& button : sendingButtons())
        for (const BadText& b : address)
            QTest::addRow("%s/Slaveaddr/%s", qPrintable(button), b.name)
                << button << QStringLiteral("Slaveaddr") << QStringLiteral("C") << b.text;
}

void TestBadInput::refused() {
    QFETCH(QString, button);
    QFETCH(QString, control);
    QFETCH(QString, locale);
    QFETCH(QString, text);

    m_w->engine()->setLocale(QLocale(locale));
    // Any value but the 0 from init() would do: the last check then catches a refusal that clears
    // or replaces the code.
    m_w->engine()->setRequestCode(7);
    qobject_cast<QLineEdit*>(m_w->control(control))->setText(text);
    // Taken after the bad text is typed, so the comparison below also requires that text to stay
    // in its box for the user to correct.
    const QStringList textsBefore = lineEditTexts();
    const QString monitorBefore = m_w->monitorText();

    click(button);

    // Exactly one message: a refusal must neither pass silently nor be reported twice.
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages.front().contains(QStringLiteral("请输入")), qPrintable(m_messages.front()));
    QVERIFY(m_backend->fake().callTexts("sio_write").empty());
    QCOMPARE(m_w->monitorText(), monitorBefore);
    QCOMPARE(lineEditTexts(), textsBefore);
    QCOMPARE(m_w->engine()->RequestCode(), 7);
}

void TestBadInput::goodTextIsSent_data() {
    // The same buttons with a sound text do send: the refusals above come from the text alone.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // 12 is within range for all three text rules, and the blanks around it must not cause a
    // refusal, though a text of blanks alone does.
    for (const SetButton& s : setButtons()) {
        if (!readsText(s.rule))
            continue;
        QTest::addRow("%s/%s/C", s.button, s.source)
            << QString::fromLatin1(s.button) << QString::fromLatin1(s.source) << QStringLiteral("C")
            << QStringLiteral(" 12 ");
        // The text 2,5 is sent here under de_DE, while refused() expects the same text to be
        // turned away under C.
        if (s.rule == ValueRule::Tenths)
            QTest::addRow("%s/%s/de_DE", s.button, s.source)
                << QString::fromLatin1(s.button) << QString::fromLatin1(s.source) << QStringLiteral("de_DE")
                << QStringLiteral("2,5");
    }
    QTest::addRow("Command8/Slaveaddr/255") << QStringLiteral("Command8") << QStringLiteral("Slaveaddr")
                                            << QStringLiteral("C") << QStringLiteral("255");
}

void TestBadInput::goodTextIsSent() {
    QFETCH(QString, button);
    QFETCH(QString, control);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    m_w->engine()->setLocale(QLocale(locale));
    qobject_cast<QLineEdit*>(m_w->control(control))->setText(text);
    click(button);
    QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'|')));
    // The count can be exact because init() freed the line and cleared the recorded calls, so this
    // one write belongs to this click.
    QCOMPARE(m_backend->fake().callTexts("sio_write").size(), std::size_t(1));
}

void TestBadInput::garbageStore_data() {
    QTest::addColumn<QByteArray>("store");
    const auto entry = [](const QByteArray& port, const QByteArray& baud) {
        return "[Config]\nComPort=" + port + "\nBaudrate=" + baud + "\n";
    };
    QTest::newRow("letters") << entry("abc", "xyz");
    QTest::newRow("negative") << entry("-1", "-5");
    // garbageStore() offers two ports, entries 0 and 1, so 2 is the first index past the end.
    QTest::newRow("past_the_lists") << entry("2", "12");
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1 and pick the second baud rate,
    // which the check for entry 0 would catch.
    QTest::newRow("huge") << entry("99999999999999999999", "4294967297");
    QTest::newRow("1e999") << entry("1e999", "1e999");
    QTest::newRow("NaN") << entry("NaN", "nan");
    QTest::newRow("fraction") << entry("0.5", "1,5");
    QTest::newRow("list") << entry("1, 2", "3, 4");
    QTest::newRow("empty") << entry("", "");
    QTest::newRow("hex") << entry("0x1", "0x5");
    QTest::newRow("very_long") << entry(QByteArray(100000, '7'), QByteArray(100000, '7'));
    // The lengths are given because a plain C string would end at the zero byte, leaving the
    // second value empty.
    QTest::newRow("control_bytes") << entry(QByteArray("\x01\xff\xfe", 3), QByteArray("\x00\x07", 2));
    QByteArray noise(4096, '\0');
    // A fixed formula, so each run writes the same bytes. The multiplier is odd, so any 256 bytes
    // in a row hold each byte value once, zero and line ends included.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) & 0xFF);
    QTest::newRow("binary_file") << noise;
    // Both keys hold 1 but stand before any section, and the section header is never closed.
    // Picking entry 1 would mean they were read from outside [Config].
    QTest::newRow("no_section") << QByteArray("ComPort=1\nBaudrate=1\n[Config\n=\n");
}

void TestBadInput::garbageStore() {
    QFETCH(QByteArray, store);
    // Put the fixture's sandbox back however this row ends (a failed check returns early), after
    // the row's own has gone.
    const auto restore = qScopeGuard([this] { m_box->install(); });
    WindowSandbox box;
    QVERIFY(box.ok());
    {
        // The inner block closes the file, which flushes it to disk before the window reads the
        // store.
        QFile f(box.storeFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(store);
    }
    ScopedFakeBackend backend;
    // Two ports, so that entry 0 is a real choice and not the only one possible, and COM1 can be
    // told from COM3.
    backend.fake().openable = {1, 3};
    QStringList& messages = box.messages;

    {
        frmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // A bad store must be passed over silently: no message box may appear at start.
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(u'|')));
        auto* port = qobject_cast<QComboBox*>(w.control(QStringLiteral("ComboPort")));
        auto* baud = qobject_cast<QComboBox*>(w.control(QStringLiteral("Combt")));
        QCOMPARE(port->count(), 2);
        QCOMPARE(port->currentIndex(), 0);
        QCOMPARE(port->currentText(), QStringLiteral("COM1"));
        QCOMPARE(baud->currentIndex(), 0);
        QCOMPARE(baud->currentText(), QStringLiteral("300"));
    }
}

// The include after this line is needed because the Q_OBJECT class is declared in a .cpp file, so
// its moc output has to be compiled in here.
QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
