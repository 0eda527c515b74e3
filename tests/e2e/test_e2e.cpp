// SPDX-License-Identifier: GPL-3.0-or-later
// The real window, offscreen, on a pseudo-terminal against the simulated module: every button
// the engine handles, end to end through cComm, the Qt serial backend and the simulator.
#include "device/engine.h"
#include "device/guards.h"
#include "device/registers.h"
#include "modbus/module1.h"
#include "serial/ccomm.h"
#include "serial/pcomm.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"
#include "tests/support/qtprint.h"
#include "tests/support/sandbox.h"
#include "tests/support/simwindow.h"
#include "ui/frmmain.h"
#include "ui/lamp.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace reg = vt36::reg;

// Upper limit for one reply. The waits run the event loop and end as soon as the reply is logged,
// so a larger value slows down failing tests only.
constexpr int kReplyTimeoutMs = 2000;

// What both fixtures read off the window's monitor pane, and a click that waits for the reply.
int repliesLogged(const frmMain& window) {
    // Counts the log's marker for blocks that passed their check. A block with a bad CRC is logged
    // under a different marker and is not counted, while an exception reply is, since it is a
    // valid frame.
    return int(window.monitorText().count(QStringLiteral("接收: ")));
}

// The log puts a marker on one line and the bytes on the next, with CRLF between them. Empty parts
// are skipped, so after a plain reply this gives the reply's hex bytes, and an empty log gives an
// empty string.
QString lastMonitorLine(const frmMain& window) {
    const QStringList lines = window.monitorText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

// Takes the reply count before the click and waits for it to grow, so replies to earlier clicks do
// not count. The wait runs the event loop, which the window needs for its timers and the serial
// port. A missing button is a failure of its own; a disabled one ignores the click and ends in the
// timeout.
bool clickAndWait(frmMain& window, const char* name, int timeoutMs) {
    const int before = repliesLogged(window);
    auto* b = qobject_cast<QPushButton*>(window.control(QString::fromLatin1(name)));
    if (!b) {
        ADD_FAILURE() << "no button " << name;
        return false;
    }
    b->click();
    return QTest::qWaitFor([&] { return repliesLogged(window) > before; }, timeoutMs);
}

class WindowOnSim : public ::testing::Test {
protected:
    // Starts the rig, then opens the port and addresses station 1. Each step relies on the one
    // before, so they are ASSERTs: when one fails, googletest skips the test body and goes on to
    // TearDown.
    void SetUp() override {
        ASSERT_TRUE(box.ok());
        std::string error;
        ASSERT_TRUE(rig.start(&error)) << error;
        sim = &rig.sim();
        window = &rig.window();
        ASSERT_NE(window->engine(), nullptr);
        // The C locale fixes the decimal point, so "25.5" is read and "25.3" shown the same way
        // whatever the machine's own settings.
        window->engine()->setLocale(QLocale::c());
        ASSERT_TRUE(rig.open(9600, &error)) << error;
        window->setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }

    void TearDown() override { rig.reset(); }

    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(window->control(QString::fromLatin1(name)));
    }

    int replies() const { return repliesLogged(*window); }
    // The leading colons reach the free function; without them the name would find this member
    // itself. clickAndWait below does the same.
    QString lastMonitorLine() const { return ::lastMonitorLine(*window); }

    // Clicks as the user would and waits until the window has taken the reply.
    bool clickAndWait(const char* name) { return ::clickAndWait(*window, name, kReplyTimeoutMs); }

    // A name that is missing or is not a lamp gives 0xFFFFFFFF. That matches neither 255 for on
    // nor 0 for off, so the row fails rather than passing by chance.
    std::uint32_t lampColor(const char* name) const {
        auto* lamp = qobject_cast<vt36::Lamp*>(window->control(QString::fromLatin1(name)));
        return lamp ? lamp->color() : 0xFFFFFFFF;
    }

    // The box is declared first because the rig is built from it. Members are destroyed in reverse
    // order, so the box also outlives the rig. sim and window point to objects the rig hands out
    // and are not owned here.
    WindowSandbox box;
    SimWindow rig{box};
    vt36::sim::Simulator* sim = nullptr;
    frmMain* window = nullptr;
    QStringList& messages = box.messages;
};

enum class Shows { Text, Pick, Lamp };

// One read button and what should appear after its reply. The kind decides which expectation is
// used: text for text boxes, number as the list position or as the lamp's colour. prepare puts the
// simulator into the wanted state before the click.
struct ReadRow {
    const char* button;
    const char* target;
    Shows kind;
    std::function<void(vt36::sim::Simulator&)> prepare;
    const char* text;
    int number;
};

// Returns a step that stores v in register r. The values are captured by copy because the step
// runs after this call has returned. It clears the sensor error first, as all rows share one
// simulator and an earlier row may have set it.
auto stored(std::uint16_t r, std::uint16_t v) {
    return [r, v](vt36::sim::Simulator& s) {
        s.setSensorError(false);
        s.writeRegister(r, v);
    };
}
// Leaves the registers alone, so such a row checks what the simulator already holds, for example
// station address 1 and baud code 5.
const auto kNothing = [](vt36::sim::Simulator& s) { s.setSensorError(false); };

// Clicks each read button once and checks the control it fills. This covers the whole way from the
// stored register to the shown value: 253 becomes 25.3, 0xFF38 is -200 and becomes -20, and sensor
// code 0x1E selects list position 10, so position and code differ.
TEST_F(WindowOnSim, EveryReadButtonFillsItsTarget) {
    const std::vector<ReadRow> rows{
        {"Command20", "fhGPRSaddr", Shows::Text, kNothing, "1", 0},
        {"Command7", "bt", Shows::Pick, kNothing, nullptr, 5},
        {"Command36", "random_ID", Shows::Text, kNothing, "36017", 0},
        {"Command65", "usart_stop", Shows::Pick, kNothing, nullptr, 0},
        {"Command55", "usart_PS", Shows::Pick, stored(reg::kParity, 2), nullptr, 2},
        {"Command8", "TC", Shows::Text, stored(reg::kTemperature, 253), "25.3", 0},
        {"Command11", "Module_T", Shows::Text, [](auto& s) { s.setSensorError(true); }, "错误", 0},
        {"Command10", "tadjust", Shows::Text, stored(reg::kTempCorrection, 0xFF38), "-20", 0},
        {"Command26", "HADJ", Shows::Text, stored(reg::kHumCorrection, 0xFFFB), "-0.5", 0},
        {"Command40", "genxinsudu", Shows::Text, stored(reg::kUpdateTime, 1000), "1000", 0},
        {"Command72", "slth", Shows::Text, stored(reg::kAlarmTempHigh, 500), "50", 0},
        {"Command70", "sltl", Shows::Text, stored(reg::kAlarmTempLow, 0xF800), "-204.8", 0},
        {"Command75", "slrhh", Shows::Text, stored(reg::kAlarmHumHigh, 900), "90", 0},
        {"Command77", "slrhl", Shows::Text, stored(reg::kAlarmHumLow, 1), "0.1", 0},
        {"Command78", "slten", Shows::Lamp, stored(reg::kAlarmTempEnable, 1), nullptr, 255},
        {"Command81", "slrhen", Shows::Lamp, stored(reg::kAlarmHumEnable, 0), nullptr, 0},
        {"Command37", "relayth", Shows::Text, stored(reg::kRelayTempHigh, 32767), "3276.7", 0},
        {"Command29", "relaytl", Shows::Text, stored(reg::kRelayTempLow, 0x8000), "-3276.8", 0},
        {"Command89", "relay_rh_h", Shows::Text, stored(reg::kRelayHumHigh, 702), "70.2", 0},
        {"Command32", "relay_rh_l", Shows::Text, stored(reg::kRelayHumLow, 301), "30.1", 0},
        {"Command33", "T_H_HC", Shows::Text, stored(reg::kRelayTempHystHigh, 5), "0.5", 0},
        {"Command30", "T_L_HC", Shows::Text, stored(reg::kRelayTempHystLow, 0), "0", 0},
        {"Command16", "RH_H_HC", Shows::Text, stored(reg::kRelayHumHystHigh, 15), "1.5", 0},
        {"Command14", "RH_L_HC", Shows::Text, stored(reg::kRelayHumHystLow, 20), "2", 0},
        {"Command93", "Shape_relay_t", Shows::Lamp, stored(reg::kRelayTempEnable, 1), nullptr, 255},
        {"Command96", "Shape_relay_rh", Shows::Lamp, stored(reg::kRelayHumEnable, 1), nullptr, 255},
        {"Command43", "mosi", Shows::Pick, stored(reg::kRelayMode, 2), nullptr, 2},
        {"Command57", "relayontime", Shows::Text, stored(reg::kRelayOnTime, 0xFFFB), "-5", 0},
        {"Command18", "relayofftime", Shows::Text, stored(reg::kRelayOffTime, 30), "30", 0},
        {"Command41", "RESDATA", Shows::Text, kNothing, "1091", 0},
        {"Command24", "protocol", Shows::Pick, stored(reg::kProtocol, 1), nullptr, 1},
        {"Command2", "autosenden", Shows::Lamp, stored(reg::kAutoSend, 1), nullptr, 255},
        {"Command35", "sensor_type", Shows::Pick, stored(reg::kSensorType, 0x1E), nullptr, 10},
    };
    // Guards the size of the list, so that a row dropped by mistake is noticed although the
    // remaining ones still pass.
    ASSERT_EQ(rows.size(), 33u);
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.button);
        const QString target = QString::fromLatin1(row.target);
        row.prepare(*sim);
        // Fatal on purpose: without a reply the target would hold an old or cleared value, and the
        // checks after it would mislead.
        ASSERT_TRUE(clickAndWait(row.button)) << "no reply";
        switch (row.kind) {
        case Shows::Text:
            EXPECT_EQ(window->text(target).toStdString(), row.text);
            break;
        case Shows::Pick:
            EXPECT_EQ(window->listIndex(target), row.number);
            break;
        case Shows::Lamp:
            EXPECT_EQ(lampColor(row.target), static_cast<std::uint32_t>(row.number));
            break;
        }
    }
    // A message box would be collected in the sandbox. None may have come up during plain reads,
    // not even for the sensor error, which is shown in the text box.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// One set button, the input it takes and the register value it should leave. A null source means
// that the button needs no input, as with the on and off buttons, whose value is fixed.
struct SetRow {
    const char* button;
    const char* source;
    const char* text; // text box value, or nullptr
    int pick;         // list position when source is a list
    std::uint16_t reg;
    std::uint16_t expected;
    // Needed because the window goes on talking to station 1 at 9600 baud. If the address stayed
    // at 2, for instance, the next row's request would get no answer.
    std::optional<std::uint16_t> restore; // line registers go back so the line keeps working
};

TEST_F(WindowOnSim, EverySetButtonChangesTheModulesRegister) {
    const std::vector<SetRow> rows{
        {"Command21", "fhGPRSaddr", "2", 0, reg::kStationAddress, 2, 1},
        {"Command6", "bt", nullptr, 6, reg::kBaudRate, 6, 5},
        {"Command64", "usart_stop", nullptr, 2, reg::kStopBits, 2, 0},
        {"Command60", "usart_PS", nullptr, 1, reg::kParity, 1, 0},
        {"Command9", "tadjust", "-10", 0, reg::kTempCorrection, 0xFF9C, {}},
        {"Command27", "HADJ", "2.25", 0, reg::kHumCorrection, 0x0016, {}},
        {"Command42", "genxinsudu", "1000", 0, reg::kUpdateTime, 1000, {}},
        {"Command73", "slth", "25.5", 0, reg::kAlarmTempHigh, 255, {}},
        {"Command71", "sltl", "-20", 0, reg::kAlarmTempLow, 0xFF38, {}},
        {"Command74", "slrhh", "90", 0, reg::kAlarmHumHigh, 900, {}},
        {"Command76", "slrhl", "2.75", 0, reg::kAlarmHumLow, 28, {}},
        {"Command79", nullptr, nullptr, 0, reg::kAlarmTempEnable, 1, {}},
        {"Command80", nullptr, nullptr, 0, reg::kAlarmTempEnable, 0, {}},
        {"Command82", nullptr, nullptr, 0, reg::kAlarmHumEnable, 1, {}},
        {"Command83", nullptr, nullptr, 0, reg::kAlarmHumEnable, 0, {}},
        {"Command39", "relayth", "3276.7", 0, reg::kRelayTempHigh, 32767, {}},
        {"Command28", "relaytl", "-3276.8", 0, reg::kRelayTempLow, 0x8000, {}},
        {"Command90", "relay_rh_h", "71.5", 0, reg::kRelayHumHigh, 715, {}},
        {"Command88", "relay_rh_l", "0.05", 0, reg::kRelayHumLow, 0, {}},
        {"Command13", "T_H_HC", "0.15", 0, reg::kRelayTempHystHigh, 2, {}},
        {"Command31", "T_L_HC", "1.2", 0, reg::kRelayTempHystLow, 12, {}},
        {"Command17", "RH_H_HC", "-0.35", 0, reg::kRelayHumHystHigh, 0xFFFC, {}},
        {"Command15", "RH_L_HC", "12.34", 0, reg::kRelayHumHystLow, 123, {}},
        {"Command92", nullptr, nullptr, 0, reg::kRelayTempEnable, 1, {}},
        {"Command91", nullptr, nullptr, 0, reg::kRelayTempEnable, 0, {}},
        {"Command95", nullptr, nullptr, 0, reg::kRelayHumEnable, 1, {}},
        {"Command94", nullptr, nullptr, 0, reg::kRelayHumEnable, 0, {}},
        {"Command97", nullptr, nullptr, 0, reg::kRelayTestT, 1, {}},
        {"Command86", nullptr, nullptr, 0, reg::kRelayTestT, 0, {}},
        {"Command84", nullptr, nullptr, 0, reg::kRelayTestH, 1, {}},
        {"Command85", nullptr, nullptr, 0, reg::kRelayTestH, 0, {}},
        {"Command12", "mosi", nullptr, 0, reg::kRelayMode, 0, {}},
        {"Command58", "relayontime", "30", 0, reg::kRelayOnTime, 30, {}},
        {"Command59", "relayofftime", "-1", 0, reg::kRelayOffTime, 0xFFFF, {}},
        {"Command3", "protocol", nullptr, 1, reg::kProtocol, 1, {}},
        {"Command19", nullptr, nullptr, 0, reg::kAutoSend, 1, {}},
        {"Command22", nullptr, nullptr, 0, reg::kAutoSend, 0, {}},
        {"Command34", "sensor_type", nullptr, 8, reg::kSensorType, 0x16, {}},
    };
    for (const SetRow& row : rows) {
        SCOPED_TRACE(row.button);
        // Three kinds of row: typed text, a list position, or no input at all. The input is filled
        // in before the click, because the click reads it.
        if (row.source && row.text)
            window->setText(QString::fromLatin1(row.source), QString::fromLatin1(row.text));
        else if (row.source)
            window->setListIndex(QString::fromLatin1(row.source), row.pick);
        ASSERT_TRUE(clickAndWait(row.button)) << "no reply";
        // Reads the simulator directly, not through the window, so a wrong conversion that the
        // window undid on reading back would still show. A register the simulator lacks gives no
        // value and fails the comparison.
        EXPECT_EQ(sim->readRegister(row.reg), row.expected);
        EXPECT_FALSE(lastMonitorLine().startsWith(QStringLiteral("01 86"))) << "refused by the module";
        if (row.restore)
            sim->writeRegister(row.reg, *row.restore);
    }

    // The restart, and the reset inside the 2 seconds after it: the module goes back to 9600 8N1, address 1.
    sim->writeRegister(reg::kParity, 2);
    ASSERT_TRUE(clickAndWait("Command38"));
    // Eleven characters are the first four bytes: station 01, function 06 and register 0x0025, the
    // restart register.
    EXPECT_EQ(lastMonitorLine().left(11), QStringLiteral("01 06 00 25"));
    ASSERT_TRUE(clickAndWait("Command25"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("复位成功")});
    EXPECT_EQ(sim->readRegister(reg::kParity), 0);
    // The 38 rows plus the restart and the reset make 40 buttons. The count fails if one is
    // dropped from the list.
    EXPECT_EQ(rows.size() + 2, 40u);
}

TEST_F(WindowOnSim, ResetAfterTheTwoSecondWindowIsRefusedInWords) {
    // Opens the two seconds in which the module takes a reset. The first reset below falls inside
    // them and is confirmed; the second comes after them and is refused.
    sim->restart();
    // On a port whose echo is not known yet the reset goes out at once; its lone copy is judged
    // when the reply window has shown no second one and a read after it has shown the line.
    ASSERT_TRUE(::clickAndWait(*window, "Command25", 4000));
    EXPECT_EQ(messages, QStringList{QStringLiteral("复位成功")});
    messages.clear();
    // The second click has to come after the two seconds are over, or the module would accept it
    // like the first. The wait runs the event loop, so the window keeps working meanwhile.
    QTest::qWait(2100 - 450);
    // Serves as a witness: a reset that was carried out would bring parity back to 0, so the 2
    // still read at the end shows that the refusal changed nothing.
    sim->writeRegister(reg::kParity, 2);
    ASSERT_TRUE(clickAndWait("Command25"));
    ASSERT_EQ(messages.size(), 1);
    // The user is told both the exception by number and name and the likely reason, that the reset
    // is taken only within two seconds of power-on.
    EXPECT_TRUE(messages[0].contains(QStringLiteral("异常 04: 从站设备故障"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("上电后 2 秒内"))) << messages[0].toStdString();
    EXPECT_EQ(lastMonitorLine(), QStringLiteral("模块拒绝: 异常 04 (从站设备故障)"));
    // Function 06 with its top bit set is 0x86, followed by exception code 04. The raw frame stays
    // in the log ahead of the explanation in words.
    EXPECT_TRUE(window->monitorText().contains(QStringLiteral("接收: \r\n01 86 04")));
    EXPECT_EQ(sim->readRegister(reg::kParity), 2);
}

TEST_F(WindowOnSim, ClockButtonSetsTheModulesClock) {
    // Fixes the time the engine sends, so the request can be compared byte for byte. 2024-05-07
    // was a Tuesday, weekday 2.
    window->engine()->setClock([] { return QDateTime(QDate(2024, 5, 7), QTime(9, 5, 3)); });
    ASSERT_TRUE(clickAndWait("tiamset"));
    EXPECT_EQ(window->text(QStringLiteral("shijian")), QStringLiteral("2024年05月07日09时05分03秒"));
    // Function 0x10 writes 7 registers from 0x003C, hence 0x0E for 14 data bytes. Each field takes
    // one word in BCD: year, month, day, hour, minute, weekday, second. The last two bytes are the
    // CRC.
    EXPECT_TRUE(window->monitorText().contains(QStringLiteral(
        "发送: \r\n01 10 00 3C 00 07 0E 00 24 00 05 00 07 00 09 00 05 00 02 00 03 3B EA\r\n")));
    // The reply to a multiple write repeats only the station, function, first register and count,
    // not the data. AppendCRC adds the check bytes in place.
    vt36::Bytes echo{0x01, 0x10, 0x00, 0x3C, 0x00, 0x07};
    Module1::AppendCRC(echo);
    EXPECT_EQ(lastMonitorLine().toStdString(), Module1::GetHEXString(echo));
    // Holds the six fields before the second. The second is tested by itself because the simulated
    // clock keeps running, and one tick may pass before it is read.
    const std::uint16_t expected[] = {0x24, 0x05, 0x07, 0x09, 0x05, 2};
    for (std::uint16_t i = 0; i < 6; ++i)
        EXPECT_EQ(sim->readRegister(std::uint16_t(reg::kClockFirst + i)), expected[i]) << i;
    const auto second = sim->readRegister(reg::kClockFirst + 6);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(*second == 0x03 || *second == 0x04) << *second; // it has run on since
}

TEST_F(WindowOnSim, ReplyInTwoPiecesIsTakenWhole) {
    // The pause is longer than the port's frame gap: two frame ends, one reply.
    sim->writeRegister(reg::kTempCorrection, 253);
    // Breaks up the seven-byte reply and puts 180 ms between the pieces. The window has to keep
    // the first piece and join the second to it, rather than judge either one alone.
    sim->setSplit(3, 180ms);
    ASSERT_TRUE(clickAndWait("Command10"));
    EXPECT_EQ(window->text(QStringLiteral("tadjust")), QStringLiteral("25.3"));
    QTest::qWait(500); // the second frame end finds nothing more
    // Still one after the pause, so the joined reply was logged once and not again for the second
    // frame end.
    EXPECT_EQ(replies(), 1);
}

TEST_F(WindowOnSim, BadCrcAndSilenceLeaveTheTargetCleared) {
    // Puts an old value in the box, so that the cleared box at the end proves the click removed
    // it. Otherwise a failed read could leave an old number looking like a new one.
    window->setText(QStringLiteral("tadjust"), QStringLiteral("9"));
    sim->setBadCrc(true);
    button("Command10")->click();
    // The block is shown as failing its check; the read is given up when its time has run out.
    QTRY_VERIFY_WITH_TIMEOUT(window->monitorText().contains(QStringLiteral("接收(校验错误): ")), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(window->monitorText().contains(QStringLiteral("无应答: ")), 3000);
    EXPECT_EQ(window->text(QStringLiteral("tadjust")), QString());
    // The damaged block was logged under the marker for failed checks, so it does not count as a
    // reply.
    EXPECT_EQ(replies(), 0);

    sim->setBadCrc(false);
    sim->setSilent(true);
    window->setText(QStringLiteral("fhGPRSaddr"), QStringLiteral("9"));
    button("Command20")->click();
    // Two by now: one from the read with the bad CRC and one from this silent one. Waiting for
    // exactly two keeps the first from being taken for the second.
    QTRY_VERIFY_WITH_TIMEOUT(window->monitorText().count(QStringLiteral("无应答: ")) == 2, 3000);
    // The last line names the request that went unanswered: station 1, function 03, one register
    // from 0x001E, and the CRC.
    EXPECT_EQ(lastMonitorLine(), QStringLiteral("01 03 00 1E 00 01 E4 0C"));
    // This box is cleared to a single space, unlike tadjust above, which is cleared to nothing.
    // The exception test below expects the same space.
    EXPECT_EQ(window->text(QStringLiteral("fhGPRSaddr")), QStringLiteral(" "));
    EXPECT_EQ(replies(), 0);
    EXPECT_EQ(window->engine()->RequestCode(), 9);
}

TEST_F(WindowOnSim, ExceptionReplyIsLoggedButShowsNoValue) {
    // The module answers with an exception instead of data. The frame is valid, so clickAndWait
    // sees a reply, but there is no value in it and the box keeps its cleared state.
    sim->setException(0x02);
    ASSERT_TRUE(clickAndWait("Command20"));
    EXPECT_EQ(window->text(QStringLiteral("fhGPRSaddr")), QStringLiteral(" "));
    EXPECT_EQ(lastMonitorLine(), QStringLiteral("模块拒绝: 异常 02 (非法数据地址)"));
    // 0x83 is function 03 with the top bit set, and 02 is the code for an illegal data address.
    EXPECT_TRUE(window->monitorText().contains(QStringLiteral("接收: \r\n01 83 02 C0 F1\r\n")));
}

// The window against a raw peer that answers by hand, as the faults were first seen.
class WindowOnRawPeer : public ::testing::Test {
protected:
    // Links port 3 to the pseudo-terminal before the window opens it. No simulator is behind it:
    // the test itself reads the requests and writes the answers, so it decides what arrives and
    // when.
    void SetUp() override {
        ASSERT_TRUE(box.ok());
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(box.ports().link(3, pty.slavePath()));
        window = std::make_unique<frmMain>();
        window->engine()->setLocale(QLocale::c());
        auto* combt = qobject_cast<QComboBox*>(window->control(QStringLiteral("Combt")));
        combt->setCurrentIndex(combt->findText(QStringLiteral("9600")));
        button("cmdOpenPort")->click();
        ASSERT_TRUE(window->comm()->PortOpen());
        window->setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }

    // Destroys the window while the pseudo-terminal and the sandbox it uses still exist.
    void TearDown() override { window.reset(); }

    QPushButton* button(const char* name) const {
        return qobject_cast<QPushButton*>(window->control(QString::fromLatin1(name)));
    }
    bool enabled(const char* name) const { return window->control(QString::fromLatin1(name))->isEnabled(); }
    // The next request the window writes, read while the window's event loop runs (its requests go
    // out from its timers).
    vt36::Bytes request() {
        // Collects pieces over several polls until eight bytes are there, the length of a request
        // that reads or writes one register. After three seconds it returns what it has, and the
        // caller's comparison then fails.
        vt36::Bytes got;
        QTest::qWaitFor(
            [&] {
                const vt36::Bytes more = pty.drainMaster();
                got.insert(got.end(), more.begin(), more.end());
                return got.size() >= 8;
            },
            3000);
        return got;
    }
    // Before the first one-register write on a port the window reads register 0 once, to learn
    // whether the line echoes; here a module with no echo answers it.
    void answerEchoCheck() {
        EXPECT_EQ(Module1::GetHEXString(request()), "01 03 00 00 00 01 84 0A");
        // A normal answer to the read of register 0: two data bytes, 0x00FD. It is written once
        // and without a copy of the request before it, which is how a line with no echo looks.
        ASSERT_TRUE(pty.writeMaster({0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}));
        // The write goes out from the window's event loop once the answer is in.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window->monitorText().count(QStringLiteral("发送: ")) == 1; }, 3000))
            << window->monitorText().toStdString();
    }

    // The window is declared last so that it is destroyed first, before the terminal and the
    // sandbox. messages refers into the box and must come after it.
    WindowSandbox box;
    QStringList& messages = box.messages;
    PtyPair pty;
    std::unique_ptr<frmMain> window;
};

// Clicks two reads in a row and answers the first after a pause. Nothing in the reply says which
// register it belongs to, so a second request sent early could put the temperature in the wrong
// box.
TEST_F(WindowOnRawPeer, ASecondReadBeforeTheReplyWaitsAndEachValueLandsInItsBox) {
    button("Command8")->click();
    button("Command10")->click();
    EXPECT_EQ(Module1::GetHEXString(request()), "01 03 00 00 00 01 84 0A");
    // Listens for 300 ms with the first request still open; a second request in that time fails
    // the test.
    EXPECT_TRUE(pty.readMaster(8, 300).empty()) << "the second read went out before the first was answered";
    ASSERT_TRUE(pty.writeMaster({0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->text(QStringLiteral("TC")) == QStringLiteral("25.3"); }, 2000));
    // The second box is still empty after the first answer, and only then is the second request
    // expected on the line, for register 0x0097.
    EXPECT_EQ(window->text(QStringLiteral("tadjust")), QString());
    EXPECT_EQ(Module1::GetHEXString(request()), "01 03 00 97 00 01 35 E6");
}

TEST_F(WindowOnRawPeer, AVanishedDeviceClosesThePortAndOpenReopensIt) {
    // A complete read first shows that the line works, so the closing below is due to the vanished
    // device and not to a faulty setup.
    button("Command8")->click();
    ASSERT_EQ(request().size(), 8u);
    ASSERT_TRUE(pty.writeMaster({0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->text(QStringLiteral("TC")) == QStringLiteral("25.3"); }, 2000));

    pty.closeMaster(); // the adapter is pulled
    // Nobody clicks the close button here; the window must notice the loss itself and close the
    // port.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->comm()->PortOpen(); }, 2000));
    // Gives a repeated notice time to appear, so that the count of one below means something.
    QTest::qWait(200);
    EXPECT_EQ(window->monitorText().count(QStringLiteral("串口已断开")), 1);
    EXPECT_TRUE(enabled("cmdOpenPort"));
    EXPECT_TRUE(enabled("ComboPort"));
    EXPECT_FALSE(enabled("cmdClosePort"));
    for (const char* list : {"Combt", "StopBit", "Parity"})
        EXPECT_TRUE(enabled(list)) << list;

    // Counts the requests logged so far. The click on the closed port must leave the count
    // unchanged and bring up the message instead.
    const int sentBefore = int(window->monitorText().count(QStringLiteral("发送: ")));
    button("Command8")->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("串口未打开!")});
    EXPECT_EQ(window->monitorText().count(QStringLiteral("发送: ")), sentBefore) << "nothing went out";

    // The device is back under the same name.
    PtyPair again;
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(box.ports().link(3, again.slavePath()));
    button("cmdOpenPort")->click();
    ASSERT_TRUE(window->comm()->PortOpen());
    button("Command8")->click();
    EXPECT_EQ(Module1::GetHEXString(again.readMaster(8, 2000)), "01 03 00 00 00 01 84 0A");
}

TEST_F(WindowOnRawPeer, FramesThatAnswerNothingAreLoggedNotShown) {
    // Each after a read of the temperature from station 1: a CRC-only frame, no data, a byte count
    // of one, and another station's answer. Before, each showed a value in TC.
    const std::vector<vt36::Bytes> frames{{0x01, 0x03, 0x02, 0xA1, 0x31},
                                          {0x01, 0x03, 0x00, 0x20, 0xF0},
                                          {0x01, 0x03, 0x01, 0x00, 0xFD, 0x89, 0xC5},
                                          {0x07, 0x03, 0x02, 0x01, 0x2C, 0x30, 0x09}};
    for (const vt36::Bytes& frame : frames) {
        button("Command8")->click();
        ASSERT_EQ(request().size(), 8u);
        ASSERT_TRUE(pty.writeMaster(frame));
        // Its first five bytes: a frame whose header's byte count does not fit it is logged in
        // pieces, as failing its check.
        const QString line = QString::fromStdString(Module1::GetHEXString(frame)).left(14);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->monitorText().contains(line); }, 2000))
            << line.toStdString();
        EXPECT_EQ(window->text(QStringLiteral("TC")), QString()) << line.toStdString();
        // Given up in its time; the next read goes out once the line has been drained.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !window->engine()->isWaitingForReply() && !window->engine()->isDraining(); }, 4000));
    }
    // One for each frame: none of them ended its read, so all of the reads ran out of time.
    EXPECT_EQ(window->monitorText().count(QStringLiteral("无应答: ")), int(frames.size()));
}

TEST_F(WindowOnRawPeer, ARepeatedResetEchoGivesOneConfirmation) {
    button("Command25")->click();
    // The reset goes out at once, before anything has shown whether the line echoes.
    const vt36::Bytes echo = request();
    ASSERT_EQ(echo.size(), 8u);
    EXPECT_EQ(echo[1], 0x06);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pty.writeMaster(echo));
        // The pause sets the copies apart, so they arrive as separate frames and not as one block
        // of 24 bytes.
        QTest::qWait(450);
    }
    // One confirmation: on a line whose echo is not known the first copy may be the echo and the
    // second answers; the last answers nothing pending and is logged as not taken.
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages == QStringList{QStringLiteral("复位成功")}; }, 3000))
        << window->monitorText().toStdString();
    EXPECT_EQ(window->monitorText().count(QStringLiteral("接收: ")), 1);
    EXPECT_EQ(window->monitorText().count(QStringLiteral("未采用: ")), 1);
}

TEST_F(WindowOnRawPeer, AStationAddressAModuleCannotHaveIsRefused) {
    // Takes the values next to both ends of 1..247 and the largest 16-bit number, which would fit
    // the register but is no station address.
    for (const char* text : {"0", "248", "65535"}) {
        window->setText(QStringLiteral("fhGPRSaddr"), QString::fromLatin1(text));
        button("Command21")->click();
    }
    EXPECT_EQ(messages, QStringList(3, QStringLiteral("站地址设置: 请输入1到247之间的数值")));
    // The refusal happens before anything is sent: 300 ms pass without a byte on the line, not
    // even the echo check.
    EXPECT_TRUE(pty.readMaster(8, 300).empty());
}

TEST_F(WindowOnRawPeer, FullWidthDigitsAreReadAsTheirNumbers) {
    window->setText(QStringLiteral("slth"), QStringLiteral("\uFF12\uFF15\uFF0E\uFF15")); // "２５．５"
    button("Command73")->click();
    // Checked before the line is answered, as a refused input would bring up its message during
    // the click.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // This is the first one-register write on the port, so the echo check has to be answered
    // before the write appears. 25.5 then goes out as 255 tenths, 0x00FF, to register 0x009B.
    answerEchoCheck();
    EXPECT_EQ(Module1::GetHEXString(request()), "01 06 00 9B 00 FF B8 65");
}

// The same window against pymodbus's RTU server, joined by a socat pty pair: frames that an
// independent implementation accepts, and its replies decoded.
class WindowOnPymodbus : public ::testing::Test {
protected:
    // Builds the chain from the far end: the terminal pair, the server on one end, then the window
    // on the other. Each part is waited for, because the next one opens what it provides.
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/socat")) || !hasPymodbus())
            // Both are on the install list: a machine without them is set up wrongly, not exempt.
            GTEST_FAIL() << "socat or pymodbus's serial server for /usr/bin/python3 is missing "
                            "(scripts/install-deps.sh installs them)";
        ASSERT_TRUE(box.ok());

        const QString serverSide = box.filePath(QStringLiteral("server"));
        const QString toolSide = box.filePath(QStringLiteral("tool"));
        socat.start(QStringLiteral("/usr/bin/socat"), {QStringLiteral("pty,raw,echo=0,link=") + serverSide,
                                                       QStringLiteral("pty,raw,echo=0,link=") + toolSide});
        // socat creates the two links shortly after it starts. Both must exist before the server
        // is given its path and port 3 is linked to the other.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(serverSide) && QFileInfo::exists(toolSide); }, 5000));
        // Passes the server's error output on to the test's own, so that a Python error shows up
        // beside the failure. Standard output stays with the test, which reads the ready line from
        // it.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The arguments set registers in advance: 253 tenths of temperature, sensor code 0x1E, a
        // relay-on time of 0xFFFB, which is -5, and baud code 11. The test reads these four back
        // through the window.
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VT36_PYMODBUS_SERVER), serverSide, QStringLiteral("0x0000=253"),
                      QStringLiteral("0x0007=0x1E"), QStringLiteral("0x0031=0xFFFB"),
                      QStringLiteral("0x001F=11")});
        // Ends on the first line or when the server has stopped, so a crash is noticed without
        // waiting the full ten seconds. A stopped server without output gives an empty line, and
        // the next check fails.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 10000));
        ASSERT_EQ(server.readLine().trimmed(), QByteArray("serving"));
        QTest::qWait(300); // the serial port is opened just after the store is built
        ASSERT_TRUE(box.ports().link(3, toolSide));

        window = std::make_unique<frmMain>();
        window->engine()->setLocale(QLocale::c());
        auto* comboPort = qobject_cast<QComboBox*>(window->control(QStringLiteral("ComboPort")));
        comboPort->setCurrentIndex(comboPort->findText(QStringLiteral("COM3")));
        auto* combt = qobject_cast<QComboBox*>(window->control(QStringLiteral("Combt")));
        combt->setCurrentIndex(combt->findText(QStringLiteral("9600")));
        qobject_cast<QPushButton*>(window->control(QStringLiteral("cmdOpenPort")))->click();
        ASSERT_TRUE(window->comm()->PortOpen());
        window->setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    }

    // Runs even when SetUp has failed, so it copes with a window that was not made and processes
    // that were not started. The window goes first to close its port while the other end still
    // exists; then the server and socat are stopped in that order.
    void TearDown() override {
        window.reset();
        for (QProcess* p : {&server, &socat}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                // Waits for the process to be gone, since destroying a QProcess that still runs
                // makes Qt kill it with a warning.
                p->waitForFinished(3000);
            }
        }
    }

    // Tries the import in the same interpreter that will run the server. It is false when Python
    // cannot be started, takes over ten seconds, crashes or ends with an error code.
    static bool hasPymodbus() {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QStringLiteral("import pymodbus.server")});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 0;
    }

    QString lastMonitorLine() const { return ::lastMonitorLine(*window); }
    bool clickAndWait(const char* name) { return ::clickAndWait(*window, name, 3000); }

    // The processes stand before the window, so the window is destroyed ahead of them if it still
    // exists.
    WindowSandbox box;
    QProcess socat;
    QProcess server;
    std::unique_ptr<frmMain> window;
    QStringList& messages = box.messages;
};

// Repeats the main kinds of exchange against another Modbus implementation. The simulator belongs
// to this project, so an error shared by it and the window would go unseen in the tests above; a
// foreign server would refuse or misread such a frame.
TEST_F(WindowOnPymodbus, ReadsWritesAndTheClockAgreeWithAnIndependentServer) {
    ASSERT_TRUE(clickAndWait("Command8"));
    EXPECT_EQ(window->text(QStringLiteral("TC")), QStringLiteral("25.3"));
    ASSERT_TRUE(clickAndWait("Command35"));
    EXPECT_EQ(window->listIndex(QStringLiteral("sensor_type")), 10);
    ASSERT_TRUE(clickAndWait("Command57"));
    EXPECT_EQ(window->text(QStringLiteral("relayontime")), QStringLiteral("-5"));
    ASSERT_TRUE(clickAndWait("Command7"));
    EXPECT_EQ(window->listIndex(QStringLiteral("bt")), 11);

    // A write, echoed by the server, then read back through the other button of the row.
    window->setText(QStringLiteral("slth"), QStringLiteral("-25.5"));
    ASSERT_TRUE(clickAndWait("Command73"));
    // -25.5 is -255 tenths, and 0x10000 - 0xFF gives 0xFF01. The server's answer must repeat this
    // write with its CRC.
    vt36::Bytes written{0x01, 0x06, 0x00, 0x9B, 0xFF, 0x01}; // -255 tenths
    Module1::AppendCRC(written);
    EXPECT_EQ(lastMonitorLine().toStdString(), Module1::GetHEXString(written));
    // The click clears or overwrites the box and fetches the value from the server, so equal text
    // means that it was stored and decoded as the same negative number.
    ASSERT_TRUE(clickAndWait("Command72"));
    EXPECT_EQ(window->text(QStringLiteral("slth")), QStringLiteral("-25.5"));

    // The clock's function 16 is taken as a normal write of seven registers.
    window->engine()->setClock([] { return QDateTime(QDate(2024, 5, 7), QTime(9, 5, 3)); });
    ASSERT_TRUE(clickAndWait("tiamset"));
    vt36::Bytes echo{0x01, 0x10, 0x00, 0x3C, 0x00, 0x07};
    Module1::AppendCRC(echo);
    EXPECT_EQ(lastMonitorLine().toStdString(), Module1::GetHEXString(echo));
    // No message box came up, so the window took all of the server's answers without complaint.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

} // namespace
