// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/harness/harness.h"

#include "serial/portnames.h"

#include <QHostAddress>

#ifndef _WIN32
#include <arpa/inet.h>
#endif

namespace vt36::fuzzing {

namespace {
std::string check(const PortNames::Target& target) {
    const QString shown = PortNames::serverUrl(target);
    // What is listed reads back as the very target that is connected.
    if (PortNames::parseServerUrl(shown) != target)
        return "the URL written for a target reads back as another: " + shown.toStdString();
    if (PortNames::hasControlCharacter(target.host) || target.tcpPort == 0)
        return "a host with a control character or port 0 was taken";
    const QByteArray host = target.host.toLatin1();
    if (const auto literal = PortNames::literalAddress(target.host)) {
        // An address connects exactly where its text says, by any reader's rules.
        if (QHostAddress(target.host) != *literal)
            return "Qt reads the address otherwise: " + host.toStdString();
#ifndef _WIN32
        if (literal->protocol() == QAbstractSocket::IPv4Protocol) {
            in_addr c{};
            if (::inet_aton(host.constData(), &c) == 0 || ntohl(c.s_addr) != literal->toIPv4Address())
                return "the C library reads the address otherwise: " + host.toStdString();
        }
#endif
        return {};
    }
    // A name goes to the resolver: neither the C library nor Qt may read it as a number.
    if (!PortNames::isHostName(target.host))
        return "a host that is neither address nor name was taken: " + host.toStdString();
    if (!QHostAddress(target.host).isNull())
        return "a name that Qt reads as an address: " + host.toStdString();
#ifndef _WIN32
    in_addr c{};
    if (::inet_aton(host.constData(), &c) != 0)
        return "a name that the C library reads as an address: " + host.toStdString();
#endif
    return {};
}
} // namespace

std::string urlOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // As a command line gives it and as a port-folder entry holds it.
    for (const QString& text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        if (const auto target = PortNames::parseServerUrl(text)) {
            if (const std::string problem = check(*target); !problem.empty())
                return problem;
            if (PortNames::targetForName(text) != target)
                return "a command line reads the URL otherwise";
        }
    }
    if (const auto entry = PortNames::parseEntryFile(bytes))
        return check(*entry);
    return {};
}

} // namespace vt36::fuzzing
