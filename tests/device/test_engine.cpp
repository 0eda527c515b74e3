// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's timing, its checks on replies, its refusals and the actions with rules of their own.
#include "enginefixture.h"

#include "device/guards.h"
#include "device/registermap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// --- Frames from the module's documentation, bytes as they must go out ----------------------

TEST_F(EngineTest, DocumentedFramesGoOutByteForByte) {
    click("Command8");
    reply(withCrc("01 03 02 00 FD"));
    view.texts["slth"] = QStringLiteral("25.5");
    click("Command73");
    reply(hexBytes("01 06 00 9B 00 FF B8 65"));
    view.picks["bt"] = 5;
    click("Command6");
    // A write like the last one waits until a doubled reply to that one would have come.
    advance(2000);
    EXPECT_EQ(sent(), (std::vector<std::string>{"01 03 00 00 00 01 84 0A", "01 06 00 9B 00 FF B8 65",
                                                "01 06 00 1F 00 05 78 0F"}));
}

struct AddressCase {
    const char* name;
    const char* text;
    const char* firstByte; // nullptr: refused with message
    const char* message;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class SlaveAddress : public EngineTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(SlaveAddress, GoesOutAsOneByteOrIsRefused) {
    const auto& c = GetParam();
    view.texts["Slaveaddr"] = QString::fromUtf8(c.text);
    engine.setRequestCode(7);
    view.texts["TC"] = QStringLiteral("12.5");
    click("Command8");
    if (c.firstByte) {
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_EQ(sent()[0].substr(0, 2), c.firstByte);
        EXPECT_EQ(engine.RequestCode(), 2);
        return;
    }
    // Refused before anything changes: code, target and line stay as they were.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(engine.RequestCode(), 7);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("12.5"));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text.toStdString(), c.message);
    EXPECT_TRUE(view.monitor.isEmpty());
}

constexpr const char* kAddressRange = "通迅地址: 请输入0到255之间的数值";
constexpr const char* kAddressNotANumber = "通迅地址: 请输入数值";

INSTANTIATE_TEST_SUITE_P(
    Cases, SlaveAddress,
    ::testing::Values(AddressCase{"one", "1", "01", nullptr}, AddressCase{"broadcast", "0", "00", nullptr},
                      AddressCase{"highest", "255", "FF", nullptr},
                      AddressCase{"half_up_to_even", "1.5", "02", nullptr},
                      AddressCase{"half_down_to_even", "2.5", "02", nullptr},
                      AddressCase{"half_below_top", "254.5", "FE", nullptr},
                      AddressCase{"small_negative", "-0.4", "00", nullptr},
                      AddressCase{"blanks", " 17 ", "11", nullptr},
                      AddressCase{"full_width", "\uFF11\uFF17", "11", nullptr},
                      AddressCase{"ideographic_blanks", "\u3000\uFF12\u3000", "02", nullptr},
                      AddressCase{"above_a_byte", "300", nullptr, kAddressRange},
                      AddressCase{"just_above", "256", nullptr, kAddressRange},
                      AddressCase{"half_above_top", "255.5", nullptr, kAddressRange},
                      AddressCase{"negative", "-1", nullptr, kAddressRange},
                      AddressCase{"huge", "99999999999", nullptr, kAddressRange},
                      AddressCase{"empty", "", nullptr, "通迅地址: 请输入数值"},
                      AddressCase{"letters", "abc", nullptr, kAddressNotANumber},
                      AddressCase{"nan", "NaN", nullptr, kAddressNotANumber},
                      AddressCase{"infinity", "inf", nullptr, kAddressNotANumber},
                      AddressCase{"overflow", "1e999", nullptr, kAddressNotANumber},
                      AddressCase{"other_separator", "1,0", nullptr, kAddressNotANumber}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Value rules refuse what they cannot send ---------------------------------------------------

struct RefusalCase {
    const char* name;
    const char* button;
    const char* source;
    const char* text;
    const char* message;        // nullptr: accepted
    const char* data = nullptr; // the data bytes sent when accepted, if checked
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.button << " \"" << c.text << '"';
}

class ValueRefusal : public EngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ValueRefusal, RefusedTextSendsNothingAndKeepsTheCode) {
    const auto& c = GetParam();
    view.texts[QString::fromLatin1(c.source)] = QString::fromUtf8(c.text);
    engine.setRequestCode(9);
    const QString before = view.snapshot();
    click(c.button);
    if (!c.message) {
        ASSERT_EQ(sent().size(), 1u);
        EXPECT_TRUE(view.messages.empty());
        if (c.data) {
            EXPECT_EQ(sent()[0].substr(12, 5), c.data);
        }
        return;
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(engine.RequestCode(), 9);
    EXPECT_EQ(view.snapshot(), before);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text.toStdString(), c.message);
}

constexpr const char* kTenthsMsg = "温度设置 上限: 请输入-3276.8到3276.7之间的数值";
constexpr const char* kTenthsNotANumber = "温度设置 上限: 请输入数值";
constexpr const char* kTenthsEmpty = "温度设置 上限: 请输入数值";
constexpr const char* kSignedMsg = "继电器延时设置(秒） 动作时间: 请输入-32768到32767之间的数值";
constexpr const char* kStationMsg = "站地址设置: 请输入1到247之间的数值";

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueRefusal,
    ::testing::Values(
        RefusalCase{"tenths_empty", "Command73", "slth", "", kTenthsEmpty},
        RefusalCase{"tenths_blank", "Command73", "slth", " ", kTenthsEmpty},
        RefusalCase{"tenths_ideographic_blank", "Command73", "slth", "\u3000", kTenthsEmpty},
        RefusalCase{"tenths_letters", "Command73", "slth", "abc", kTenthsNotANumber},
        RefusalCase{"tenths_nan", "Command73", "slth", "NaN", kTenthsNotANumber},
        RefusalCase{"tenths_infinity", "Command73", "slth", "inf", kTenthsNotANumber},
        RefusalCase{"tenths_overflow", "Command73", "slth", "1e999", kTenthsNotANumber},
        RefusalCase{"tenths_other_separator", "Command73", "slth", "2,5", kTenthsNotANumber},
        RefusalCase{"tenths_group_separator", "Command73", "slth", "1,000", kTenthsNotANumber},
        RefusalCase{"tenths_full_width_letters", "Command73", "slth", "\uFF41\uFF42", kTenthsNotANumber},
        RefusalCase{"tenths_over_long", "Command73", "slth", "00000000000000000000000000000000025",
                    kTenthsNotANumber},
        RefusalCase{"tenths_above", "Command73", "slth", "3276.8", kTenthsMsg},
        RefusalCase{"tenths_half_above", "Command73", "slth", "3276.75", kTenthsMsg}, // 32767.5 -> even 32768
        RefusalCase{"tenths_below", "Command73", "slth", "-3276.9", kTenthsMsg},
        RefusalCase{"tenths_half_below", "Command73", "slth", "-3276.85", nullptr}, // -32768.5 -> -32768
        // Full-width digits, signs and point, as a Chinese input method types them.
        RefusalCase{"tenths_full_width", "Command73", "slth", "\uFF12\uFF15\uFF0E\uFF15", nullptr, "00 FF"},
        RefusalCase{"tenths_full_width_digit", "Command73", "slth", "\uFF13", nullptr, "00 1E"},
        RefusalCase{"tenths_full_width_minus", "Command73", "slth", "\uFF0D\uFF11", nullptr, "FF F6"},
        RefusalCase{"tenths_full_width_in_blanks", "Command73", "slth", "\u3000\uFF12\uFF15\u3000", nullptr,
                    "00 FA"},
        RefusalCase{"signed_full_width_minus", "Command58", "relayontime", "\uFF0D\uFF11", nullptr, "FF FF"},
        RefusalCase{"signed_above", "Command58", "relayontime", "32768", kSignedMsg},
        RefusalCase{"signed_half_above", "Command58", "relayontime", "32767.5", kSignedMsg},
        RefusalCase{"signed_half_below", "Command58", "relayontime", "-32768.5", nullptr},
        RefusalCase{"signed_empty", "Command58", "relayontime", "",
                    "继电器延时设置(秒） 动作时间: 请输入数值"},
        // Station addresses: 0 is the broadcast, 248 and above are reserved.
        RefusalCase{"station_as_a_read_leaves_it", "Command21", "fhGPRSaddr", " ", "站地址设置: 请输入数值"},
        RefusalCase{"station_broadcast", "Command21", "fhGPRSaddr", "0", kStationMsg},
        RefusalCase{"station_rounds_to_broadcast", "Command21", "fhGPRSaddr", "0.4", kStationMsg},
        RefusalCase{"station_reserved", "Command21", "fhGPRSaddr", "248", kStationMsg},
        RefusalCase{"station_highest_word", "Command21", "fhGPRSaddr", "65535", kStationMsg},
        RefusalCase{"station_negative", "Command21", "fhGPRSaddr", "-1", kStationMsg},
        RefusalCase{"station_lowest", "Command21", "fhGPRSaddr", "1", nullptr, "00 01"},
        RefusalCase{"station_highest", "Command21", "fhGPRSaddr", "247", nullptr, "00 F7"},
        RefusalCase{"station_half_to_even", "Command21", "fhGPRSaddr", "246.5", nullptr, "00 F6"},
        RefusalCase{"update_time_letters", "Command42", "genxinsudu", "x", "测量更新时间: 请输入数值"},
        RefusalCase{"update_time_above", "Command42", "genxinsudu", "65535.5",
                    "测量更新时间: 请输入0到65535之间的数值"},
        RefusalCase{"update_time_half_below_top", "Command42", "genxinsudu", "65534.5", nullptr, "FF FE"},
        RefusalCase{"update_time_small_negative", "Command42", "genxinsudu", "-0.4", nullptr, "00 00"},
        RefusalCase{"correction_empty", "Command9", "tadjust", "", "传感器温度校准: 请输入数值"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, ValueRefusedBeforeAddressIsChecked) {
    // One message only, for the value the user must fix first.
    view.texts["Slaveaddr"] = QStringLiteral("300");
    view.texts["slth"] = QStringLiteral("x");
    click("Command73");
    EXPECT_EQ(view.messageTexts(), QStringList{QString::fromUtf8(kTenthsNotANumber)});
    view.texts["slth"] = QStringLiteral("1");
    click("Command73");
    EXPECT_EQ(view.messageTexts().last(), QString::fromUtf8(kAddressRange));
    EXPECT_TRUE(sent().empty());
}

TEST_F(EngineTest, RegionalFormatWithCommaSeparator) {
    engine.setLocale(QLocale(QStringLiteral("de_DE")));
    view.texts["tadjust"] = QStringLiteral("2,25");
    click("Command9");
    reply(withCrc("01 06 00 97 00 16"));
    view.texts["tadjust"] = QStringLiteral("2.25"); // the other locale's separator
    click("Command9");
    view.texts["tadjust"] = QStringLiteral("3276,8");
    click("Command9");
    EXPECT_EQ(sent(), std::vector<std::string>{hexText(withCrc("01 06 00 97 00 16"))});
    EXPECT_EQ(view.messageTexts(),
              (QStringList{QStringLiteral("传感器温度校准: 请输入数值"),
                           QStringLiteral("传感器温度校准: 请输入-3276,8到3276,7之间的数值")}));

    view.texts["Slaveaddr"] = QStringLiteral("1,5");
    click("Command10");
    EXPECT_EQ(sent().back().substr(0, 2), "02");
    reply(withCrc("02 03 02 00 FD"));
    EXPECT_EQ(view.texts["tadjust"], QStringLiteral("25,3"));
}

// --- Lists: nothing picked, the bt rule, positions the list does not have -----------------------

TEST_F(EngineTest, ListButtonsRefuseWhenNothingIsPicked) {
    for (const char* button : {"Command6", "Command64", "Command60", "Command12", "Command34"}) {
        engine.setRequestCode(9);
        view.messages.clear();
        click(button);
        ASSERT_EQ(view.messages.size(), 1u) << button;
        EXPECT_EQ(view.messages[0].text, QStringLiteral("请先选择\n")) << button;
        EXPECT_EQ(view.messages[0].icon, vt36::MessageIcon::None) << button;
        EXPECT_EQ(engine.RequestCode(), 9) << button;
    }
    EXPECT_TRUE(sent().empty());
}

TEST_F(EngineTest, ProtocolWithNothingPickedSendsMinusOne) {
    click("Command3");
    EXPECT_EQ(sent(), std::vector<std::string>{hexText(withCrc("01 06 00 0C 00 FF"))});
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(EngineTest, BaudRuleMovesOff43000OnEveryEvent) {
    view.picks["bt"] = 8;
    engine.btEvent();
    EXPECT_EQ(view.picks["bt"], 5);
    for (int other : {0, 5, 7, 9, 11, -1}) {
        view.picks["bt"] = other;
        engine.btEvent();
        EXPECT_EQ(view.picks["bt"], other);
    }
    view.picks["bt"] = 8;
    engine.btEvent();
    click("Command6");
    EXPECT_EQ(sent(), std::vector<std::string>{"01 06 00 1F 00 05 78 0F"});
}

struct ListReplyCase {
    const char* button;
    const char* list;
    int value;
    int shown;
};

void PrintTo(const ListReplyCase& c, std::ostream* os) {
    *os << c.list << " " << c.value;
}

class ListReply : public EngineTest, public ::testing::WithParamInterface<ListReplyCase> {};

TEST_P(ListReply, PicksOnlyWhatTheListHolds) {
    const auto& c = GetParam();
    click(c.button);
    reply(withCrc("01 03 02 00 " + Module1::HexField(c.value)));
    EXPECT_EQ(view.picks[QString::fromLatin1(c.list)], c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListReply,
    ::testing::Values(ListReplyCase{"Command7", "bt", 8, 5}, // never rests on 43000
                      ListReplyCase{"Command7", "bt", 11, 11}, ListReplyCase{"Command7", "bt", 12, -1},
                      ListReplyCase{"Command65", "usart_stop", 1, 1},
                      ListReplyCase{"Command65", "usart_stop", 3, -1},
                      ListReplyCase{"Command65", "usart_stop", 5, -1},
                      ListReplyCase{"Command55", "usart_PS", 0, 0}, ListReplyCase{"Command43", "mosi", 3, -1},
                      ListReplyCase{"Command24", "protocol", 2, -1},
                      ListReplyCase{"Command35", "sensor_type", 0x00, 0},
                      ListReplyCase{"Command35", "sensor_type", 0x01, 1},
                      ListReplyCase{"Command35", "sensor_type", 0x10, 2},
                      ListReplyCase{"Command35", "sensor_type", 0x17, 9},
                      ListReplyCase{"Command35", "sensor_type", 0x1E, 10},
                      ListReplyCase{"Command35", "sensor_type", 0x02, -1},
                      ListReplyCase{"Command35", "sensor_type", 0x18, -1}),
    [](const auto& row) { return std::string(row.param.list) + "_" + std::to_string(row.param.value); });

TEST_F(EngineTest, BaudReplyOf43000WithTheToolkitRunningTheListHandler) {
    // In the window a pick made by the program runs bt's click as well; the rule must hold either way.
    view.onPicked = [this](const QString& list) {
        if (list == "bt")
            engine.btEvent();
    };
    click("Command7");
    reply(withCrc("01 03 02 00 08"));
    EXPECT_EQ(view.picks["bt"], 5);
}

TEST(SensorCodes, BothDirectionsOfTheTable) {
    const std::uint8_t codes[] = {0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x1E};
    for (int pos = 0; pos < 11; ++pos) {
        std::uint8_t code = 0xEE;
        vt36::CommandEngine::ListIndex_to_type(static_cast<std::uint8_t>(pos), code);
        EXPECT_EQ(code, codes[pos]);
        std::int16_t back = 99;
        vt36::CommandEngine::type_to_ListIndex(codes[pos], back);
        EXPECT_EQ(back, pos);
    }
    std::uint8_t kept = 0xEE;
    vt36::CommandEngine::ListIndex_to_type(11, kept);
    EXPECT_EQ(kept, 0xEE);
    for (int code : {0x02, 0x0F, 0x18, 0x1D, 0x1F, 0xFF}) {
        std::int16_t pos = 99;
        vt36::CommandEngine::type_to_ListIndex(static_cast<std::uint8_t>(code), pos);
        EXPECT_EQ(pos, -1) << code;
    }
}

// --- Replies: CRC, length, exceptions, other functions -----------------------------------------

// --- Blocks that fail their check are shown as such ---------------------------------------------

const QString kFailedHead = QStringLiteral("接收(校验错误): \r\n");
const QString kReceivedHead = QStringLiteral("接收: \r\n");
const QString kNotTakenHead = QStringLiteral("未采用: \r\n");

TEST_F(EngineTest, BadCrcIsLoggedWithItsMarkAndShownNowhere) {
    click("Command10");
    vt36::Bytes bad = hexBytes("01 03 02 00 FD 79 C5");
    bad.back() ^= 0x01;
    reply(bad, 500);
    EXPECT_EQ(view.texts["tadjust"], QString());
    EXPECT_EQ(view.monitor.last(), kFailedHead + QString::fromStdString(hexText(bad)));
    // The request still waits: the good reply that follows is shown.
    reply(hexBytes("01 03 02 00 FD 79 C5"));
    EXPECT_EQ(view.texts["tadjust"], QStringLiteral("25.3"));
}

struct BlockCase {
    const char* name;
    const char* block; // as it arrives, CRCs included
    const char* shown; // in TC
    const char* lines; // the monitor lines after the request, joined by '|'
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.block;
}

class JoinedBlock : public EngineTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(JoinedBlock, TakesTheReplyAndShowsTheRest) {
    const auto& c = GetParam();
    click("Command8");
    reply(hexBytes(c.block), 2000);
    EXPECT_EQ(view.texts["TC"].toStdString(), c.shown);
    const QStringList lines = view.monitor.mid(1);
    EXPECT_EQ(lines.join(u'|').toStdString(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinedBlock,
    ::testing::Values(
        // The answer and a copy of it: the copy carries the same value, so the first is taken.
        BlockCase{"doubled", "01 03 02 00 FD 79 C5 01 03 02 00 FD 79 C5", "25.3",
                  "未采用: \r\n01 03 02 00 FD 79 C5|接收: \r\n01 03 02 00 FD 79 C5"},
        // Other bytes with no silence between, as the window's frame end joins them: the answer
        // the block starts with is taken, what follows is logged as not taken and the line
        // drained (an earlier request's late reply cannot come so late: the line was drained
        // after it).
        BlockCase{"other_value_after_it", "01 03 02 00 17 F8 4A 01 03 02 00 FD 79 C5", "2.3",
                  "未采用: \r\n01 03 02 00 FD 79 C5|接收: \r\n01 03 02 00 17 F8 4A"},
        BlockCase{"reply_then_noise", "01 03 02 00 FD 79 C5 55 AA", "25.3",
                  "未采用: \r\n55 AA|接收: \r\n01 03 02 00 FD 79 C5"},
        BlockCase{"noise_then_reply", "55 01 03 02 00 FD 79 C5", "",
                  "接收(校验错误): \r\n55 01 03 02 00 FD 79 C5|无应答: \r\n01 03 00 00 00 01 84 0A"},
        BlockCase{"one_byte", "01", "", "未采用: \r\n01|无应答: \r\n01 03 00 00 00 01 84 0A"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- Only the answer to the request is decoded ----------------------------------------------------

struct StrangerCase {
    const char* name;
    const char* button;
    const char* address;
    const char* reply; // CRC appended by the test
};

void PrintTo(const StrangerCase& c, std::ostream* os) {
    *os << c.reply;
}

class NotAnAnswer : public EngineTest, public ::testing::WithParamInterface<StrangerCase> {};

TEST_P(NotAnAnswer, IsLoggedAsNotTakenAndTheRequestGoesOnWaiting) {
    const auto& c = GetParam();
    view.texts["Slaveaddr"] = QString::fromLatin1(c.address);
    click(c.button);
    const QString before = view.snapshot();
    const vt36::Bytes frame = withCrc(c.reply);
    reply(frame, 500);
    EXPECT_EQ(view.snapshot(), before);
    EXPECT_TRUE(engine.isWaitingForReply());
    // A piece that may yet grow into the answer is held until the timeout, then logged as well.
    advance(engine.replyTimeoutMs());
    EXPECT_EQ(view.snapshot(), before);
    EXPECT_TRUE(view.messages.empty());
    // Logged as not taken, or as failing its check where its header's byte count does not fit it.
    const QString hex = QString::fromStdString(hexText(frame)).left(8);
    EXPECT_EQ(view.monitor
                  .filter(QRegularExpression(QStringLiteral("^(未采用|接收\\(校验错误\\)): \r\n") +
                                             QRegularExpression::escape(hex)))
                  .size(),
              1)
        << view.monitor.join(u'|').toStdString();
    EXPECT_EQ(view.monitor.filter(QStringLiteral("无应答")).size(), 1);
    EXPECT_EQ(view.monitor.filter(QStringLiteral("接收: ")).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAnAnswer,
    ::testing::Values(StrangerCase{"other_station", "Command8", "1", "07 03 02 01 2C"},
                      StrangerCase{"crc_only_read", "Command8", "1", "01 03 02"},
                      StrangerCase{"no_data", "Command8", "1", "01 03 00"},
                      StrangerCase{"byte_count_one", "Command8", "1", "01 03 01 00 FD"},
                      StrangerCase{"two_registers", "Command8", "1", "01 03 04 01 00 00 00"},
                      StrangerCase{"count_beyond_length", "Command20", "1", "01 03 04 01 2C"},
                      StrangerCase{"write_echo_other_register", "Command80", "1", "01 06 00 A0 00 00"},
                      StrangerCase{"write_echo_other_value", "Command80", "1", "01 06 00 9F 00 01"},
                      StrangerCase{"write_echo_short", "Command80", "1", "01 06 00 9F 00"},
                      StrangerCase{"clock_other_quantity", "tiamset", "1", "01 10 00 3C 00 06"},
                      StrangerCase{"exception_from_other_station", "Command8", "1", "07 83 02"},
                      StrangerCase{"exception_to_other_function", "Command8", "1", "01 86 02"},
                      StrangerCase{"reset_echo_other_register", "Command25", "1", "01 06 01 08 5A A5"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, AnExceptionEndsTheRequestWithoutAValue) {
    click("Command8");
    click("Command10");
    reply(withCrc("01 83 02"));
    EXPECT_EQ(view.texts["TC"], QString());
    ASSERT_EQ(sent().size(), 2u) << "the answer, even an exception, frees the line";
    EXPECT_EQ(sent()[1], hexText(withCrc("01 03 00 97 00 01")));
}

TEST_F(EngineTest, AnAnswerThatComesUnaskedIsLoggedOnly) {
    click("Command8");
    reply(withCrc("01 03 02 00 FD"));
    ASSERT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    view.texts["TC"] = QStringLiteral("typed");
    reply(withCrc("01 03 02 01 2C"), 3000);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("typed"));
    EXPECT_EQ(view.monitor.last(),
              kNotTakenHead + QString::fromStdString(hexText(withCrc("01 03 02 01 2C"))));
}

TEST_F(EngineTest, TooShortForItsKindIsLoggedButShowsNothing) {
    click("Command10");
    const vt36::Bytes four = withCrc("01 03");
    reply(four, 2000);
    EXPECT_EQ(view.texts["tadjust"], QString());
    EXPECT_EQ(view.monitor.count(kNotTakenHead + QString::fromStdString(hexText(four))), 1);
}

struct ForeignCase {
    const char* name;
    const char* button;
    const char* reply; // CRC appended by the test
    const char* head;  // its monitor line's head: a refusal is the answer, anything else not taken
};

void PrintTo(const ForeignCase& c, std::ostream* os) {
    *os << c.reply;
}

class ForeignReply : public EngineTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignReply, IsLoggedButShownNowhere) {
    const auto& c = GetParam();
    click(c.button);
    const QString before = view.snapshot();
    const vt36::Bytes frame = withCrc(c.reply);
    reply(frame);
    EXPECT_EQ(view.snapshot(), before);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.monitor
                  .filter(QString::fromUtf8(c.head) + QStringLiteral(" \r\n") +
                          QString::fromStdString(hexText(frame)))
                  .size(),
              1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignReply,
    ::testing::Values(ForeignCase{"WriteEchoUnderReadCode", "Command10", "01 06 00 97 00 FD", "未采用:"},
                      ForeignCase{"ReadReplyToReset", "Command25", "01 03 02 00 5A A5", "未采用:"},
                      ForeignCase{"ClockEchoUnderReadCode", "Command8", "01 10 00 3C 00 07", "未采用:"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, DocumentedExceptionReplyShowsNoValue) {
    // Taken at face value its CRC bytes would read as 49393.
    click("Command20");
    reply(hexBytes("01 83 02 C0 F1"));
    EXPECT_EQ(view.texts["fhGPRSaddr"], QStringLiteral(" "));
    ASSERT_GE(view.monitor.size(), 2);
    EXPECT_EQ(view.monitor[view.monitor.size() - 2], QStringLiteral("接收: \r\n01 83 02 C0 F1"));
    EXPECT_EQ(view.monitor.last(), QStringLiteral("模块拒绝: 异常 02 (非法数据地址)"));
}

// A refusal shows no value and is named: in the monitor always, in a box for a write.
struct ExceptionCase {
    const char* name;
    const char* button;
    const char* reply; // CRC appended by the test
    const char* line;
    const char* message; // a part of the box's text; nullptr for none
};

void PrintTo(const ExceptionCase& c, std::ostream* os) {
    *os << c.reply;
}

class ModuleRefusal : public EngineTest, public ::testing::WithParamInterface<ExceptionCase> {};

TEST_P(ModuleRefusal, IsNamedAndShowsNoValue) {
    const auto& c = GetParam();
    view.texts["tadjust"] = QStringLiteral("-100.5");
    click(c.button);
    const QString before = view.snapshot();
    const vt36::Bytes frame = withCrc(c.reply);
    reply(frame);
    EXPECT_EQ(view.snapshot(), before);
    ASSERT_GE(view.monitor.size(), 2);
    EXPECT_EQ(view.monitor[view.monitor.size() - 2].toStdString(), "接收: \r\n" + hexText(frame));
    EXPECT_EQ(view.monitor.last(), QString::fromUtf8(c.line));
    ASSERT_EQ(view.replyStates.size(), 1u);
    EXPECT_EQ(view.replyStates[0].state, vt36::ReplyState::Refused);
    EXPECT_EQ(view.replyStates[0].words, QString::fromUtf8(c.line));
    if (!c.message) {
        EXPECT_TRUE(view.messages.empty());
    } else {
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_TRUE(view.messages.front().text.contains(QString::fromUtf8(c.message)))
            << view.messages.front().text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ModuleRefusal,
                         ::testing::Values(ExceptionCase{"ReadOfUnknownRegister", "Command20", "01 83 02",
                                                         "模块拒绝: 异常 02 (非法数据地址)", nullptr},
                                           ExceptionCase{"ResetOutsideItsWindow", "Command25", "01 86 04",
                                                         "模块拒绝: 异常 04 (从站设备故障)", "上电后 2 秒内"},
                                           ExceptionCase{"ValueOutOfRange", "Command9", "01 86 03",
                                                         "模块拒绝: 异常 03 (非法数据值)",
                                                         "异常 03: 非法数据值"},
                                           ExceptionCase{"UnknownCode", "Command20", "01 83 41",
                                                         "模块拒绝: 异常 41 (未知异常)", nullptr}),
                         [](const auto& row) { return std::string(row.param.name); });

// Where the user looks: an answer clears the status, a lost request says so in the monitor's words.
TEST_F(EngineTest, EachRequestEndsWithItsReplyState) {
    click("Command8");
    reply(withCrc("01 03 02 00 FD"));
    ASSERT_EQ(view.replyStates.size(), 1u);
    EXPECT_EQ(view.replyStates[0].state, vt36::ReplyState::Answered);
    EXPECT_EQ(view.replyStates[0].words, QString());
    click("Command10");
    advance(3000);
    ASSERT_EQ(view.replyStates.size(), 2u);
    EXPECT_EQ(view.replyStates[1].state, vt36::ReplyState::NoAnswer);
    EXPECT_EQ(view.replyStates[1].words, QStringLiteral("无应答: 01 03 00 97 00 01 35 E6"));
    EXPECT_EQ(view.monitor.filter(QStringLiteral("无应答")).size(), 1);
}

TEST_F(EngineTest, ACommandThatIsNoRequestIsRefusedAndSaysSo) {
    ASSERT_FALSE(engine.SendCommand(QStringLiteral("01 04 00 00 00 01")));
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(view.monitor, QStringList{QStringLiteral("发送失败: \r\n01 04 00 00 00 01 31 CA")});
    ASSERT_EQ(view.replyStates.size(), 1u);
    EXPECT_EQ(view.replyStates[0].state, vt36::ReplyState::Refused);
    EXPECT_FALSE(engine.isWaitingForReply());
}

TEST_F(EngineTest, ABroadcastIsAnsweredByAnyStation) {
    // A module answers a broadcast with its own address.
    view.texts["Slaveaddr"] = QStringLiteral("0");
    click("Command8");
    // Taken when the whole reply window has shown that one station answers.
    reply(withCrc("07 03 02 01 00"), 2000);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.6"));
}

std::string resetGuardText() {
    return Module1::HexField(vt36::kResetGuardValue >> 8) + " " +
           Module1::HexField(vt36::kResetGuardValue & 0xFF);
}

TEST_F(EngineTest, ResetConfirmation) {
    const std::string guard = resetGuardText();
    click("Command25");
    EXPECT_EQ(engine.RequestCode(), 4);
    reply(withCrc("01 06 01 09 " + guard));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("复位成功"));
    EXPECT_EQ(view.messages[0].icon, vt36::MessageIcon::None);
    EXPECT_EQ(view.messages[0].monitorLinesBefore, 1) << "the reply's log line follows the closed box";
    EXPECT_EQ(view.monitor.size(), 2);
}

TEST_F(EngineTest, OnAnEchoingAdapterTheResetsOwnEchoIsNoConfirmation) {
    // The adapter hears itself; a read has shown it. The reset's bytes coming back are its echo,
    // and with no module after it there is no 复位成功.
    const auto echoBack = [this](int, const vt36::Bytes& request) { fake().deliver(kPort, request); };
    fake().onWrite = echoBack;
    engine.setLineEchoes(std::nullopt); // the read shows it
    click("Command8");
    advance(2000);
    reply(withCrc("01 03 02 00 FD")); // too late for the read, which was given up
    EXPECT_EQ(engine.echoesSkipped(), 1);
    for (int i = 0; i < 60 && engine.isDraining(); ++i)
        advance(50);
    click("Command25");
    advance(3000);
    EXPECT_TRUE(view.messages.empty()) << view.messageTexts().join(u'|').toStdString();
    EXPECT_EQ(engine.echoesSkipped(), 2);
    EXPECT_EQ(view.monitor.filter(QStringLiteral("无应答")).size(), 2);
    // With the module's echo after the adapter's, the reset is confirmed.
    fake().onWrite = [this, echoBack](int port, const vt36::Bytes& request) {
        echoBack(port, request);
        fake().deliver(kPort, request);
    };
    for (int i = 0; i < 60 && engine.isDraining(); ++i)
        advance(50);
    click("Command25");
    advance(1000);
    EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("复位成功")});
}

// The first one-register write on a port whose echo nobody knows yet: a lone copy of it may be the
// module's answer or the adapter's echo with no module at all. One read of register 0 goes first
// (not before a reset, see ResetAtOnce); the write is confirmed only where a module answered it.
struct FirstWriteCase {
    const char* name;
    bool adapterEchoes;
    bool moduleAnswers;
    bool confirmed;
};

void PrintTo(const FirstWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstWrite : public EngineTest, public ::testing::WithParamInterface<FirstWriteCase> {};

TEST_P(FirstWrite, IsConfirmedOnlyByAModule) {
    const FirstWriteCase& c = GetParam();
    engine.setLineEchoes(std::nullopt); // as a port just opened
    fake().onWrite = [this, c](int, const vt36::Bytes& request) {
        if (c.adapterEchoes)
            fake().deliver(kPort, request);
        if (!c.moduleAnswers)
            return;
        // The module: a write is answered with its own bytes, a read of register 0 with 25.3.
        fake().deliver(kPort, request[1] == 0x06 ? request : withCrc("01 03 02 00 FD"));
    };
    const std::string write = "01 06 00 97 00 0F 78 22";
    view.texts["tadjust"] = QStringLiteral("1.5");
    click("Command9");
    EXPECT_EQ(engine.RequestCode(), 0) << "the click's code, not the check's";
    for (int i = 0; i < 120 && sent().size() < 2; ++i)
        advance(50);
    advance(3000);
    ASSERT_EQ(sent().size(), 2u) << "one check, then the write";
    EXPECT_EQ(sent()[0], "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(sent()[1], write);
    EXPECT_EQ(engine.lineEchoes(), std::optional<bool>(c.adapterEchoes));
    EXPECT_EQ(view.monitor.contains(QString::fromStdString("接收: \r\n" + write)), c.confirmed)
        << view.monitor.join(u'|').toStdString();
    ASSERT_FALSE(view.replyStates.empty());
    EXPECT_EQ(view.replyStates.back().state,
              c.confirmed ? vt36::ReplyState::Answered : vt36::ReplyState::NoAnswer);
    EXPECT_EQ(view.monitor.filter(QStringLiteral("发送(回显检查): ")).size(), 1);
    // The check's answer lands in no box.
    EXPECT_EQ(view.texts.value(QStringLiteral("TC")), QString());
    // The next write needs no check: what the line does is known now.
    fake().clearCalls();
    for (int i = 0; i < 80 && engine.isDraining(); ++i)
        advance(50);
    click("Command9");
    advance(3000);
    ASSERT_FALSE(sent().empty());
    EXPECT_EQ(sent()[0], write);
}

INSTANTIATE_TEST_SUITE_P(Lines, FirstWrite,
                         ::testing::Values(FirstWriteCase{"plain_line_with_module", false, true, true},
                                           FirstWriteCase{"plain_line_no_module", false, false, false},
                                           FirstWriteCase{"echoing_adapter_with_module", true, true, true},
                                           FirstWriteCase{"echoing_adapter_no_module", true, false, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A read first shows what the line does: the write after it needs no check.
TEST_F(EngineTest, AReadBeforeTheFirstWriteMakesTheCheckNeedless) {
    engine.setLineEchoes(std::nullopt);
    click("Command8");
    reply(withCrc("01 03 02 00 FD"));
    EXPECT_EQ(engine.lineEchoes(), std::optional<bool>(false));
    click("Command25");
    reply(withCrc("01 06 01 09 " + resetGuardText()));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], hexText(withCrc("01 06 01 09 " + resetGuardText())));
    EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("复位成功")});
}

TEST_F(EngineTest, ResetEchoThatDoesNotMatchShowsNothing) {
    const std::string guard = resetGuardText();
    const std::string echoes[] = {"01 06 01 09 00 00", "01 06 " + guard.substr(0, 2),
                                  "01 06 01 09 " + guard.substr(0, 2) + " 00"};
    for (const std::string& echo : echoes) {
        click("Command25");
        reply(withCrc(echo), 2000);
    }
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(EngineTest, OneConfirmationPerResetRequest) {
    // A module or line that repeats the echo: later copies are logged, no box is stacked on the first.
    const vt36::Bytes echo = withCrc("01 06 01 09 " + resetGuardText());
    click("Command25");
    reply(echo);
    reply(echo);
    vt36::Bytes twice = echo;
    twice.insert(twice.end(), echo.begin(), echo.end());
    reply(twice);
    EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("复位成功")});
    EXPECT_EQ(view.monitor.count(kReceivedHead + QString::fromStdString(hexText(echo))), 1);
    // Each copy alone, the two that came in one block taken apart.
    EXPECT_EQ(view.monitor.count(kNotTakenHead + QString::fromStdString(hexText(echo))), 3);
    click("Command25");
    // The copies drained the line: the request goes out after the guard.
    for (int i = 0; i < 60 && sent().size() < 2; ++i)
        advance(50);
    ASSERT_EQ(sent().size(), 2u);
    reply(echo);
    EXPECT_EQ(view.messageTexts(), (QStringList{QStringLiteral("复位成功"), QStringLiteral("复位成功")}));
}

TEST_F(EngineTest, AFrameParsedWhileTheResetBoxIsOpenDoesNotReplaceTheLoggedEcho) {
    const vt36::Bytes echo = withCrc("01 06 01 09 " + resetGuardText());
    const vt36::Bytes later = withCrc("01 03 02 00 FD");
    view.whileMessageShown = [&] {
        view.whileMessageShown = nullptr;
        arrive(later);
        advance(1000);
    };
    click("Command25");
    reply(echo);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.monitor.count(QStringLiteral("接收: \r\n") + QString::fromStdString(hexText(echo))), 1);
    EXPECT_EQ(view.monitor.count(kNotTakenHead + QString::fromStdString(hexText(later))), 1);
}

// --- Timing --------------------------------------------------------------------------------------

TEST_F(EngineTest, ReplyIsTakenThreeHundredMsAfterItsFrameEnd) {
    click("Command8");
    arrive(withCrc("01 03 02 00 FD"));
    advance(50); // bytes read
    advance(100);
    EXPECT_FALSE(timer1.isActive()); // 100 ms of silence is not yet a frame end
    advance(50);
    ASSERT_TRUE(timer1.isActive());
    const std::uint32_t frameEnd = now;
    while (timerTicks == 0 && now - frameEnd < 1000)
        advance(50);
    EXPECT_EQ(now - frameEnd, 300u);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_FALSE(timer1.isActive());
}

TEST_F(EngineTest, AReplyInTwoPiecesTwoHundredMsApartIsShownOnce) {
    click("Command8");
    const vt36::Bytes frame = withCrc("01 03 02 00 FD");
    arrive(vt36::Bytes(frame.begin(), frame.begin() + 3));
    advance(200);
    EXPECT_FALSE(timer1.isActive()) << "the first piece's frame end: the start of the answer, held";
    advance(50);
    arrive(vt36::Bytes(frame.begin() + 3, frame.end()));
    advance(50);
    const std::uint32_t lastBytes = now;
    advance(150);
    ASSERT_TRUE(timer1.isActive()) << "the second frame end completes the answer";
    EXPECT_EQ(timerTicks, 0);
    EXPECT_EQ(timerStartedAt - lastBytes, 150u);
    advance(1000);
    EXPECT_EQ(timerTicks, 1);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_EQ(view.monitor, (QStringList{QStringLiteral("发送: \r\n01 03 00 00 00 01 84 0A"),
                                         kReceivedHead + QString::fromStdString(hexText(frame))}));
}

TEST_F(EngineTest, OtherTrafficDoesNotRestartTheDisplayWait) {
    click("Command8");
    arrive(withCrc("01 03 02 00 FD"));
    advance(200);
    ASSERT_TRUE(timer1.isActive());
    const std::uint32_t frameEnd = timerStartedAt;
    // Another station's frame every 200 ms (a second master, a module sending on its own).
    for (int i = 0; i < 3 && timerTicks == 0; ++i) {
        arrive(withCrc("07 03 02 01 2C"));
        advance(50);
    }
    advance(300);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_EQ(timerTicks, 1);
    EXPECT_EQ(timerStartedAt - frameEnd, 300u) << "shown 300 ms after its own frame end";
}

TEST_F(EngineTest, DuringDetectionFrameEndsAndTicksAreIgnored) {
    engine.setRequestCode(vt36::kDetectingRequestCode);
    arrive(withCrc("01 03 02 00 FD"));
    advance(1000);
    EXPECT_FALSE(timer1.isActive());
    EXPECT_EQ(timerTicks, 0);

    // A tick only stops the timer; the detector's handler, connected after this one, re-arms it.
    timer1.start();
    engine.onTimer1Tick();
    EXPECT_FALSE(timer1.isActive());
    engine.ParseResponse();
    EXPECT_TRUE(view.monitor.isEmpty());
    EXPECT_EQ(comm.DataLen(), 7) << "the detector's bytes are left to the detector";
    timer1.stop();
}

TEST_F(EngineTest, ReplyWaitIsAPreciseTimer) {
    // A coarse timer may tick 5% early, which would take a reply sooner than 400 ms after its end.
    EXPECT_EQ(timer1.timerType(), Qt::PreciseTimer);
}

TEST_F(EngineTest, EngineKeepsTheIntervalItFinds) {
    timer1.setInterval(10); // as a search that ran out of ports leaves it
    click("Command8");
    arrive(withCrc("01 03 02 00 FD"));
    advance(200);
    EXPECT_EQ(timer1.interval(), 10);
    advance(50);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
}

// --- Sending -------------------------------------------------------------------------------------

TEST_F(EngineTest, PortClosedShowsMessageKeepsCodeAndSendsNothing) {
    comm.CloseComm();
    view.texts["TC"] = QStringLiteral("20");
    click("Command8");
    EXPECT_EQ(engine.RequestCode(), 2);
    EXPECT_EQ(view.texts["TC"], QString());
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("串口未打开!"));
    EXPECT_EQ(view.messages[0].icon, vt36::MessageIcon::Information);
    EXPECT_TRUE(view.messages[0].title.isEmpty()) << "the application title";
    EXPECT_TRUE(fake().writes.empty());
    EXPECT_TRUE(view.monitor.isEmpty());
}

TEST_F(EngineTest, SendCommandRefusesTextItCannotConvert) {
    for (const char* text : {"", "   ", "01 03 GG", "01  03", "01 100", "01\t03", "01,03"}) {
        view.messages.clear();
        EXPECT_FALSE(engine.SendCommand(QString::fromLatin1(text))) << text;
        EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("指令格式错误")}) << text;
    }
    EXPECT_TRUE(fake().writes.empty());
    EXPECT_TRUE(view.monitor.isEmpty());
    EXPECT_TRUE(engine.SendCommand(QStringLiteral("  1 3 0 0 0 1  ")));
    EXPECT_EQ(sent(), std::vector<std::string>{"01 03 00 00 00 01 84 0A"});
}

TEST_F(EngineTest, MonitorOffStillSendsAndDecodes) {
    engine.AllowMonitor = false;
    click("Command8");
    reply(withCrc("01 03 02 00 FD"));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_TRUE(view.monitor.isEmpty());
}

// --- One request on the line at a time ---------------------------------------------------------

TEST_F(EngineTest, SecondActionBeforeTheReplyWaitsForTheFirst) {
    // Before, the temperature's reply was decoded under the second code and shown as the correction.
    click("Command8");
    click("Command10");
    EXPECT_EQ(sent(), std::vector<std::string>{"01 03 00 00 00 01 84 0A"});
    EXPECT_EQ(view.texts["tadjust"], QString()) << "the queued read has cleared its box";
    reply(hexBytes("01 03 02 00 FD 79 C5"));
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_EQ(view.texts["tadjust"], QString());
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[1], hexText(withCrc("01 03 00 97 00 01")));
    EXPECT_EQ(engine.RequestCode(), 31);
    reply(withCrc("01 03 02 00 05"));
    EXPECT_EQ(view.texts["tadjust"], QStringLiteral("0.5"));
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
}

TEST_F(EngineTest, QueuedButtonsGoOutInClickOrderWithTheValuesOfTheirClick) {
    click("Command8");
    view.texts["slth"] = QStringLiteral("25.5");
    click("Command73");
    view.texts["slth"] = QStringLiteral("1"); // typed after the click: not what that click sends
    click("Command79");
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(engine.queuedRequests(), 2u);
    // Each answered once it has gone out (a write like the last waits out a doubled reply first).
    const auto answerOnceSent = [this](std::size_t n, const vt36::Bytes& bytes) {
        for (int i = 0; i < 80 && sent().size() < n; ++i)
            advance(50);
        reply(bytes);
    };
    answerOnceSent(1, withCrc("01 03 02 00 FD"));
    answerOnceSent(2, hexBytes("01 06 00 9B 00 FF B8 65"));
    answerOnceSent(3, withCrc("01 06 00 9F 00 01"));
    EXPECT_EQ(sent(), (std::vector<std::string>{"01 03 00 00 00 01 84 0A", "01 06 00 9B 00 FF B8 65",
                                                hexText(withCrc("01 06 00 9F 00 01"))}));
    EXPECT_FALSE(engine.isWaitingForReply());
}

TEST_F(EngineTest, TheSameButtonPressedAgainWhileItWaitsIsQueuedOnce) {
    click("Command8");
    for (int i = 0; i < 5; ++i)
        click("Command10");
    click("Command8");
    EXPECT_EQ(engine.queuedRequests(), 2u);
}

TEST_F(EngineTest, UnansweredRequestIsGivenUpAtItsTimeoutWithOneLine) {
    click("Command8");
    click("Command10");
    const int timeout = engine.replyTimeoutMs();
    EXPECT_EQ(timeout,
              vt36::CommandEngine::ReplyTimeoutMs(withCrc("01 03 00 00 00 01"), vt36::rtu::Line{9600}));
    advance(timeout - 50);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(view.monitor.size(), 1);
    advance(50);
    ASSERT_EQ(view.monitor.size(), 2);
    EXPECT_EQ(view.monitor[1], QStringLiteral("无应答: \r\n01 03 00 00 00 01 84 0A"));
    EXPECT_EQ(view.texts["TC"], QString()) << "the target stays as the click left it";
    EXPECT_TRUE(engine.isDraining());
    // The queued read goes out once the guard has run: a late reply of the first cannot land in it.
    const int guard = vt36::CommandEngine::GuardMs(withCrc("01 03 00 00 00 01"), vt36::rtu::Line{9600});
    advance(guard - 50);
    EXPECT_EQ(sent().size(), 1u);
    advance(50);
    ASSERT_EQ(sent().size(), 2u) << "the queued read goes out next";
    EXPECT_EQ(view.monitor[2].toStdString(), "发送: \r\n" + sent()[1]);

    // Its reply, late, is logged and shown nowhere.
    reply(withCrc("01 03 02 00 FD"), 400);
    EXPECT_EQ(view.texts["TC"], QString());
    EXPECT_EQ(view.texts["tadjust"], QString()) << "a value of register 0 is no answer to 0x0097";
}

TEST_F(EngineTest, AReplyWhoseFrameEndsBeforeTheTimeoutIsShownAfterIt) {
    // The display wait may run past the timeout: a frame that has ended is still taken.
    click("Command8");
    const int timeout = engine.replyTimeoutMs();
    advance(timeout - 250);
    arrive(withCrc("01 03 02 00 FD"));
    advance(1000);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_EQ(view.monitor.filter(QStringLiteral("无应答")).size(), 0);
}

TEST_F(EngineTest, AReplyStillArrivingAtTheTimeoutIsNotTaken) {
    // The timeout runs from the request and ends on time: what comes after it is logged only.
    click("Command8");
    const int timeout = engine.replyTimeoutMs();
    advance(timeout - 50);
    const vt36::Bytes frame = withCrc("01 03 02 00 FD");
    arrive(vt36::Bytes(frame.begin(), frame.begin() + 3));
    advance(100); // bytes in, no frame end yet, the timeout passed
    arrive(vt36::Bytes(frame.begin() + 3, frame.end()));
    advance(1000);
    EXPECT_EQ(view.texts["TC"], QString());
    EXPECT_EQ(view.monitor.filter(QStringLiteral("无应答")).size(), 1);
    EXPECT_EQ(view.monitor.count(kNotTakenHead + QString::fromStdString(hexText(frame))), 1);
}

TEST_F(EngineTest, ReplyTimeoutCoversTheLineTimesAndTheWindowsWaitsAtEveryRate) {
    // The request and its longest reply on the line, 3.5 characters, the module's second and the
    // frame end, whatever the rate the port is open at; a server port adds its margin.
    const vt36::Bytes read = withCrc("01 03 00 00 00 01");
    int previous = 1 << 30;
    for (long rate : {300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 57600L, 115200L}) {
        const vt36::rtu::Line line{rate};
        const int t = vt36::CommandEngine::ReplyTimeoutMs(read, line);
        const double lineMs = (8 + 3.5 + 7) * 10 * 1000.0 / static_cast<double>(rate);
        EXPECT_GE(t, lineMs + 1000 + 150) << rate;
        EXPECT_LE(t, lineMs + 1000 + 250) << rate;
        EXPECT_LE(t, previous) << rate;
        EXPECT_EQ(vt36::CommandEngine::ReplyTimeoutMs(read, line, true), t + 200) << rate;
        previous = t;
    }
    EXPECT_LT(vt36::CommandEngine::ReplyTimeoutMs(read, vt36::rtu::Line{9600}), 1500)
        << "a missing module is told soon";
}

TEST_F(EngineTest, ClosingThePortEmptiesTheQueue) {
    click("Command8");
    click("Command10");
    click("Command11");
    engine.portClosed();
    comm.CloseComm();
    EXPECT_EQ(engine.queuedRequests(), 0u);
    reply(withCrc("01 03 02 00 FD"), 3000);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(view.messages.empty());
    click("Command8");
    EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("串口未打开!")});
}

TEST_F(EngineTest, AFrameNotWrittenIsNotLoggedAsSent) {
    fake().setResult("sio_write", PComm::kWriteTimeout);
    click("Command8");
    EXPECT_EQ(view.monitor, QStringList{QStringLiteral("发送失败: \r\n01 03 00 00 00 01 84 0A")});
    EXPECT_FALSE(engine.isWaitingForReply());
    fake().clearResult("sio_write");
    click("Command10");
    EXPECT_EQ(view.monitor.size(), 2);
    EXPECT_TRUE(view.monitor.last().startsWith(QStringLiteral("发送: ")));
}

TEST_F(EngineTest, AVanishedDeviceSendsNothingAndDropsTheQueue) {
    click("Command8");
    click("Command10");
    fake().setResult("sio_write", PComm::kDeviceGone);
    reply(withCrc("01 03 02 00 FD"));
    // The queued read found the device gone: nothing logged as sent, the port closed, nothing left.
    EXPECT_EQ(view.monitor.filter(QStringLiteral("发送")).size(), 1);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_EQ(engine.queuedRequests(), 0u);
    EXPECT_FALSE(engine.isWaitingForReply());
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(EngineTest, DuringASearchButtonsWaitAndGoOutAfterIt) {
    engine.searchStarted();
    engine.setRequestCode(vt36::kDetectingRequestCode);
    click("Command8");
    click("Command10");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(engine.RequestCode(), vt36::kDetectingRequestCode);
    engine.searchEnded();
    EXPECT_TRUE(sent().empty()) << "not from inside the search's own end";
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(sent(), std::vector<std::string>{"01 03 00 00 00 01 84 0A"});
    reply(withCrc("01 03 02 00 FD"));
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(EngineTest, ButtonsQueuedDuringASearchThatClosedThePortGetOneMessage) {
    engine.searchStarted();
    click("Command8");
    click("Command10");
    comm.CloseComm(); // every search ends with the port closed
    engine.searchEnded();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("串口未打开!")});
    EXPECT_TRUE(fake().writes.empty());
    EXPECT_EQ(engine.queuedRequests(), 0u);
}

// --- The clock -----------------------------------------------------------------------------------

struct ClockCase {
    const char* name;
    int y, mo, d, h, mi, s;
    const char* shown;
    std::string request;
};

void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.shown;
}

class ClockAction : public EngineTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockAction, WritesBoxAndBcdFrame) {
    const auto& c = GetParam();
    engine.setClock([&] { return QDateTime(QDate(c.y, c.mo, c.d), QTime(c.h, c.mi, c.s)); });
    engine.setRequestCode(31);
    click("tiamset");
    EXPECT_EQ(engine.RequestCode(), 0);
    EXPECT_EQ(view.texts["shijian"].toStdString(), c.shown);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0], c.request);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockAction,
    ::testing::Values(
        ClockCase{"Tuesday", 2024, 5, 7, 9, 5, 3, "2024年05月07日09时05分03秒",
                  "01 10 00 3C 00 07 0E 00 24 00 05 00 07 00 09 00 05 00 02 00 03 3B EA"},
        ClockCase{"SundayNewYearsEve", 2023, 12, 31, 23, 59, 58, "2023年12月31日23时59分58秒",
                  hexText(withCrc("01 10 00 3C 00 07 0E 00 23 00 12 00 31 00 23 00 59 00 07 00 58"))},
        ClockCase{"MondayMidnight", 2000, 1, 3, 0, 0, 0, "2000年01月03日00时00分00秒",
                  hexText(withCrc("01 10 00 3C 00 07 0E 00 00 00 01 00 03 00 00 00 00 00 01 00 00"))}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, ClockRefusedAddressChangesNothing) {
    view.texts["Slaveaddr"] = QStringLiteral("x");
    const QString before = view.texts["shijian"];
    click("tiamset");
    EXPECT_EQ(view.texts["shijian"], before);
    EXPECT_TRUE(sent().empty());
}

} // namespace

// A copy of an answer may come as late as the window allows an answer, so a button's next read of
// the same shape waits it out; a trend reading keeps its cadence instead (500 ms is offered).
TEST_F(EngineTest, TrendReadsKeepTheirCadenceButtonReadsWaitOutACopy) {
    const vt36::Bytes answer = withCrc("01 03 02 00 EB");
    struct Row {
        const char* name;
        bool trend;
        bool secondSoon; // the second read is out within 900 ms of the first answer
    };
    ASSERT_TRUE(comm.PortOpen());
    for (const Row& row : {Row{"trend", true, true}, Row{"button", false, false}}) {
        SCOPED_TRACE(row.name);
        fake().clearCalls();
        auto ask = [&] { return row.trend ? engine.submitRead(90, 1, 0x0000, 1) : click("Command8"); };
        ASSERT_TRUE(ask());
        advance(100);
        ASSERT_EQ(sent().size(), 1u);
        reply(answer, 700); // shown after the frame end and the display wait
        ASSERT_TRUE(ask());
        advance(200);
        EXPECT_EQ(sent().size() == 2u, row.secondSoon);
        advance(1500);
        EXPECT_EQ(sent().size(), 2u);
        reply(answer, 1500);
    }
}
