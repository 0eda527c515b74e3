// SPDX-License-Identifier: GPL-3.0-or-later
#include "detect/portproblem.h"

#include "serial/portnames.h"

#include <QCoreApplication>

namespace vt36 {

// Puts the cause of a failed open into translated words: a full message for a box, or a few words
// for the search log. Both functions choose by PortProblem in a switch without a default, and the
// general text after it serves Busy. The texts are translated on each call, so they follow the
// translators installed at that moment. A separate survey collects the local devices this user may
// not open.
QString permissionRemedy() {
    return QCoreApplication::translate(
        "PortProblem", "在 Linux 上，串口设备属于 dialout 组: 请执行 sudo usermod -aG dialout $USER，"
                       "然后注销并重新登录。");
}

// rate appears only in the text for a refused rate; the other texts name the port. The device is
// looked up now, so COM3 may read "COM3 (/dev/ttyUSB0)", or plain "COM3" when no device is known.
QString openFailureText(int port, std::int32_t rate, PortProblem problem) {
    const QString name = QStringLiteral("COM%1").arg(port);
    const QString device = inspectPort(port).device;
    // Both values go in with one arg() call, so a "%1" inside a device path would not be replaced
    // in turn.
    const QString where = device.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, device);
    switch (problem) {
    case PortProblem::RateRefused:
        return QCoreApplication::translate("PortProblem",
                                           "打开串口失败: 本机串口不支持 %1 波特率。\n请选择其他波特率。")
            .arg(rate);
    case PortProblem::NoSuchPort:
        return QCoreApplication::translate("PortProblem",
                                           "打开串口失败: %1 不存在。\n请检查串口线或 USB 转换器是否已连接。")
            .arg(where);
    case PortProblem::NoPermission:
        return QCoreApplication::translate("PortProblem", "打开串口失败: 没有权限打开 %1。\n").arg(where) +
               permissionRemedy();
    case PortProblem::NoServer:
        return QCoreApplication::translate(
                   "PortProblem", "打开串口失败: 无法连接 %1 的串口服务器。\n请检查网络和服务器地址。")
            .arg(where);
    case PortProblem::NotSerial:
        return QCoreApplication::translate("PortProblem",
                                           "打开串口失败: %1 不是串口设备。\n请检查端口文件夹中的链接。")
            .arg(where);
    case PortProblem::Busy:
        break;
    }
    return QCoreApplication::translate(
               "PortProblem", "打开串口失败: %1 无法打开。\n它可能正被其他程序使用，或不接受所选的线路设置。")
        .arg(where);
}

// The result is never left empty by a cause without its own case, because the search log appends
// it after a comma.
QString searchFailureWords(PortProblem problem) {
    switch (problem) {
    case PortProblem::RateRefused:
        return QCoreApplication::translate("PortProblem", "本机不支持此波特率");
    case PortProblem::NoSuchPort:
        return QCoreApplication::translate("PortProblem", "串口不存在");
    case PortProblem::NoPermission:
        return QCoreApplication::translate("PortProblem", "没有权限打开串口");
    case PortProblem::NoServer:
        return QCoreApplication::translate("PortProblem", "无法连接串口服务器");
    case PortProblem::NotSerial:
        return QCoreApplication::translate("PortProblem", "不是串口设备");
    case PortProblem::Busy:
        break;
    }
    return QCoreApplication::translate("PortProblem", "串口无法打开");
}

QStringList forbiddenDevices() {
    QStringList out;
    for (int n = PortNames::kFirstPort; n <= PortNames::kLastPort; ++n) {
        const PortInspection p = inspectPort(n);
        // Only a local device that is present but closed to the user counts; remote ports and
        // missing devices are passed over. If COM1 and COM5 lead to the same device, it is listed
        // once.
        if (p.named && !p.remote && p.exists && !p.accessible && !out.contains(p.device))
            out << p.device;
    }
    return out;
}

} // namespace vt36
