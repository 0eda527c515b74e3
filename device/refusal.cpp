// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/refusal.h"

#include <QCoreApplication>

namespace vt36 {

namespace {
// Two upper-case hex digits, padded with a zero: 3 gives "03" and 0x0A gives "0A".
QString code2(std::uint8_t code) {
    return QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
}
} // namespace

QString exceptionName(std::uint8_t code) {
    // The names of the Modbus application protocol's exception codes.
    switch (code) {
    case 0x01:
        return QCoreApplication::translate("Refusal", "非法功能");
    case 0x02:
        return QCoreApplication::translate("Refusal", "非法数据地址");
    case 0x03:
        return QCoreApplication::translate("Refusal", "非法数据值");
    case 0x04:
        return QCoreApplication::translate("Refusal", "从站设备故障");
    case 0x05:
        return QCoreApplication::translate("Refusal", "确认");
    case 0x06:
        return QCoreApplication::translate("Refusal", "从站设备忙");
    case 0x08:
        return QCoreApplication::translate("Refusal", "存储奇偶性差错");
    case 0x0A:
        return QCoreApplication::translate("Refusal", "不可用网关路径");
    case 0x0B:
        return QCoreApplication::translate("Refusal", "网关目标设备响应失败");
    default:
        break;
    }
    // Reached by a code with no case above, such as 0x07 or 0x09, so callers always get a name to
    // put beside the number.
    return QCoreApplication::translate("Refusal", "未知异常");
}

namespace {
// 0A and 0B come from a gateway that did not reach the module, never from the module itself.
bool gatewayCode(std::uint8_t code) {
    return code == 0x0A || code == 0x0B;
}
} // namespace

// Both wordings take the code as %1 and its name as %2, filled by one arg call; a translation may
// reorder them but has to keep both.
QString refusalLine(std::uint8_t code) {
    if (gatewayCode(code))
        return QCoreApplication::translate("Refusal", "网关回答: 异常 %1 (%2)")
            .arg(code2(code), exceptionName(code));
    return QCoreApplication::translate("Refusal", "模块拒绝: 异常 %1 (%2)")
        .arg(code2(code), exceptionName(code));
}

// The gateway test comes before the reset test on purpose. With code 0x0B and resetRequest true
// the text says the gateway did not get the request to the module; testing resetRequest first
// would blame the module and advise a power cycle for a request it never received. A reset refused
// with 0x03 gets the power-up advice, and another write refused with 0x03 gets the plain last
// message.
QString refusalMessage(std::uint8_t code, bool resetRequest) {
    if (gatewayCode(code))
        return QCoreApplication::translate("Refusal", "网关未能把请求送到模块 (异常 %1: %2)。")
            .arg(code2(code), exceptionName(code));
    if (resetRequest) {
        return QCoreApplication::translate("Refusal", "复位通信参数失败: 模块拒绝 (异常 %1: %2)。\n"
                                                      "模块只在上电后 2 秒内接受复位: 请给模块重新上电，"
                                                      "并在 2 秒内点击“复位通信参数”。")
            .arg(code2(code), exceptionName(code));
    }
    return QCoreApplication::translate("Refusal", "模块拒绝了此设置 (异常 %1: %2)。")
        .arg(code2(code), exceptionName(code));
}

} // namespace vt36
