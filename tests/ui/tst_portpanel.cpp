// SPDX-License-Identifier: GPL-3.0-or-later
// The port panel, the stored positions, the monitor pane and the window's load and unload, on the
// scripted serial backend (fast) and once on a real pseudo-terminal.
#include "detect/detecthandlers.h"
#include "detect/portproblem.h"
#include "device/engine.h"
#include "device/registermap.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/fakebackend.h"
#include "serial/pcomm.h"
#include "tests/support/pty.h"
#include "tests/support/sandbox.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"
#include "ui/settings.h"
#include "ui/trendpage.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Drives the main window through its named controls and checks what comes out: panel state, stored
// positions, monitor text, message boxes and the calls the scripted backend recorded. Before a
// test runs, init sets up a new sandbox and a backend with ports 1 and 3, and routes message boxes
// into m_messages. The window lists the ports and loads the stored positions while it is
// constructed, so a test scripts ports, store and port inspector before makeWindow. Changes made
// after that simulate a device that went away since load. The last test drops the scripted backend
// and talks through a pseudo-terminal.
struct Message {
    QString text;
    vt36::MessageIcon icon;
    QString title;
    bool windowShown; // was any frmMain on screen when the box came
};

// Matches the controls against three exact patterns. OpenFailed differs from Closed only in the
// three line-setting lists being locked. A combination outside the patterns gives Mixed, so a
// half-updated panel fails the comparison instead of passing for its nearest state.
QString portState(const frmMain& w) {
    // The panel's state as one word, from the enabled states of its controls.
    const auto on = [&](const char* n) { return w.control(QString::fromLatin1(n))->isEnabled(); };
    // lists and noLists are not opposites: with only Parity disabled both are false, and the
    // result is Mixed.
    const bool lists = on("Combt") && on("StopBit") && on("Parity");
    const bool noLists = !on("Combt") && !on("StopBit") && !on("Parity");
    if (on("ComboPort") && on("cmdOpenPort") && !on("cmdClosePort") && lists)
        return QStringLiteral("Closed");
    if (!on("ComboPort") && !on("cmdOpenPort") && on("cmdClosePort") && noLists)
        return QStringLiteral("Open");
    if (on("ComboPort") && on("cmdOpenPort") && !on("cmdClosePort") && noLists)
        return QStringLiteral("OpenFailed");
    return QStringLiteral("Mixed");
}

// Keeps the order of the list, so comparing the result checks the position of the entries as well
// as their text.
QStringList entries(const frmMain& w, const QString& list) {
    QStringList out;
    for (int i = 0; i < w.listCount(list); ++i)
        out << w.listItemText(list, i);
    return out;
}

// Goes through QPushButton::click, which works on a hidden button but does nothing on a disabled
// one. If the name is no push button, QVERIFY leaves only this helper: the failure is recorded and
// the calling test runs on.
void click(frmMain& w, const char* button) {
    auto* b = qobject_cast<QPushButton*>(w.control(QString::fromLatin1(button)));
    QVERIFY(b);
    b->click();
}

} // namespace

// Qt Test runs the private slots in declaration order. It calls init and cleanup around every
// test, and again for each row of a test that has a _data slot, so no row inherits the store,
// ports or messages of the row before.
class TestPortPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStart();
    void noPortsAtAll();
    void openAndClose();
    void openFails_data();
    void openFails();
    void noPermissionAtLoad();
    void retryAfterFailedOpen();
    void portNumberFromEntry_data();
    void portNumberFromEntry();
    void lineSettingsReachThePort();
    void storedPositionsRoundTrip();
    void openDoesNotWaitForTheStore();
    void storedValues_data();
    void storedValues();
    void defaultStoreLocation();
    void monitorAppendAndClear();
    void monitorKeepsUserEdits();
    void buttonsReachTheEngine();
    void ownButtonsSendNothing();
    void btRuleOnProgramChange();
    void replyIsShownThroughTheWindow();
    void closingWhileOpenClosesThePort();
    void searchButtonStartsTheDetector();
    void searchEndShowsTheClosedPort();
    void messageTitleDefaultsToAppTitle();
    void realPty();

private:
    // Declared under plain private, not among the slots, so Qt Test does not take it for a test.
    std::unique_ptr<frmMain> makeWindow();

    QTemporaryDir m_config; // stands in for the user's configuration folder
    // Declared before the backend, so that implicit destruction also lets the backend go first, in
    // the same order as cleanup.
    std::unique_ptr<WindowSandbox> m_box;
    std::unique_ptr<ScopedFakeBackend> m_backend;
    // Boxes in the order they came. Tests compare the size as well, so an extra box fails them.
    QList<Message> m_messages;
    // Dereferences m_backend, so it may be used only between init and cleanup, and not after
    // realPty has reset the backend.
    FakeBackend& fake() { return m_backend->fake(); }
};

void TestPortPanel::initTestCase() {
    QVERIFY(m_config.isValid());
    // Before any store is opened: the default store then lives in this temporary folder.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    qputenv("VT36_PORT_DEFAULTS", "0");
}

void TestPortPanel::init() {
    m_box = std::make_unique<WindowSandbox>();
    QVERIFY(m_box->ok());
    m_messages.clear();
    // Takes the place of the box on screen, so no test blocks waiting for a user. The top-level
    // windows are looked at here, at the moment of the message, because a later look could not
    // tell whether the box came before the window.
    m_box->onMessage = [this](const QString& text, vt36::MessageIcon icon, const QString& title) {
        bool shown = false;
        for (QWidget* top : QApplication::topLevelWidgets())
            shown = shown || (qobject_cast<frmMain*>(top) && top->isVisible());
        m_messages.append({text, icon, title, shown});
    };
    m_backend = std::make_unique<ScopedFakeBackend>();
    // The gap is deliberate in its effect: position 1 of the list is COM3, so a mix-up of list
    // position and port number shows in the results.
    fake().openable = {1, 3};
}

void TestPortPanel::cleanup() {
    // Reverse order of init: the backend was installed inside the sandbox and goes before it. The
    // windows are locals of the tests and are gone by now.
    m_backend.reset();
    m_box.reset();
}

std::unique_ptr<frmMain> TestPortPanel::makeWindow() {
    return std::make_unique<frmMain>();
}

// With nothing stored, the lists start at position 0, which is COM1 and 300 baud here.
// Constructing the window must neither open a port nor write the store.
void TestPortPanel::firstStart() {
    auto w = makeWindow();
    QCOMPARE(entries(*w, QStringLiteral("ComboPort")),
             (QStringList{QStringLiteral("COM1"), QStringLiteral("COM3")}));
    QCOMPARE(w->text(QStringLiteral("ComboPort")), QStringLiteral("COM1"));
    QCOMPARE(w->text(QStringLiteral("Combt")), QStringLiteral("300"));
    QCOMPARE(w->text(QStringLiteral("StopBit")), QStringLiteral("1"));
    QCOMPARE(w->text(QStringLiteral("Parity")), QStringLiteral("None"));
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
    QVERIFY(w->AllowMonitor);
    QVERIFY(w->comm());
    QVERIFY(!w->comm()->PortOpen());
    QVERIFY(w->autoDetector());
    QVERIFY(w->engine());
    // The port object polls on the window's timer, stopped until a port opens.
    QCOMPARE(w->comm()->oTimer, w->pcCommTimer());
    QVERIFY(!w->pcCommTimer()->isActive());
    QVERIFY(m_messages.isEmpty());
    // Loading stores nothing.
    QVERIFY(!QFile::exists(vt36::settings::storeFile()));
}

void TestPortPanel::noPortsAtAll() {
    fake().openable = {};
    // Position 5 is 9600 baud. It is stored before the window exists, to show that the stored rate
    // is applied even when the port list is empty.
    vt36::settings::writePosition(QStringLiteral("Baudrate"), 5);
    auto w = makeWindow();
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].text, QStringLiteral("未发现串口!"));
    QCOMPARE(m_messages[0].title, QStringLiteral("警告"));
    QCOMPARE(m_messages[0].icon, vt36::MessageIcon::Information);
    // The box came during construction, before the window could be shown.
    QVERIFY(!m_messages[0].windowShown);
    QCOMPARE(w->listCount(QStringLiteral("ComboPort")), 0);
    QCOMPARE(w->text(QStringLiteral("Combt")), QStringLiteral("9600"));
    QCOMPARE(portState(*w), QStringLiteral("Closed"));

    // "打开" then does nothing at all: no call reaches the serial library, nothing is stored.
    vt36::settings::writeRaw(QStringLiteral("ComPort"), QStringLiteral("untouched"));
    // Drops the calls made while loading, so that the empty call list below speaks for the click
    // alone.
    fake().clearCalls();
    click(*w, "cmdOpenPort");
    QVERIFY(fake().calls.empty());
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("ComPort")), QStringLiteral("untouched"));
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("Baudrate")), QStringLiteral("5"));
    QCOMPARE(m_messages.size(), 1);
}

void TestPortPanel::openAndClose() {
    auto w = makeWindow();
    w->setListIndex(QStringLiteral("ComboPort"), 1);
    w->setListIndex(QStringLiteral("Combt"), 5);
    click(*w, "cmdOpenPort");
    QVERIFY(w->comm()->PortOpen());
    QVERIFY(fake().isOpen(3));
    QCOMPARE(w->comm()->PortNumber(), 3);
    QCOMPARE(portState(*w), QStringLiteral("Open"));
    // What is stored is the list position 1, not the port number 3. readRaw sees the new value
    // without a flush; the tests that read the file itself flush first.
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("ComPort")), QStringLiteral("1"));
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("Baudrate")), QStringLiteral("5"));
    QVERIFY(m_messages.isEmpty());

    click(*w, "cmdClosePort");
    QVERIFY(!w->comm()->PortOpen());
    QVERIFY(!fake().isOpen(3));
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
}

// An empty failure leaves the backend willing, so the rows for positions 8 and 9 fail because of
// the baud rate alone. "gone" takes COM3 off the openable ports, and another text names the
// library call that returns -1. The "gone" rows script the backend alike: only the inspector's
// answer, missing or forbidden, decides which message is expected.
void TestPortPanel::openFails_data() {
    QTest::addColumn<int>("baudPosition");
    QTest::addColumn<QString>("failure"); // what the backend refuses
    QTest::addColumn<QString>("device");  // what the system says of COM3's device
    QTest::addColumn<QString>("message");

    const QString busy = QStringLiteral("打开串口失败: COM3 (/dev/ttyUSB0) 无法打开。\n"
                                        "它可能正被其他程序使用，或不接受所选的线路设置。");
    QTest::newRow("43000") << 8 << QString() << "ok"
                           << "打开串口失败: 本机串口不支持 43000 波特率。\n请选择其他波特率。";
    QTest::newRow("56000") << 9 << QString() << "ok"
                           << "打开串口失败: 本机串口不支持 56000 波特率。\n请选择其他波特率。";
    QTest::newRow("port gone since load")
        << 5 << QStringLiteral("gone") << "missing"
        << "打开串口失败: COM3 (/dev/ttyUSB0) 不存在。\n请检查串口线或 USB 转换器是否已连接。";
    QTest::newRow("no permission")
        << 5 << QStringLiteral("gone") << "forbidden"
        << "打开串口失败: 没有权限打开 COM3 (/dev/ttyUSB0)。\n在 Linux 上，串口设备属于 "
           "dialout 组: 请执行 sudo usermod -aG dialout $USER，然后注销并重新登录。";
    QTest::newRow("set-up refused") << 5 << QStringLiteral("sio_ioctl") << "ok" << busy;
    QTest::newRow("DTR refused") << 5 << QStringLiteral("sio_DTR") << "ok" << busy;
}

void TestPortPanel::openFails() {
    QFETCH(int, baudPosition);
    QFETCH(QString, failure);
    QFETCH(QString, device);
    QFETCH(QString, message);
    // A root test process may open anything: the system's answer is given here.
    const auto previous = vt36::setPortInspector([device](int) {
        vt36::PortInspection p;
        p.named = true;
        p.exists = device != QLatin1String("missing");
        p.accessible = device == QLatin1String("ok");
        p.device = QStringLiteral("/dev/ttyUSB0");
        return p;
    });
    auto w = makeWindow();
    // What the last good open stored.
    vt36::settings::writePosition(QStringLiteral("ComPort"), 0);
    vt36::settings::writePosition(QStringLiteral("Baudrate"), 5);
    w->setListIndex(QStringLiteral("ComboPort"), 1);
    w->setListIndex(QStringLiteral("Combt"), baudPosition);
    // The window listed COM3 while it was constructed, so the entry can still be picked although
    // the port no longer opens.
    if (failure == QLatin1String("gone"))
        fake().openable = {1};
    else if (!failure.isEmpty())
        fake().setResult(failure.toStdString(), -1);

    click(*w, "cmdOpenPort");
    vt36::setPortInspector(previous);
    QVERIFY(!w->comm()->PortOpen());
    QVERIFY(!fake().isOpen(3));
    // Nothing locked: the lists can be changed at once for another try.
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].text, message);
    QCOMPARE(m_messages[0].icon, vt36::MessageIcon::Warning);
    // What failed is not stored: the next start comes back to the last good choice.
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("ComPort")), QStringLiteral("0"));
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("Baudrate")), QStringLiteral("5"));
    // Takes the failure away and lists both ports again before the second window. The stored baud
    // position 5 is the telling one, as a window without stored values would start at 0.
    w.reset();
    fake().clearResult(failure.toStdString());
    fake().openable = {1, 3};
    auto again = makeWindow();
    QCOMPARE(again->listIndex(QStringLiteral("ComboPort")), 0);
    QCOMPARE(again->listIndex(QStringLiteral("Combt")), 5);
}

void TestPortPanel::noPermissionAtLoad() {
    // No port opens for this user: the message names the devices and the remedy.
    fake().openable = {};
    const auto previous = vt36::setPortInspector([](int port) {
        vt36::PortInspection p;
        // Ports 5 and 6 become ttyUSB0 and ttyUSB1 through port - 5. They exist, but accessible is
        // left at its default; for the other ports the whole inspection is.
        if (port == 5 || port == 6) {
            p.named = p.exists = true;
            p.device = QStringLiteral("/dev/ttyUSB%1").arg(port - 5);
        }
        return p;
    });
    auto w = makeWindow();
    // The text of the box is made during construction, so the inspector is needed no longer than
    // this.
    vt36::setPortInspector(previous);
    QCOMPARE(m_messages.size(), 1);
    QVERIFY2(m_messages[0].text.startsWith(QStringLiteral("未发现串口!\n\n这些串口设备没有权限打开: "
                                                          "/dev/ttyUSB0, /dev/ttyUSB1\n")),
             qPrintable(m_messages[0].text));
    QVERIFY(m_messages[0].text.contains(QStringLiteral("dialout")));

    // With other ports listed there is no box: the pane says which devices are missing and why.
    m_messages.clear();
    fake().openable = {1};
    // Here the inspector names a device for each port it is asked about but denies access to port
    // 5 alone. The line break straight after /dev/ttyX5 in the expected text shows that no other
    // device is listed.
    const auto again = vt36::setPortInspector([](int port) {
        vt36::PortInspection p;
        p.named = p.exists = true;
        p.accessible = port != 5;
        p.device = QStringLiteral("/dev/ttyX%1").arg(port);
        return p;
    });
    auto listed = makeWindow();
    vt36::setPortInspector(again);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(listed->listCount(QStringLiteral("ComboPort")), 1);
    QVERIFY2(
        listed->monitorText().contains(QStringLiteral("这些串口设备没有权限打开: /dev/ttyX5\r\n在 Linux 上")),
        qPrintable(listed->monitorText()));
}

void TestPortPanel::retryAfterFailedOpen() {
    auto w = makeWindow();
    // Changed after the load, so COM3 stays in the list and the first open fails.
    fake().openable = {1};
    w->setListIndex(QStringLiteral("ComboPort"), 1); // COM3, gone
    w->setListIndex(QStringLiteral("Combt"), 6);     // 19200
    w->setListIndex(QStringLiteral("Parity"), 2);
    click(*w, "cmdOpenPort");
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
    QCOMPARE(m_messages.size(), 1);

    // Another port, with the line settings as they were chosen.
    w->setListIndex(QStringLiteral("ComboPort"), 0);
    click(*w, "cmdOpenPort");
    QVERIFY(fake().isOpen(1));
    QCOMPARE(w->comm()->ParityCode(), PComm::kParityEven);
    QCOMPARE(portState(*w), QStringLiteral("Open"));
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("Baudrate")), QStringLiteral("6"));
    click(*w, "cmdClosePort");
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
}

// One, two and three digits: reading only the first digit of COM10 or COM100 would open port 1,
// which is openable in this test too.
void TestPortPanel::portNumberFromEntry_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("COM2") << 2;
    QTest::newRow("COM10") << 10;
    QTest::newRow("COM100") << 100;
}

void TestPortPanel::portNumberFromEntry() {
    QFETCH(int, port);
    fake().openable = {1, port};
    auto w = makeWindow();
    QCOMPARE(w->listItemText(QStringLiteral("ComboPort"), 1), QStringLiteral("COM") + QString::number(port));
    w->setListIndex(QStringLiteral("ComboPort"), 1);
    w->setListIndex(QStringLiteral("Combt"), 5);
    fake().clearCalls();
    click(*w, "cmdOpenPort");
    QVERIFY(fake().isOpen(port));
    // Exactly one open, with the whole number: for COM10 the list holds just sio_open(10).
    QCOMPARE(fake().callTexts("sio_open"),
             std::vector<std::string>{"sio_open(" + std::to_string(port) + ")"});
}

void TestPortPanel::lineSettingsReachThePort() {
    auto w = makeWindow();
    w->setListIndex(QStringLiteral("Combt"), 11); // 115200
    w->setListIndex(QStringLiteral("StopBit"), 1);
    w->setListIndex(QStringLiteral("Parity"), 1);
    click(*w, "cmdOpenPort");
    QVERIFY(w->comm()->PortOpen());
    QCOMPARE(w->comm()->StopBitsCode(), PComm::kStop2);
    QCOMPARE(w->comm()->ParityCode(), PComm::kParityOdd);
    // One set-up call is expected, carrying data bits, stop bits and parity together in a single
    // mode value, so the port is not set up piecemeal.
    const std::vector<std::string> ioctl = fake().callTexts("sio_ioctl");
    QCOMPARE(ioctl.size(), std::size_t(1));
    const int mode = PComm::kBit8 | PComm::kStop2 | PComm::kParityOdd;
    QCOMPARE(QString::fromStdString(ioctl[0]), QStringLiteral("sio_ioctl(1,16,%1)").arg(mode));
}

// The open stores the panel's choice; a disk that takes a second to sync holds no click.
void TestPortPanel::openDoesNotWaitForTheStore() {
    auto w = makeWindow();
    w->setListIndex(QStringLiteral("ComboPort"), 1);
    // The delay of 1000 ms and the limit of 500 ms lie well apart: a click that waited for the
    // write would exceed the limit, while ordinary jitter stays under it.
    vt36::settings::setWriteDelayForTests(1000);
    QElapsedTimer took;
    took.start();
    click(*w, "cmdOpenPort");
    // Read before flush, which waits for the delayed write and would otherwise be counted as part
    // of the click.
    const qint64 ms = took.elapsed();
    QCOMPARE(portState(*w), QStringLiteral("Open"));
    vt36::settings::flush();
    vt36::settings::setWriteDelayForTests(0);
    QVERIFY2(ms < 500, qPrintable(QStringLiteral("the open took %1 ms").arg(ms)));
    QCOMPARE(vt36::settings::readRaw(QStringLiteral("ComPort")), QStringLiteral("1"));
}

void TestPortPanel::storedPositionsRoundTrip() {
    {
        // The inner scope destroys the first window with its port still open, so the next window
        // can learn the choice only from the store.
        auto w = makeWindow();
        w->setListIndex(QStringLiteral("ComboPort"), 1);
        w->setListIndex(QStringLiteral("Combt"), 10);
        w->setListIndex(QStringLiteral("StopBit"), 1);
        click(*w, "cmdOpenPort");
        QCOMPARE(portState(*w), QStringLiteral("Open"));
    }
    // Stored as decimal text under section Config.
    vt36::settings::flush();
    // Reads the file past the settings functions, to pin down the section and key names. That is
    // why the flush has to come first.
    QSettings raw(vt36::settings::storeFile(), QSettings::IniFormat);
    QCOMPARE(raw.value(QStringLiteral("Config/ComPort")).toString(), QStringLiteral("1"));
    QCOMPARE(raw.value(QStringLiteral("Config/Baudrate")).toString(), QStringLiteral("10"));

    auto w = makeWindow();
    QCOMPARE(w->text(QStringLiteral("ComboPort")), QStringLiteral("COM3"));
    QCOMPARE(w->text(QStringLiteral("Combt")), QStringLiteral("57600"));
    // Stop bits and parity are never stored.
    QCOMPARE(w->text(QStringLiteral("StopBit")), QStringLiteral("1"));
    QCOMPARE(w->text(QStringLiteral("Parity")), QStringLiteral("None"));

    // A position is a position: with another set of ports it names another port.
    w.reset();
    // The stored position 1 now falls on COM5, the second of 2, 5 and 7, although COM3 was the
    // port that had been opened.
    fake().openable = {2, 5, 7};
    w = makeWindow();
    QCOMPARE(w->text(QStringLiteral("ComboPort")), QStringLiteral("COM5"));
}

void TestPortPanel::storedValues_data() {
    QTest::addColumn<QString>("comPort");
    QTest::addColumn<QString>("baudrate");
    QTest::addColumn<int>("portPos");
    QTest::addColumn<int>("baudPos");

    // Three ports are listed (COM1, COM3, COM4).
    QTest::newRow("missing keys") << QString() << QString() << 0 << 0;
    QTest::newRow("last valid") << QStringLiteral("2") << QStringLiteral("11") << 2 << 11;
    // Three ports give positions 0 to 2, so 3 is the first value out of range and falls back to 0.
    QTest::newRow("port position = count") << QStringLiteral("3") << QStringLiteral("0") << 0 << 0;
    QTest::newRow("port position far above") << QStringLiteral("99") << QStringLiteral("4") << 0 << 4;
    // The two values are judged separately: baud position 12 is one past the last, 11, and falls
    // back to 0, while the valid port position 1 is kept.
    QTest::newRow("baud position 12") << QStringLiteral("1") << QStringLiteral("12") << 1 << 0;
    QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("-3") << 0 << 0;
    QTest::newRow("not a number") << QStringLiteral("COM3") << QStringLiteral("9600x") << 0 << 0;
    // Even 2.0, a whole number, is refused: only integer text counts.
    QTest::newRow("fraction") << QStringLiteral("1.5") << QStringLiteral("2.0") << 0 << 0;
    QTest::newRow("hex") << QStringLiteral("0x1") << QStringLiteral("0x2") << 0 << 0;
    QTest::newRow("empty text") << QStringLiteral("") << QStringLiteral(" ") << 0 << 0;
    // 4294967301 is 2^32 + 5. Cut down to 32 bits it would pass for the valid position 5, so the
    // expected 0 shows that overflow is refused and not wrapped.
    QTest::newRow("huge") << QStringLiteral("99999999999999999999") << QStringLiteral("4294967301") << 0 << 0;
    // Blanks and tabs around a number are ignored, so these give positions 2 and 7.
    QTest::newRow("blanks around") << QStringLiteral(" 2 ") << QStringLiteral("\t7") << 2 << 7;
}

void TestPortPanel::storedValues() {
    QFETCH(QString, comPort);
    QFETCH(QString, baudrate);
    QFETCH(int, portPos);
    QFETCH(int, baudPos);
    fake().openable = {1, 3, 4};
    // A null text means that the key is not written at all, which differs from a key whose text is
    // no number.
    if (!comPort.isNull())
        vt36::settings::writeRaw(QStringLiteral("ComPort"), comPort);
    if (!baudrate.isNull())
        vt36::settings::writeRaw(QStringLiteral("Baudrate"), baudrate);
    auto w = makeWindow();
    QCOMPARE(w->listIndex(QStringLiteral("ComboPort")), portPos);
    QCOMPARE(w->listIndex(QStringLiteral("Combt")), baudPos);
    // An unusable stored value falls back silently, without a box.
    QVERIFY(m_messages.isEmpty());
}

void TestPortPanel::defaultStoreLocation() {
    vt36::settings::setStoreFile({});
    // The application name is the program's file name without extension.
    QCOMPARE(vt36::settings::applicationName(), QStringLiteral("tst_ui_portpanel"));
    // The folder comes from XDG_CONFIG_HOME, which initTestCase pointed at the temporary
    // directory, so the user's own settings stay untouched.
    const QString expected = m_config.filePath(QStringLiteral("vt36/tst_ui_portpanel.conf"));
    QCOMPARE(vt36::settings::storeFile(), expected);
    {
        auto w = makeWindow();
        w->setListIndex(QStringLiteral("ComboPort"), 1);
        w->setListIndex(QStringLiteral("Combt"), 7);
        click(*w, "cmdOpenPort");
    }
    vt36::settings::flush();
    QFile f(expected);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QVERIFY2(text.contains("[Config]"), text.constData());
    QVERIFY2(text.contains("ComPort=1"), text.constData());
    QVERIFY2(text.contains("Baudrate=7"), text.constData());
}

void TestPortPanel::monitorAppendAndClear() {
    auto w = makeWindow();
    auto* pane = qobject_cast<QPlainTextEdit*>(w->control(QStringLiteral("txtMonitor")));
    // The window writes this line itself while loading, so the monitor texts in these tests start
    // with it.
    const QString first = QStringLiteral("本软件不支持43000波特率\r\n");
    QCOMPARE(w->monitorText(), first);

    w->AddMonitorLine(QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB"));
    // AddMonitorLine adds one line end after the text and leaves the one inside it alone.
    // monitorText gives line ends as CR LF, whereas the pane's toPlainText has a bare LF.
    QCOMPARE(w->monitorText(), first + QStringLiteral("发送: \r\n00 03 00 00 00 01 85 DB\r\n"));
    QCOMPARE(w->text(QStringLiteral("txtMonitor")), w->monitorText());
    QCOMPARE(pane->toPlainText(),
             QStringLiteral("本软件不支持43000波特率\n发送: \n00 03 00 00 00 01 85 DB\n"));
    // The caret is after the last character, so the pane shows its end.
    QVERIFY(pane->textCursor().atEnd());

    click(*w, "Command23");
    // Clearing leaves a single blank, not an empty text, and that blank stays in front of what is
    // added next.
    QCOMPARE(w->monitorText(), QStringLiteral(" "));
    QCOMPARE(pane->toPlainText(), QStringLiteral(" "));
    // The next line follows the blank on the first line.
    w->AddMonitorLine(QStringLiteral("检测完成!"));
    QCOMPARE(w->monitorText(), QStringLiteral(" 检测完成!\r\n"));
    QCOMPARE(pane->document()->firstBlock().text(), QStringLiteral(" 检测完成!"));
    QVERIFY(pane->textCursor().atEnd());

    // An empty line is a line too.
    w->AddMonitorLine(QString());
    QCOMPARE(w->monitorText(), QStringLiteral(" 检测完成!\r\n\r\n"));
}

void TestPortPanel::monitorKeepsUserEdits() {
    auto w = makeWindow();
    auto* pane = qobject_cast<QPlainTextEdit*>(w->control(QStringLiteral("txtMonitor")));
    w->AddMonitorLine(QStringLiteral("a"));
    // Typing goes in at the caret, so it is moved to the end first.
    pane->moveCursor(QTextCursor::End);
    QTest::keyClicks(pane, QStringLiteral("note"));
    QCOMPARE(w->monitorText(), QStringLiteral("本软件不支持43000波特率\r\na\r\nnote"));
    // The typed text has no line end, so the new line joins it as "noteb". Adding a line neither
    // drops nor rewrites what the user typed.
    w->AddMonitorLine(QStringLiteral("b"));
    QCOMPARE(w->monitorText(), QStringLiteral("本软件不支持43000波特率\r\na\r\nnoteb\r\n"));
    QCOMPARE(pane->toPlainText(), QStringLiteral("本软件不支持43000波特率\na\nnoteb\n"));
}

void TestPortPanel::buttonsReachTheEngine() {
    // Every module button, hidden ones included, ends in a frame sent or a message shown.
    auto w = makeWindow();
    click(*w, "cmdOpenPort");
    QVERIFY(w->comm()->PortOpen());
    // Values for the set buttons, so that they have something to send: every box and list a set
    // row takes its value from, as the register map names them.
    for (const vt36::SetButton& row : vt36::setButtons()) {
        // A row without a source takes its value from no control, so there is nothing to fill in.
        if (!row.source)
            continue;
        const QString source = QString::fromLatin1(row.source);
        // Lists are set by position and boxes by text. Position 1 and the text "1" are meant to be
        // acceptable to the row that reads them; the check for no messages at the end confirms it.
        switch (row.rule) {
        case vt36::ValueRule::ListPosition:
        case vt36::ValueRule::SensorCode:
        case vt36::ValueRule::ProtocolPosition:
            w->setListIndex(source, 1);
            break;
        default:
            w->setText(source, QStringLiteral("1"));
        }
    }

    // These act on the window itself (open, close, clear the monitor, search), so the rule of one
    // frame or one message does not apply to them. Clicking the close button here would also end
    // the test's connection.
    const QStringList own{QStringLiteral("cmdOpenPort"), QStringLiteral("cmdClosePort"),
                          QStringLiteral("Command23"), QStringLiteral("Command1")};
    int checked = 0;
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        // The trend page's buttons start and stop readings; its own test covers them.
        if (own.contains(b->objectName()) || w->trendPage()->isAncestorOf(b))
            continue;
        // The counts are taken anew for each button, so a frame sent by an earlier one cannot
        // stand in for it. Two frames from one click would fail as well.
        const std::size_t writes = fake().writes.size();
        const qsizetype messages = m_messages.size();
        b->click();
        QVERIFY2(fake().writes.size() == writes + 1 || m_messages.size() == messages + 1,
                 qPrintable(b->objectName()));
        // No reply comes here: free the line for the next button, as closing the port would.
        w->engine()->portClosed();
        ++checked;
    }
    // Guards against a loop that passes because findChildren returned few buttons or the skip rule
    // caught too many.
    QVERIFY(checked > 70);
    // Nothing refused: every button had what it needed.
    QVERIFY2(m_messages.isEmpty(), m_messages.isEmpty() ? "" : qPrintable(m_messages.first().text));
}

void TestPortPanel::ownButtonsSendNothing() {
    auto w = makeWindow();
    click(*w, "cmdOpenPort");
    fake().clearCalls();
    click(*w, "Command23");
    QVERIFY(fake().writes.empty());
    QVERIFY(m_messages.isEmpty());
}

void TestPortPanel::btRuleOnProgramChange() {
    auto w = makeWindow();
    w->setListIndex(QStringLiteral("bt"), 8); // "43000" never stays picked
    QCOMPARE(w->text(QStringLiteral("bt")), QStringLiteral("9600"));
    // The neighbouring entry stays as set, so the rule catches position 8 and not the rates around
    // it.
    w->setListIndex(QStringLiteral("bt"), 9);
    QCOMPARE(w->text(QStringLiteral("bt")), QStringLiteral("56000"));
}

void TestPortPanel::replyIsShownThroughTheWindow() {
    auto w = makeWindow();
    std::uint32_t now = 1000;
    // The port object reads its time from this variable, so the test moves the clock by hand
    // instead of waiting.
    w->comm()->setTickSource([&now] { return now; });
    click(*w, "cmdOpenPort");
    click(*w, "Command8"); // read the temperature
    QCOMPARE(fake().writes.size(), std::size_t(1));
    // Eleven characters are four bytes in hex with three blanks between: address 0, function 3 and
    // the first register, 0.
    QCOMPARE(QString::fromStdString(Module1::GetHEXString(fake().writes[0].bytes)).left(11),
             QStringLiteral("00 03 00 00"));
    QVERIFY(w->monitorText().contains(QStringLiteral("发送: ")));

    // The module answers address 0 under its own address; at 0 the answer is taken once the
    // reply window has shown that no other station answers.
    vt36::Bytes reply{0x01, 0x03, 0x02, 0x00, 0xFD};
    Module1::AppendCRC(reply);
    fake().deliver(1, reply);
    // The order matters: this poll takes the bytes in, and the next one, 101 ticks later with
    // nothing new, sees the pause that ends the frame. The clock has to move between them.
    w->comm()->Poll();
    now += 101;
    w->comm()->Poll(); // the frame ends
    now += 3000;
    w->engine()->checkReplyTimeout(); // the window has run: Timer1 starts its wait
    QVERIFY(w->timer1()->isActive());
    // Called directly instead of waiting for the timer. Only this step shows the value, and it
    // stops Timer1 again.
    w->engine()->onTimer1Tick();
    QCOMPARE(w->text(QStringLiteral("TC")), QStringLiteral("25.3"));
    QVERIFY(w->monitorText().contains(QStringLiteral("接收: ")));
    QVERIFY(!w->timer1()->isActive());
}

void TestPortPanel::closingWhileOpenClosesThePort() {
    auto w = makeWindow();
    w->show();
    click(*w, "cmdOpenPort");
    QVERIFY(fake().isOpen(1));
    // Closing unloads the window: the port object and the detector are gone and both timers stand
    // still, though the frmMain object itself lives on until the reset below.
    QVERIFY(w->close());
    QVERIFY(!fake().isOpen(1));
    QVERIFY(!w->comm());
    QVERIFY(!w->autoDetector());
    QVERIFY(!w->pcCommTimer()->isActive());
    QVERIFY(!w->timer1()->isActive());
    // A window that has unloaded stays inert.
    w.reset();
    QVERIFY(!fake().isOpen(1));
}

void TestPortPanel::searchButtonStartsTheDetector() {
    auto w = makeWindow();
    // Moved off position 0 so that the reset to 0 by the search can be seen.
    w->setListIndex(QStringLiteral("bt"), 6);
    click(*w, "Command1"); // never shown, but bound
    QVERIFY(w->detectHandlers()->isSearching());
    QCOMPARE(w->engine()->RequestCode(), -1);
    QVERIFY(!w->control(QStringLiteral("Command1"))->isEnabled());
    QCOMPARE(w->listIndex(QStringLiteral("bt")), 0);
    QCOMPARE(w->text(QStringLiteral("fhGPRSaddr")), QStringLiteral(" "));
    // The search borrows Timer1; a window closed in the middle of it lets everything go.
    QVERIFY(w->timer1()->isActive());
    QVERIFY(w->close());
    QVERIFY(!w->timer1()->isActive());
    QVERIFY(!w->comm());
    // Both listed ports are checked, since the search may have been on either one when the window
    // closed.
    QVERIFY(!fake().isOpen(1));
    QVERIFY(!fake().isOpen(3));
}

void TestPortPanel::searchEndShowsTheClosedPort() {
    auto w = makeWindow();
    click(*w, "cmdOpenPort");
    QCOMPARE(portState(*w), QStringLiteral("Open"));
    // A search closes the user's port behind the panel; its end has the window show that.
    w->comm()->CloseComm();
    QCOMPARE(portState(*w), QStringLiteral("Open"));
    w->detectHandlers()->onAllOK();
    QCOMPARE(portState(*w), QStringLiteral("Closed"));
    // The panel must be usable again and not merely look closed: the same button opens the port
    // once more.
    click(*w, "cmdOpenPort");
    QVERIFY(fake().isOpen(1));
}

void TestPortPanel::messageTitleDefaultsToAppTitle() {
    auto w = makeWindow();
    // Without a third argument the title is the application's. The line break at the end of the
    // text has to arrive unchanged.
    w->showMessage(QStringLiteral("请先选择\n"), vt36::MessageIcon::None);
    w->showMessage(QStringLiteral("b"), vt36::MessageIcon::Critical, QStringLiteral("T"));
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages[0].text, QStringLiteral("请先选择\n"));
    QCOMPARE(m_messages[0].title, QStringLiteral("VT36调试软件"));
    QCOMPARE(m_messages[0].icon, vt36::MessageIcon::None);
    QCOMPARE(m_messages[1].title, QStringLiteral("T"));
    QCOMPARE(m_messages[1].icon, vt36::MessageIcon::Critical);
}

void TestPortPanel::realPty() {
    // The real serial backend on a pseudo-terminal named COM2, with the real timers.
    m_backend.reset();
    PtyPair pty;
    QVERIFY(pty.ok());
    TempPortDir ports;
    QVERIFY(ports.link(2, pty.slavePath()));

    auto w = makeWindow();
    QCOMPARE(entries(*w, QStringLiteral("ComboPort")), QStringList{QStringLiteral("COM2")});
    w->setListIndex(QStringLiteral("Combt"), 5);
    click(*w, "cmdOpenPort");
    QCOMPARE(portState(*w), QStringLiteral("Open"));

    click(*w, "Command8");
    // A read request is eight bytes: address, function, two for the register, two for the count
    // and two for the CRC.
    const vt36::Bytes request = pty.readMaster(8, 2000);
    QCOMPARE(request.size(), std::size_t(8));
    QCOMPARE(request[1], std::uint8_t(0x03));
    // 0xFF38 is negative in 16-bit two's complement: 65336 - 65536 = -200, in tenths -20.
    vt36::Bytes reply{0x01, 0x03, 0x02, 0xFF, 0x38}; // the module answers 0 under its own address
    Module1::AppendCRC(reply);
    QVERIFY(pty.writeMaster(reply));
    // The wait runs the event loop, which the real timers need to poll the port and to let the
    // reply window for address 0 run out.
    QTRY_COMPARE_WITH_TIMEOUT(w->text(QStringLiteral("TC")), QStringLiteral("-20"), 3000);

    QVERIFY(w->close());
    // The port was let go: it opens again from here.
    PComm::setBackend(nullptr);
    QVERIFY(!w->comm());
    // A result of 0 means that the open succeeded. The port is closed again right after, before
    // the pseudo-terminal and its link go out of scope.
    QCOMPARE(PComm::sio_open(2), 0);
    PComm::sio_close(2);
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPortPanel)
#include "tst_portpanel.moc"
