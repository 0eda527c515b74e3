// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A module's refusal (a Modbus exception reply) in the window's words: its code and standard name,
// and for an action with a time window of its own, why it was refused.
#include <QString>

#include <cstdint>

namespace vt36 {

// The standard name of an exception code ("非法数据值"); "未知异常" for a code outside the standard.
QString exceptionName(std::uint8_t code);
// The monitor line after a refused reply: "模块拒绝: 异常 03 (非法数据值)"; a gateway's 0A and 0B
// as the gateway's answer, not the module's refusal.
QString refusalLine(std::uint8_t code);
// The message for a write the module refused; resetRequest for the reset of the line settings,
// which the module takes only within two seconds of power-up.
QString refusalMessage(std::uint8_t code, bool resetRequest);

} // namespace vt36
