// The engine's timing, its checks on replies, its refusals and the actions with rules of their own.
#include "enginefixture.h"

#include "device/guards.h"
#include "device/registermap.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// --- Frames from the module's documentation, bytes as they must go out ----------------------

TEST_F(EngineTest, DocumentedFramesGoOutByteForByte)
{
    click("Command8");
    view.texts["slth"] = QStringLiteral("25.5");
    click("Command73");
    view.picks["bt"] = 5;
    click("Command6");
    EXPECT_EQ(sent(), (std::vector<std::string>{"01 03 00 00 00 01 84 0A", "01 06 00 9B 00 FF B8 65",
                                                "01 06 00 1F 00 05 78 0F"}));
}

struct AddressCase {
    const char* text;
    const char* firstByte; // nullptr: refused
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SlaveAddress : public EngineTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(SlaveAddress, GoesOutAsOneByteOrIsRefused)
{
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
    EXPECT_EQ(view.messages[0].text, QStringLiteral("通迅地址: 请输入0到255之间的整数"));
    EXPECT_TRUE(view.monitor.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SlaveAddress,
                         ::testing::Values(AddressCase{"1", "01"}, AddressCase{"0", "00"}, AddressCase{"255", "FF"},
                                           AddressCase{"1.5", "02"}, AddressCase{"2.5", "02"},
                                           AddressCase{"254.5", "FE"}, AddressCase{"-0.4", "00"},
                                           AddressCase{" 17 ", "11"}, AddressCase{"300", nullptr},
                                           AddressCase{"256", nullptr}, AddressCase{"255.5", nullptr},
                                           AddressCase{"-1", nullptr}, AddressCase{"", nullptr},
                                           AddressCase{"abc", nullptr}, AddressCase{"NaN", nullptr},
                                           AddressCase{"inf", nullptr}, AddressCase{"1e999", nullptr},
                                           AddressCase{"1,0", nullptr}, AddressCase{"99999999999", nullptr}));

// --- Value rules refuse what they cannot send ---------------------------------------------------

struct RefusalCase {
    const char* button;
    const char* source;
    const char* text;
    const char* message; // nullptr: accepted
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.button << " \"" << c.text << '"'; }

class ValueRefusal : public EngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ValueRefusal, RefusedTextSendsNothingAndKeepsTheCode)
{
    const auto& c = GetParam();
    view.texts[QString::fromLatin1(c.source)] = QString::fromUtf8(c.text);
    engine.setRequestCode(9);
    const QString before = view.snapshot();
    click(c.button);
    if (!c.message) {
        EXPECT_EQ(sent().size(), 1u);
        EXPECT_TRUE(view.messages.empty());
        return;
    }
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(engine.RequestCode(), 9);
    EXPECT_EQ(view.snapshot(), before);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text.toStdString(), c.message);
}

constexpr const char* kTenthsMsg = "温度设置 上限: 请输入-3276.8到3276.7之间的数值";
constexpr const char* kSignedMsg = "继电器延时设置(秒） 动作时间: 请输入-32768到32767之间的整数";
constexpr const char* kUnsignedMsg = "站地址设置: 请输入0到65535之间的整数";

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueRefusal,
    ::testing::Values(
        RefusalCase{"Command73", "slth", "", kTenthsMsg}, RefusalCase{"Command73", "slth", " ", kTenthsMsg},
        RefusalCase{"Command73", "slth", "abc", kTenthsMsg}, RefusalCase{"Command73", "slth", "NaN", kTenthsMsg},
        RefusalCase{"Command73", "slth", "inf", kTenthsMsg}, RefusalCase{"Command73", "slth", "1e999", kTenthsMsg},
        RefusalCase{"Command73", "slth", "2,5", kTenthsMsg}, RefusalCase{"Command73", "slth", "1,000", kTenthsMsg},
        RefusalCase{"Command73", "slth", "3276.8", kTenthsMsg},
        RefusalCase{"Command73", "slth", "3276.75", kTenthsMsg}, // 32767.5 rounds to the even 32768
        RefusalCase{"Command73", "slth", "-3276.9", kTenthsMsg},
        RefusalCase{"Command73", "slth", "-3276.85", nullptr}, // -32768.5 rounds to -32768
        RefusalCase{"Command73", "slth", "00000000000000000000000000000000025", kTenthsMsg},
        RefusalCase{"Command58", "relayontime", "32768", kSignedMsg},
        RefusalCase{"Command58", "relayontime", "32767.5", kSignedMsg},
        RefusalCase{"Command58", "relayontime", "-32768.5", nullptr},
        RefusalCase{"Command58", "relayontime", "", kSignedMsg},
        RefusalCase{"Command21", "fhGPRSaddr", " ", kUnsignedMsg}, // as a read leaves it
        RefusalCase{"Command21", "fhGPRSaddr", "-1", kUnsignedMsg},
        RefusalCase{"Command21", "fhGPRSaddr", "65535.5", kUnsignedMsg},
        RefusalCase{"Command21", "fhGPRSaddr", "65534.5", nullptr},
        RefusalCase{"Command21", "fhGPRSaddr", "-0.4", nullptr},
        RefusalCase{"Command42", "genxinsudu", "x", "测量更新时间: 请输入0到65535之间的整数"},
        RefusalCase{"Command9", "tadjust", "", "传感器温度校准: 请输入-3276.8到3276.7之间的数值"}));

TEST_F(EngineTest, ValueRefusedBeforeAddressIsChecked)
{
    // One message only, for the value the user must fix first.
    view.texts["Slaveaddr"] = QStringLiteral("300");
    view.texts["slth"] = QStringLiteral("x");
    click("Command73");
    EXPECT_EQ(view.messageTexts(), QStringList{QString::fromUtf8(kTenthsMsg)});
    view.texts["slth"] = QStringLiteral("1");
    click("Command73");
    EXPECT_EQ(view.messageTexts().last(), QStringLiteral("通迅地址: 请输入0到255之间的整数"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(EngineTest, RegionalFormatWithCommaSeparator)
{
    engine.setLocale(QLocale(QStringLiteral("de_DE")));
    view.texts["tadjust"] = QStringLiteral("2,25");
    click("Command9");
    view.texts["tadjust"] = QStringLiteral("2.25"); // the other locale's separator
    click("Command9");
    EXPECT_EQ(sent(), std::vector<std::string>{hexText(withCrc("01 06 00 97 00 16"))});
    EXPECT_EQ(view.messageTexts(), QStringList{QStringLiteral("传感器温度校准: 请输入-3276,8到3276,7之间的数值")});

    view.texts["Slaveaddr"] = QStringLiteral("1,5");
    click("Command10");
    EXPECT_EQ(sent().back().substr(0, 2), "02");
    reply(withCrc("02 03 02 00 FD"));
    EXPECT_EQ(view.texts["tadjust"], QStringLiteral("25,3"));
}

// --- Lists: nothing picked, the bt rule, positions the list does not have -----------------------

TEST_F(EngineTest, ListButtonsRefuseWhenNothingIsPicked)
{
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

TEST_F(EngineTest, ProtocolWithNothingPickedSendsMinusOne)
{
    click("Command3");
    EXPECT_EQ(sent(), std::vector<std::string>{hexText(withCrc("01 06 00 0C 00 FF"))});
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(EngineTest, BaudRuleMovesOff43000OnEveryEvent)
{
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

void PrintTo(const ListReplyCase& c, std::ostream* os) { *os << c.list << " " << c.value; }

class ListReply : public EngineTest, public ::testing::WithParamInterface<ListReplyCase> {};

TEST_P(ListReply, PicksOnlyWhatTheListHolds)
{
    const auto& c = GetParam();
    click(c.button);
    reply(withCrc("01 03 02 00 " + Module1::HexField(c.value)));
    EXPECT_EQ(view.picks[QString::fromLatin1(c.list)], c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListReply,
                         ::testing::Values(ListReplyCase{"Command7", "bt", 8, 5}, // never rests on 43000
                                           ListReplyCase{"Command7", "bt", 11, 11},
                                           ListReplyCase{"Command7", "bt", 12, -1},
                                           ListReplyCase{"Command65", "usart_stop", 1, 1},
                                           ListReplyCase{"Command65", "usart_stop", 3, -1},
                                           ListReplyCase{"Command65", "usart_stop", 5, -1},
                                           ListReplyCase{"Command55", "usart_PS", 0, 0},
                                           ListReplyCase{"Command43", "mosi", 3, -1},
                                           ListReplyCase{"Command24", "protocol", 2, -1},
                                           ListReplyCase{"Command35", "sensor_type", 0x00, 0},
                                           ListReplyCase{"Command35", "sensor_type", 0x01, 1},
                                           ListReplyCase{"Command35", "sensor_type", 0x10, 2},
                                           ListReplyCase{"Command35", "sensor_type", 0x17, 9},
                                           ListReplyCase{"Command35", "sensor_type", 0x1E, 10},
                                           ListReplyCase{"Command35", "sensor_type", 0x02, -1},
                                           ListReplyCase{"Command35", "sensor_type", 0x18, -1}));

TEST_F(EngineTest, BaudReplyOf43000WithTheToolkitRunningTheListHandler)
{
    // In the window a pick made by the program runs bt's click as well; the rule must hold either way.
    view.onPicked = [this](const QString& list) {
        if (list == "bt")
            engine.btEvent();
    };
    click("Command7");
    reply(withCrc("01 03 02 00 08"));
    EXPECT_EQ(view.picks["bt"], 5);
}

TEST(SensorCodes, BothDirectionsOfTheTable)
{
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

TEST_F(EngineTest, BadCrcIsNeitherShownNorLogged)
{
    click("Command10");
    vt36::Bytes bad = hexBytes("01 03 02 00 FD 79 C5");
    bad.back() ^= 0x01;
    reply(bad);
    EXPECT_EQ(view.texts["tadjust"], QString());
    EXPECT_EQ(view.monitor.size(), 1); // only the request
    reply(hexBytes("01 03 02 00 FD 79 C5"));
    EXPECT_EQ(view.texts["tadjust"], QStringLiteral("25.3"));
}

TEST_F(EngineTest, TooShortForItsKindIsLoggedButShowsNothing)
{
    click("Command10");
    const vt36::Bytes four = withCrc("01 03");
    reply(four);
    EXPECT_EQ(view.texts["tadjust"], QString());
    EXPECT_EQ(view.monitor.last().toStdString(), "接收: \r\n" + hexText(four));
}

TEST_F(EngineTest, FewerThanTwoBytesAreDroppedSilently)
{
    click("Command10");
    reply(hexBytes("01"));
    EXPECT_EQ(view.monitor.size(), 1);
}

struct ForeignCase {
    const char* name;
    const char* button;
    const char* reply; // CRC appended by the test
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.reply; }

class ForeignReply : public EngineTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignReply, IsLoggedButShownNowhere)
{
    const auto& c = GetParam();
    click(c.button);
    const QString before = view.snapshot();
    const vt36::Bytes frame = withCrc(c.reply);
    reply(frame);
    EXPECT_EQ(view.snapshot(), before);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.monitor.last().toStdString(), "接收: \r\n" + hexText(frame));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignReply,
    ::testing::Values(ForeignCase{"ExceptionToRead", "Command20", "01 83 02"},
                      ForeignCase{"WriteEchoUnderReadCode", "Command10", "01 06 00 97 00 FD"},
                      ForeignCase{"ExceptionToReset", "Command25", "01 86 02"},
                      ForeignCase{"ReadReplyToReset", "Command25", "01 03 02 00 5A A5"},
                      ForeignCase{"ClockEchoUnderReadCode", "Command8", "01 10 00 3C 00 07"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(EngineTest, DocumentedExceptionReplyShowsNoValue)
{
    // Taken at face value its CRC bytes would read as 49393.
    click("Command20");
    reply(hexBytes("01 83 02 C0 F1"));
    EXPECT_EQ(view.texts["fhGPRSaddr"], QStringLiteral(" "));
    EXPECT_EQ(view.monitor.last(), QStringLiteral("接收: \r\n01 83 02 C0 F1"));
}

TEST_F(EngineTest, ReplyAddressIsNotChecked)
{
    // A module answers a broadcast with its own address.
    view.texts["Slaveaddr"] = QStringLiteral("0");
    click("Command8");
    reply(withCrc("07 03 02 01 00"));
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.6"));
}

TEST_F(EngineTest, ResetConfirmation)
{
    const std::string guard = Module1::HexField(vt36::kResetGuardValue >> 8) + " "
                              + Module1::HexField(vt36::kResetGuardValue & 0xFF);
    click("Command25");
    EXPECT_EQ(engine.RequestCode(), 4);
    reply(withCrc("01 06 01 09 " + guard));
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].text, QStringLiteral("复位成功"));
    EXPECT_EQ(view.messages[0].icon, vt36::MessageIcon::None);
    EXPECT_EQ(view.messages[0].monitorLinesBefore, 1) << "the reply's log line follows the closed box";
    EXPECT_EQ(view.monitor.size(), 2);

    view.messages.clear();
    reply(withCrc("01 06 01 09 00 00"));
    reply(withCrc("01 06 " + guard.substr(0, 2))); // 5 bytes: byte 5 is a CRC byte
    reply(withCrc("01 06 01 09 " + guard.substr(0, 2) + " 00"));
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.monitor.size(), 5);
}

TEST_F(EngineTest, AFrameParsedWhileTheResetBoxIsOpenDoesNotReplaceTheLoggedEcho)
{
    const std::string guard = Module1::HexField(vt36::kResetGuardValue >> 8) + " "
                              + Module1::HexField(vt36::kResetGuardValue & 0xFF);
    const vt36::Bytes echo = withCrc("01 06 01 09 " + guard);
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
    EXPECT_EQ(view.monitor.count(QStringLiteral("接收: \r\n") + QString::fromStdString(hexText(later))), 1);
}

// --- Timing --------------------------------------------------------------------------------------

TEST_F(EngineTest, ReplyIsTakenThreeHundredMsAfterItsFrameEnd)
{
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

TEST_F(EngineTest, TwoFrameEndsTwoHundredMsApartGiveOneParse)
{
    click("Command8");
    const vt36::Bytes frame = withCrc("01 03 02 00 FD");
    arrive(vt36::Bytes(frame.begin(), frame.begin() + 3));
    advance(200);
    ASSERT_TRUE(timer1.isActive()); // first frame end
    advance(50);
    arrive(vt36::Bytes(frame.begin() + 3, frame.end()));
    advance(50);
    const std::uint32_t lastBytes = now;
    advance(150);
    EXPECT_EQ(timerTicks, 0);
    EXPECT_EQ(now - timerStartedAt, 0u) << "second frame end restarted the wait";
    EXPECT_EQ(timerStartedAt - lastBytes, 150u);
    advance(1000);
    EXPECT_EQ(timerTicks, 1);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_EQ(view.monitor.size(), 2);
}

TEST_F(EngineTest, BytesAfterTheFrameEndAreTakenWithItAndTheirOwnEndFindsNothing)
{
    click("Command8");
    const vt36::Bytes frame = withCrc("01 03 02 00 FD");
    arrive(vt36::Bytes(frame.begin(), frame.begin() + 4));
    advance(200); // frame end; Timer1 runs
    advance(150);
    arrive(vt36::Bytes(frame.begin() + 4, frame.end()));
    advance(50);  // taken into the buffer before the tick
    advance(100); // Timer1 ticks before the late bytes' own frame end: both pieces at once
    EXPECT_EQ(timerTicks, 1);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    advance(1000); // the late bytes' own frame end: a second parse that finds one stale byte
    EXPECT_EQ(timerTicks, 2);
    EXPECT_EQ(view.monitor.size(), 2);
}

TEST_F(EngineTest, DuringDetectionFrameEndsAndTicksAreIgnored)
{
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

TEST_F(EngineTest, ReplyWaitIsAPreciseTimer)
{
    // A coarse timer may tick 5% early, which would take a reply sooner than 400 ms after its end.
    EXPECT_EQ(timer1.timerType(), Qt::PreciseTimer);
}

TEST_F(EngineTest, EngineKeepsTheIntervalItFinds)
{
    timer1.setInterval(10); // as a search that ran out of ports leaves it
    click("Command8");
    arrive(withCrc("01 03 02 00 FD"));
    advance(200);
    EXPECT_EQ(timer1.interval(), 10);
    advance(50);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
}

// --- Sending -------------------------------------------------------------------------------------

TEST_F(EngineTest, PortClosedShowsMessageKeepsCodeAndSendsNothing)
{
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

TEST_F(EngineTest, SendCommandRefusesTextItCannotConvert)
{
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

TEST_F(EngineTest, MonitorOffStillSendsAndDecodes)
{
    engine.AllowMonitor = false;
    click("Command8");
    reply(withCrc("01 03 02 00 FD"));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_EQ(view.texts["TC"], QStringLiteral("25.3"));
    EXPECT_TRUE(view.monitor.isEmpty());
}

TEST_F(EngineTest, SecondActionBeforeTheReplyDecodesByTheLatestCode)
{
    click("Command10"); // tadjust, Scaled
    click("Command57"); // relayontime, Signed: same function, so the reply is taken by this code
    reply(withCrc("01 03 02 00 FD"));
    EXPECT_EQ(view.texts["relayontime"], QStringLiteral("253"));
    EXPECT_EQ(view.texts["tadjust"], QString());
}

// --- The clock -----------------------------------------------------------------------------------

struct ClockCase {
    const char* name;
    int y, mo, d, h, mi, s;
    const char* shown;
    std::string request;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.shown; }

class ClockAction : public EngineTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockAction, WritesBoxAndBcdFrame)
{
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

TEST_F(EngineTest, ClockRefusedAddressChangesNothing)
{
    view.texts["Slaveaddr"] = QStringLiteral("x");
    const QString before = view.texts["shijian"];
    click("tiamset");
    EXPECT_EQ(view.texts["shijian"], before);
    EXPECT_TRUE(sent().empty());
}

} // namespace
