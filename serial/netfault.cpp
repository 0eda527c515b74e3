// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/netfault.h"

#include <QCoreApplication>

namespace Net {

// Turns bytes chosen by the server into one line fit for a message: surrounding whitespace goes,
// 0x20 to 0x7E stay as they are, and the rest become hex escapes, so a tab inside "a<tab>b" gives
// a\x09b. A backslash passes unescaped, so the result cannot be turned back into the bytes.
QString printable(const QByteArray& text) {
    QString out;
    const QByteArray trimmed = text.trimmed();
    for (char c : trimmed) {
        // Bounds the output, not the input, before each character. An escape adds four characters,
        // so 159 can grow to 163 before the dots; text ending at exactly 160 gets none.
        if (out.size() >= 160) {
            out += QStringLiteral("...");
            break;
        }
        // Where char is signed, 0xE9 would be negative and not be written as \xe9.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return out;
}

// Only ServerMessage and NoNetworkModule use the detail; a socket's error string stored with
// Refused or Closed is not shown here.
std::string describe(const Failure& failure) {
    switch (failure.fault) {
    case Fault::None:
        return "no fault";
    case Fault::NameNotFound:
        return "the server's name does not resolve";
    case Fault::LookupTimedOut:
        return "the server's name found no answer in time";
    case Fault::Refused:
        return "the server refused the connection (nothing listens on that port)";
    case Fault::Unreachable:
        return "the server cannot be reached (no route to it)";
    case Fault::TimedOut:
        return "the server did not answer the connection in time";
    case Fault::NoComPort:
        return "the server refuses RFC 2217 (the line settings cannot be sent): use tcp:// for a raw port";
    case Fault::NotTelnet:
        return "the server does not answer the RFC 2217 negotiation: it looks like a raw TCP port (use "
               "tcp://)";
    case Fault::ServerMessage:
        // NetBackend::noteLoss has already put these words through printable(), so they are
        // escaped and bounded.
        return "the server says: " + failure.detail.toStdString();
    case Fault::Closed:
        return "the server closed the connection";
    case Fault::NotReading:
        return "the server takes nothing of what is sent: the connection was dropped";
    case Fault::TelnetFlood:
        return "the server floods telnet requests: the connection was dropped";
    case Fault::Cancelled:
        return "connecting was cancelled";
    case Fault::NoNetworkModule:
        return failure.detail.toStdString();
    }
    // Reached only by a value that matches no case above.
    return "unknown fault";
}

// The translated counterpart of describe(), except that no fault gives an empty string. The
// Chinese literals are the lookup keys and the text shown when no translation is found, so editing
// one detaches its existing translations.
QString describeForWindow(const Failure& failure) {
    switch (failure.fault) {
    case Fault::None:
        return {};
    case Fault::NameNotFound:
        return QCoreApplication::translate("Net", "服务器名称无法解析");
    case Fault::LookupTimedOut:
        return QCoreApplication::translate("Net", "服务器名称解析超时");
    case Fault::Refused:
        return QCoreApplication::translate("Net", "服务器拒绝连接");
    case Fault::Unreachable:
        return QCoreApplication::translate("Net", "无法到达服务器");
    case Fault::TimedOut:
        return QCoreApplication::translate("Net", "连接服务器超时");
    case Fault::NoComPort:
        return QCoreApplication::translate("Net", "服务器不支持 RFC 2217");
    case Fault::NotTelnet:
        return QCoreApplication::translate("Net", "服务器未应答 RFC 2217 协商(可能是原始 TCP 端口)");
    case Fault::ServerMessage:
        // Only the prefix is translated; the server's words follow as received.
        return QCoreApplication::translate("Net", "服务器消息: ") + failure.detail;
    case Fault::Closed:
        return QCoreApplication::translate("Net", "服务器已断开连接");
    case Fault::NotReading:
        return QCoreApplication::translate("Net", "服务器不接收数据, 连接已断开");
    case Fault::TelnetFlood:
        return QCoreApplication::translate("Net", "服务器发送大量 telnet 命令, 连接已断开");
    case Fault::Cancelled:
        return QCoreApplication::translate("Net", "已取消连接");
    case Fault::NoNetworkModule:
        return failure.detail; // the window links its network code in: never seen there
    }
    return {};
}

} // namespace Net
