// SPDX-License-Identifier: GPL-3.0-or-later
// A refusal's words in the window: the module's own exceptions as its refusal, a gateway's 0A and
// 0B as the gateway's answer, each with its code and name.
#include "device/refusal.h"

#include <gtest/gtest.h>

namespace {

struct RefusalRow {
    const char* name;
    std::uint8_t code;
    const char* line;
    const char* message;
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}

class Refusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(Refusal, NamesWhoAnswered) {
    EXPECT_EQ(vt36::refusalLine(GetParam().code).toStdString(), GetParam().line);
    EXPECT_EQ(vt36::refusalMessage(GetParam().code, false).toStdString(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Refusal,
    ::testing::Values(RefusalRow{"module_value", 0x03, "模块拒绝: 异常 03 (非法数据值)",
                                 "模块拒绝了此设置 (异常 03: 非法数据值)。"},
                      RefusalRow{"gateway_path", 0x0A, "网关回答: 异常 0A (不可用网关路径)",
                                 "网关未能把请求送到模块 (异常 0A: 不可用网关路径)。"},
                      RefusalRow{"gateway_target", 0x0B, "网关回答: 异常 0B (网关目标设备响应失败)",
                                 "网关未能把请求送到模块 (异常 0B: 网关目标设备响应失败)。"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
