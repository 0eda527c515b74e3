// SPDX-License-Identifier: GPL-3.0-or-later
// Every read and every set button: what goes out on the line and what the reply shows. The rows
// are written out from the module's register list, not taken from the engine's own tables.
#include "enginefixture.h"

#include "device/guards.h"

#include <QString>

#include <optional>
#include <string>

namespace {

// Drives the engine through each button's full exchange on the scripted port: prepare the
// controls, click, check the frame that went out, deliver the module's answer, check the window
// face. Two tables supply the cases, one for reads and one for writes, and each feeds one
// parameterised test. Reads are judged by what the reply puts into a control, as text, a list
// position or a lamp colour; writes by the frame built from a control or a fixed value, and by the
// reply leaving the controls alone. The fixture's station address 1 is why the frames here begin
// with 01.
enum class Shows { Text, Pick, Lamp };

// One read from click to display. For Command8 the request is 01 03 00 00 00 01; the reply carries
// 00 FD, which is 253 in tenths, so TC must show 25.3.
struct ReadRow {
    const char* button;
    const char* reg; // high and low byte
    // Request code the engine must hold after the click. A Modbus read reply names no register, so
    // the answer's bytes alone can't tell which reading they belong to.
    int code;
    const char* target;
    Shows kind;
    const char* data; // value bytes of the reply
    // Stays null for Pick and Lamp rows, so it may be compared only in the Text case.
    const char* text; // Shows::Text
    // A position need not equal the register value: sensor_type's 00 1E is 30 but selects entry
    // 10. Lamp colours here are the value times 255, so 2 gives 510. Text rows leave it at 0.
    int number;       // Shows::Pick: position; Shows::Lamp: colour
};

// Names each case after its button. GoogleTest accepts only letters, digits and underscores here
// and needs distinct names within a suite, so a button may appear once per table.
std::string rowName(const char* button) {
    return button;
}

// The data bytes probe sign and scale. FF FB is -5: HADJ shows it in tenths as -0.5, relayontime
// as plain -5. random_ID is unsigned, so FF FF reads 65535. F8 00 is -2048, shown as an error text
// for Module_T but as -204.8 for sltl.
const ReadRow kReads[] = {
    {"Command20", "00 1E", 9, "fhGPRSaddr", Shows::Text, "01 2C", "300", 0},
    {"Command7", "00 1F", 10, "bt", Shows::Pick, "00 0B", nullptr, 11},
    {"Command36", "00 21", 8, "random_ID", Shows::Text, "FF FF", "65535", 0},
    {"Command65", "00 22", 50, "usart_stop", Shows::Pick, "00 01", nullptr, 1},
    {"Command55", "00 23", 51, "usart_PS", Shows::Pick, "00 02", nullptr, 2},
    {"Command8", "00 00", 2, "TC", Shows::Text, "00 FD", "25.3", 0},
    {"Command10", "00 97", 31, "tadjust", Shows::Text, "FF 38", "-20", 0},
    {"Command11", "00 01", 3, "Module_T", Shows::Text, "F8 00", "错误", 0},
    {"Command26", "00 98", 7, "HADJ", Shows::Text, "FF FB", "-0.5", 0},
    {"Command40", "00 5A", 11, "genxinsudu", Shows::Text, "00 0A", "10", 0},
    {"Command72", "00 9B", 20, "slth", Shows::Text, "01 F4", "50", 0},
    {"Command70", "00 9C", 21, "sltl", Shows::Text, "F8 00", "-204.8", 0}, // no error text for a limit
    {"Command75", "00 9D", 22, "slrhh", Shows::Text, "03 84", "90", 0},
    {"Command77", "00 9E", 23, "slrhl", Shows::Text, "00 01", "0.1", 0},
    {"Command78", "00 9F", 24, "slten", Shows::Lamp, "00 01", nullptr, 255},
    {"Command81", "00 A0", 25, "slrhen", Shows::Lamp, "00 00", nullptr, 0},
    {"Command37", "00 35", 40, "relayth", Shows::Text, "7F FF", "3276.7", 0},
    {"Command29", "00 36", 41, "relaytl", Shows::Text, "80 00", "-3276.8", 0},
    {"Command89", "00 A5", 42, "relay_rh_h", Shows::Text, "02 BC", "70", 0},
    {"Command32", "00 A6", 43, "relay_rh_l", Shows::Text, "01 2D", "30.1", 0},
    {"Command33", "00 A7", 44, "T_H_HC", Shows::Text, "00 05", "0.5", 0},
    {"Command30", "00 A8", 45, "T_L_HC", Shows::Text, "00 00", "0", 0},
    {"Command16", "00 A9", 46, "RH_H_HC", Shows::Text, "00 0F", "1.5", 0},
    {"Command14", "00 AA", 47, "RH_L_HC", Shows::Text, "00 14", "2", 0},
    {"Command93", "00 A3", 26, "Shape_relay_t", Shows::Lamp, "00 01", nullptr, 255},
    {"Command96", "00 A4", 27, "Shape_relay_rh", Shows::Lamp, "00 02", nullptr, 510},
    {"Command43", "00 33", 12, "mosi", Shows::Pick, "00 02", nullptr, 2},
    {"Command57", "00 31", 48, "relayontime", Shows::Text, "FF FB", "-5", 0},
    {"Command18", "00 32", 49, "relayofftime", Shows::Text, "7F FF", "32767", 0},
    {"Command41", "00 50", 19, "RESDATA", Shows::Text, "27 10", "10000", 0},
    {"Command24", "00 0C", 6, "protocol", Shows::Pick, "00 01", nullptr, 1},
    {"Command2", "00 0E", 5, "autosenden", Shows::Lamp, "00 01", nullptr, 255},
    {"Command35", "00 07", 36, "sensor_type", Shows::Pick, "00 1E", nullptr, 10},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the row type's namespace;
// without it a failing case would print as raw bytes.
void PrintTo(const ReadRow& r, std::ostream* os) {
    *os << r.button << " -> " << r.target;
}

class ReadButtons : public EngineTest, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(ReadButtons, SendsReadClearsTargetAndShowsReply) {
    const ReadRow& row = GetParam();
    const QString target = QString::fromLatin1(row.target);
    // Something stale in the target, which the read must clear.
    if (row.kind == Shows::Text)
        view.texts[target] = QStringLiteral("stale");
    // Position 0 is a real selection, so the -1 expected after the click proves that the read
    // cleared it.
    if (row.kind == Shows::Pick)
        view.picks[target] = 0;
    // A colour no row expects, so both keeping it at the click and replacing it at the reply can
    // be seen.
    if (row.kind == Shows::Lamp)
        view.lamps[target] = 0x123456;

    ASSERT_TRUE(click(row.button));
    EXPECT_EQ(engine.RequestCode(), row.code);
    // The closing 00 01 asks for one register, which is why the reply below announces two data
    // bytes.
    const std::string request = std::string("01 03 ") + row.reg + " 00 01";
    ASSERT_EQ(sent(), std::vector<std::string>{hexText(withCrc(request))});
    ASSERT_EQ(view.monitor.size(), 1);
    EXPECT_EQ(view.monitor[0].toStdString(), "发送: \r\n" + hexText(withCrc(request)));

    switch (row.kind) {
    case Shows::Text: {
        // These three boxes are cleared to a single space, the other text boxes to an empty
        // string.
        const bool blank = target == "fhGPRSaddr" || target == "random_ID" || target == "genxinsudu";
        EXPECT_EQ(view.texts[target], blank ? QStringLiteral(" ") : QString());
        break;
    }
    case Shows::Pick:
        EXPECT_EQ(view.picks[target], -1);
        break;
    case Shows::Lamp:
        EXPECT_EQ(view.lamps[target], 0x123456u) << "a read keeps the lamp's colour";
        break;
    }

    const vt36::Bytes answer = withCrc(std::string("01 03 02 ") + row.data);
    // Also runs virtual time on, so the engine has handled the frame before the controls are
    // checked.
    reply(answer);
    switch (row.kind) {
    case Shows::Text:
        EXPECT_EQ(view.texts[target].toStdString(), row.text);
        break;
    case Shows::Pick:
        EXPECT_EQ(view.picks[target], row.number);
        break;
    case Shows::Lamp:
        EXPECT_EQ(view.lamps[target], static_cast<std::uint32_t>(row.number));
        break;
    }
    // Stops the case here if the reply wasn't logged, since the next line indexes the second
    // entry.
    ASSERT_EQ(view.monitor.size(), 2);
    EXPECT_EQ(view.monitor[1].toStdString(), "接收: \r\n" + hexText(answer));
    EXPECT_TRUE(view.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(All, ReadButtons, ::testing::ValuesIn(kReads),
                         [](const auto& row) { return rowName(row.param.button); });

// One write. Three shapes are told apart by the pointers: source and text fill a text box, source
// alone selects pick in a list, and neither means the button sends a fixed value. A null text, not
// the pick, marks a list, because 0 is a valid position.
struct SetRow {
    const char* button;
    const char* source; // text box or list, or nullptr
    const char* text;   // for a text box
    int pick;           // for a list
    const char* request;
    // Request code after the click: 4 for the reset, whose reply brings a message, and 0 for the
    // other writes.
    int code;
};

// Guard values come from the engine's header as high byte, then low byte, so these rows follow a
// change there.
const std::string kRestart = Module1::HexField(vt36::kRestartGuardValue >> 8) + " " +
                             Module1::HexField(vt36::kRestartGuardValue & 0xFF);
const std::string kReset =
    Module1::HexField(vt36::kResetGuardValue >> 8) + " " + Module1::HexField(vt36::kResetGuardValue & 0xFF);
// The table keeps pointers into these two strings. They must be defined above it, because
// initialisation runs in order within a file, and must live as long as the rows are used.
const std::string kRestartRequest = "01 06 00 25 " + kRestart;
const std::string kResetRequest = "01 06 01 09 " + kReset;

// Tenths are rounded with ties to even: 2.25 becomes 22.5 and goes out as 22 (00 16), 2.75 becomes
// 27.5 and goes out as 28 (00 1C). Negative values travel in two's complement, so -10 is -100, FF
// 9C. Spaces around a number are ignored, and sensor_type sends a value of its own for a position:
// 8 gives 00 16.
const SetRow kSets[] = {
    {"Command21", "fhGPRSaddr", "247", 0, "01 06 00 1E 00 F7", 0}, // the highest station address
    {"Command6", "bt", nullptr, 3, "01 06 00 1F 00 03", 0},
    {"Command64", "usart_stop", nullptr, 2, "01 06 00 22 00 02", 0},
    {"Command60", "usart_PS", nullptr, 1, "01 06 00 23 00 01", 0},
    {"Command9", "tadjust", "-10", 0, "01 06 00 97 FF 9C", 0},
    {"Command27", "HADJ", "2.25", 0, "01 06 00 98 00 16", 0},
    {"Command42", "genxinsudu", "1000", 0, "01 06 00 5A 03 E8", 0},
    {"Command73", "slth", "25.5", 0, "01 06 00 9B 00 FF", 0},
    {"Command71", "sltl", "-20", 0, "01 06 00 9C FF 38", 0},
    {"Command74", "slrhh", "90", 0, "01 06 00 9D 03 84", 0},
    {"Command76", "slrhl", "2.75", 0, "01 06 00 9E 00 1C", 0},
    {"Command79", nullptr, nullptr, 0, "01 06 00 9F 00 01", 0},
    {"Command80", nullptr, nullptr, 0, "01 06 00 9F 00 00", 0},
    {"Command82", nullptr, nullptr, 0, "01 06 00 A0 00 01", 0},
    {"Command83", nullptr, nullptr, 0, "01 06 00 A0 00 00", 0},
    {"Command39", "relayth", "3276.7", 0, "01 06 00 35 7F FF", 0},
    {"Command28", "relaytl", "-3276.8", 0, "01 06 00 36 80 00", 0},
    {"Command90", "relay_rh_h", "70", 0, "01 06 00 A5 02 BC", 0},
    {"Command88", "relay_rh_l", "0.05", 0, "01 06 00 A6 00 00", 0}, // 0.5 goes to the even 0
    {"Command13", "T_H_HC", "0.15", 0, "01 06 00 A7 00 02", 0},     // 1.5 goes to the even 2
    {"Command31", "T_L_HC", "1", 0, "01 06 00 A8 00 0A", 0},
    {"Command17", "RH_H_HC", "-0.35", 0, "01 06 00 A9 FF FC", 0}, // -3.5 goes to -4
    {"Command15", "RH_L_HC", " 12.34 ", 0, "01 06 00 AA 00 7B", 0},
    {"Command92", nullptr, nullptr, 0, "01 06 00 A3 00 01", 0},
    {"Command91", nullptr, nullptr, 0, "01 06 00 A3 00 00", 0},
    {"Command95", nullptr, nullptr, 0, "01 06 00 A4 00 01", 0},
    {"Command94", nullptr, nullptr, 0, "01 06 00 A4 00 00", 0},
    {"Command97", nullptr, nullptr, 0, "01 06 00 BE 00 01", 0},
    {"Command86", nullptr, nullptr, 0, "01 06 00 BE 00 00", 0},
    {"Command84", nullptr, nullptr, 0, "01 06 00 BF 00 01", 0},
    {"Command85", nullptr, nullptr, 0, "01 06 00 BF 00 00", 0},
    {"Command12", "mosi", nullptr, 0, "01 06 00 33 00 00", 0},
    {"Command58", "relayontime", "30", 0, "01 06 00 31 00 1E", 0},
    {"Command59", "relayofftime", "-1", 0, "01 06 00 32 FF FF", 0},
    {"Command38", nullptr, nullptr, 0, kRestartRequest.c_str(), 0},
    {"Command25", nullptr, nullptr, 0, kResetRequest.c_str(), 4},
    {"Command3", "protocol", nullptr, 1, "01 06 00 0C 00 01", 0},
    {"Command19", nullptr, nullptr, 0, "01 06 00 0E 00 01", 0},
    {"Command22", nullptr, nullptr, 0, "01 06 00 0E 00 00", 0},
    {"Command34", "sensor_type", nullptr, 8, "01 06 00 07 00 16", 0}, // "B"
};

// Prints the request, since the case name already carries the button.
void PrintTo(const SetRow& r, std::ostream* os) {
    *os << r.request;
}

class SetButtons : public EngineTest, public ::testing::WithParamInterface<SetRow> {};

TEST_P(SetButtons, SendsWriteAndOnlyLogsTheEcho) {
    const SetRow& row = GetParam();
    if (row.source && row.text)
        view.texts[QString::fromLatin1(row.source)] = QString::fromLatin1(row.text);
    else if (row.source)
        view.picks[QString::fromLatin1(row.source)] = row.pick;
    // No row expects 31, so a code left over from the read can't pass unnoticed.
    engine.setRequestCode(31); // a read's code before: the write must replace it

    ASSERT_TRUE(click(row.button));
    EXPECT_EQ(engine.RequestCode(), row.code);
    const vt36::Bytes frame = withCrc(row.request);
    ASSERT_EQ(sent(), std::vector<std::string>{hexText(frame)});
    EXPECT_TRUE(view.messages.empty()) << view.messageTexts().join('|').toStdString();

    // Taken after the click, so the comparison below covers the reply's effect alone.
    const QString before = view.snapshot();
    // The answer is byte for byte the request. It can count as the module's because the fixture
    // has told the engine that the line itself doesn't echo.
    reply(frame); // the module echoes a write
    if (row.code == 4) {
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].text, QStringLiteral("复位成功"));
    } else {
        EXPECT_TRUE(view.messages.empty());
    }
    EXPECT_EQ(view.snapshot(), before) << "a write's reply changes no control";
    ASSERT_EQ(view.monitor.size(), 2);
    EXPECT_EQ(view.monitor[1].toStdString(), "接收: \r\n" + hexText(frame));
}

INSTANTIATE_TEST_SUITE_P(All, SetButtons, ::testing::ValuesIn(kSets),
                         [](const auto& row) { return rowName(row.param.button); });

// Command1 is also the beginning of real names such as Command10 and Command12, so a button must
// match by its whole name. A refused click returns false and puts nothing on the line.
TEST_F(EngineTest, UnknownButtonHasNoAction) {
    EXPECT_FALSE(click("Command1"));
    EXPECT_FALSE(click("cmdOpenPort"));
    EXPECT_FALSE(click(""));
    EXPECT_TRUE(sent().empty());
}

} // namespace
