// SPDX-License-Identifier: GPL-3.0-or-later
// Address 0, the window's default, where one module on the bench answers under its own address;
// and the time-bound writes that must not wait for the line's echo to be learnt.
#include "enginefixture.h"

#include "device/guards.h"

#include <string>

namespace {

constexpr auto kSeveralModules = "多个模块在地址 0 应答: 请将通迅地址设为模块自己的地址";

class AddressZero : public EngineTest {
protected:
    AddressZero() { view.texts["Slaveaddr"] = QStringLiteral("0"); }

    // Modules on the line by their address: each answers a read of register 0 with its value and
    // a write with its echo under its own address, to a request for 0 or for itself.
    void modules(std::vector<std::pair<std::uint8_t, std::uint16_t>> stations) {
        fake().onWrite = [this, stations](int, const vt36::Bytes& request) {
            for (const auto& [station, value] : stations) {
                if (request[0] != 0 && request[0] != station)
                    continue;
                vt36::Bytes answer = request[1] == 0x06
                                         ? vt36::Bytes(request.begin(), request.end() - 2)
                                         : vt36::Bytes{station, 0x03, 0x02, std::uint8_t(value >> 8),
                                                       std::uint8_t(value & 0xFF)};
                answer[0] = station;
                Module1::AppendCRC(answer);
                fake().deliver(kPort, answer);
            }
        };
    }
    void readTemperature() {
        view.texts["TC"] = QStringLiteral("untouched");
        click("Command8");
        advance(3000);
    }
};

TEST_F(AddressZero, AWriteTheModuleTakesIsConfirmedByItsEcho) {
    modules({{1, 235}});
    view.texts["tadjust"] = QStringLiteral("1.5");
    click("Command9");
    advance(3000);
    ASSERT_EQ(sent(), std::vector<std::string>{"00 06 00 97 00 0F 79 F3"});
    EXPECT_TRUE(view.monitor.contains(QStringLiteral("接收: \r\n01 06 00 97 00 0F 78 22")))
        << view.monitor.join(u'|').toStdString();
    EXPECT_TRUE(view.monitor.filter(QStringLiteral("未采用")).isEmpty());
    EXPECT_TRUE(view.monitor.filter(QStringLiteral("无应答")).isEmpty());
    ASSERT_FALSE(view.replyStates.empty());
    EXPECT_EQ(view.replyStates.back().state, vt36::ReplyState::Answered);
}

TEST_F(AddressZero, SeveralModulesAnsweringShowNothingAndSaySo) {
    modules({{1, 235}, {2, 999}});
    readTemperature();
    EXPECT_EQ(view.texts["TC"], QString());
    EXPECT_TRUE(view.monitor.contains(QString::fromUtf8(kSeveralModules)))
        << view.monitor.join(u'|').toStdString();
    ASSERT_FALSE(view.replyStates.empty());
    EXPECT_EQ(view.replyStates.back().state, vt36::ReplyState::NoAnswer);
    EXPECT_EQ(view.replyStates.back().words, QString::fromUtf8(kSeveralModules));
}

TEST_F(AddressZero, TheAnsweringStationIsKeptUntilARequestGetsNoAnswer) {
    modules({{1, 235}});
    readTemperature();
    EXPECT_EQ(view.texts["TC"], QStringLiteral("23.5"));
    // Another station's frame in the next request's wait is never the module's answer.
    fake().onWrite = [this](int, const vt36::Bytes&) { fake().deliver(kPort, withCrc("05 03 02 03 E7")); };
    readTemperature();
    EXPECT_EQ(view.texts["TC"], QString());
    // That request got no answer of the module's: a module swapped on the bench is taken now.
    modules({{5, 240}});
    for (int i = 0; i < 80 && engine.isDraining(); ++i)
        advance(50);
    readTemperature();
    EXPECT_EQ(view.texts["TC"], QStringLiteral("24"));
}

// A reset is taken only within two seconds of the module's power-up: it goes out at the click,
// whatever the line's echo is not known yet, and what came back is judged afterwards.
struct ResetCase {
    const char* name;
    int address;
    bool adapterEchoes;
    bool moduleAnswers;
};

void PrintTo(const ResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetAtOnce : public EngineTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetAtOnce, GoesOutAtTheClickAndIsConfirmedOnlyByAModule) {
    const ResetCase& c = GetParam();
    view.texts["Slaveaddr"] = QString::number(c.address);
    engine.setLineEchoes(std::nullopt); // as a port just opened
    fake().onWrite = [this, c](int, const vt36::Bytes& request) {
        if (c.adapterEchoes)
            fake().deliver(kPort, request);
        if (!c.moduleAnswers)
            return; // at 0: a module that acts on the reset but answers no broadcast
        vt36::Bytes answer =
            request[1] == 0x06 ? vt36::Bytes(request.begin(), request.end() - 2) : hexBytes("00 03 02 00 FD");
        answer[0] = 1;
        Module1::AppendCRC(answer);
        fake().deliver(kPort, answer);
    };
    const vt36::Bytes reset = withCrc(std::string(c.address == 0 ? "00" : "01") + " 06 01 09 " +
                                      Module1::HexField(vt36::kResetGuardValue >> 8) + " " +
                                      Module1::HexField(vt36::kResetGuardValue & 0xFF));
    click("Command25");
    ASSERT_FALSE(sent().empty()) << "nothing went out at the click";
    EXPECT_EQ(sent()[0], hexText(reset));
    advance(5000);
    EXPECT_EQ(view.messageTexts(), c.moduleAnswers ? QStringList{QStringLiteral("复位成功")} : QStringList{})
        << view.monitor.join(u'|').toStdString();
    ASSERT_FALSE(view.replyStates.empty());
    EXPECT_EQ(view.replyStates.front().state,
              c.moduleAnswers ? vt36::ReplyState::Answered : vt36::ReplyState::NoAnswer);
}

INSTANTIATE_TEST_SUITE_P(Lines, ResetAtOnce,
                         ::testing::Values(ResetCase{"plain_line_with_module", 1, false, true},
                                           ResetCase{"plain_line_no_module", 1, false, false},
                                           ResetCase{"echoing_adapter_with_module", 1, true, true},
                                           ResetCase{"echoing_adapter_no_module", 1, true, false},
                                           ResetCase{"address_0_module_answers", 0, false, true},
                                           ResetCase{"address_0_broadcast_unanswered", 0, false, false},
                                           ResetCase{"address_0_echoing_adapter_unanswered", 0, true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
