// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Port number (1 is COM1) to the device the system opens for it.
//
// Windows: the system's own name, "COM<n>", unless the port folder ($VT36_PORT_DIR) holds a
// serial server's entry for it, named COM<n>-server.txt (a file named COM<n> is the device itself
// there).
// Linux and other Unix systems: a link named COM<n> in the port folder wins; the folder is
// $VT36_PORT_DIR, else $XDG_CONFIG_HOME/vt36/ports, else $HOME/.config/vt36/ports. Without a link,
// a fixed table that keeps USB adapters inside COM1 to COM16, the range the auto-detector scans:
//   COM1-COM4    /dev/ttyS0-/dev/ttyS3
//   COM5-COM12   /dev/ttyUSB0-/dev/ttyUSB7
//   COM13-COM16  /dev/ttyACM0-/dev/ttyACM3
//   COM17-COM100 /dev/ttyS4-/dev/ttyS87
// VT36_PORT_DEFAULTS=0 turns the table off, so that only links count.
//
// An entry COM<n> that is a small regular file instead of a link names a serial server: its one
// line is tcp://HOST:PORT (raw bytes; the server's side keeps its own line settings) or
// rfc2217://HOST:PORT (telnet with the COM-PORT-OPTION, which carries the line settings) or
// modbus-tcp://HOST[:PORT] (a Modbus TCP gateway, port 502 by default: Modbus requests under the
// MBAP header, the gateway's own serial side set on the gateway). A file holding anything else
// names nothing: a typo must not quietly become some other port.
#include <QByteArray>
#include <QString>

#include <cstdint>

#include <functional>
#include <optional>

class QHostAddress;

namespace PortNames {

inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 100;

// The environment values the mapping depends on; unset variables are nullopt.
struct Environment {
    std::optional<QString> portDir;       // VT36_PORT_DIR
    std::optional<QString> xdgConfigHome; // XDG_CONFIG_HOME
    std::optional<QString> home;          // HOME
    std::optional<QString> portDefaults;  // VT36_PORT_DEFAULTS
};

// The folder searched for COM<n> links, or empty when none can be worked out.
QString portDirectory(const Environment& env);

// The device path of port n on Unix, or empty when n names no device. linkExists tells whether a
// link (or any file) of that path exists; it is not followed here.
QString unixDevicePath(int port, const Environment& env,
                       const std::function<bool(const QString&)>& linkExists);

// The process's own environment.
Environment currentEnvironment();

// The device to open for port n on this platform, or empty when n names no device (a serial
// server is no device). A number bound with portForName() gives its bound device name.
QString deviceForPort(int port);

// Numbers above kLastPort are never listed or probed by the window: a program binds the ports
// named on its command line there, for the life of the process.
inline constexpr int kFirstBoundPort = kLastPort + 1;

// The port number for a name given by a user: "COM<n>" (any case) within kFirstPort..kLastPort
// gives n; any other non-empty name (a device path) is bound to a number from kFirstBoundPort on,
// the same name always to the same number. nullopt for an empty name, a COM number out of range, or
// a name with a control character ("COM4\n" is not COM4).
std::optional<int> portForName(const QString& name);

// The name bound to a number by portForName(), or empty.
QString boundName(int port);

// What a port number names: a local device, a serial server reached over the network, or a
// Modbus TCP gateway (the bytes on the connection are Modbus TCP, not the line's RTU frames).
enum class Transport { Device, RawTcp, Rfc2217, ModbusTcp };
// The registered Modbus TCP port, the gateway's when a URL names none.
inline constexpr std::uint16_t kModbusTcpPort = 502;
struct Target {
    Transport transport = Transport::Device;
    QString device; // Device: the name to open
    QString host;   // servers: a host name, an IPv4 address or an IPv6 address without brackets
    std::uint16_t tcpPort = 0;
    bool remote() const { return transport != Transport::Device; }
    bool operator==(const Target&) const = default;
};

// A server URL, tcp://HOST:PORT, rfc2217://HOST:PORT or modbus-tcp://HOST[:PORT] (scheme in any
// case, port 1..65535 in decimal without leading zeros, only the gateway's optional (502), nothing
// else around it), or nullopt. HOST is one of:
//   a DNS name: labels of letters, digits and inner hyphens, the last one beginning with a letter
//     (so that no resolver can read it as one of the C library's number forms: 127.1, 0x7f.1,
//     2130706433, 0177.0.0.1);
//   an IPv4 address of exactly four decimal parts 0..255 without leading zeros;
//   an IPv6 address in brackets (an embedded IPv4 part by the same rule).
std::optional<Target> parseServerUrl(const QString& text);

// The URL of a server target, in the form parseServerUrl() reads back to the same target.
QString serverUrl(const Target& target);

// True when host is an IPv4 address by the rule above ("192.168.1.20", never "192.168.001.020").
bool isStrictIPv4(const QString& host);
// True when host is a DNS name by the rule above.
bool isHostName(const QString& host);

// True when host is an IPv6 address (without brackets), its IPv4 tail by the IPv4 rule.
bool isIPv6Literal(const QString& host);

// The address a server target's host names literally (an IPv4 or IPv6 address), built from its
// own text and never by the C library; nullopt for a DNS name, to be looked up. In the network
// backend (netaddress.cpp) only.
std::optional<QHostAddress> literalAddress(const QString& host);

// True when the name holds a control character (a line end, an escape, DEL...): no port has one.
bool hasControlCharacter(const QString& name);

// An entry file's contents: one URL line, blanks around it and one line end allowed.
inline constexpr qsizetype kMaxEntryFileBytes = 256;
std::optional<Target> parseEntryFile(const QByteArray& contents);

// A name given on a command line: a server URL when it has a scheme ("...://"), else a device.
std::optional<Target> targetForName(const QString& name);

// The one decision of what port n names here, or nullopt when it names nothing. Every program
// asks this; deviceForPort() gives the device of a Device target.
std::optional<Target> targetForPort(int port);

// True when port n names a serial server or a gateway (anything reached over the network).
bool isServerPort(int port);
// True when port n names a Modbus TCP gateway.
bool isGatewayPort(int port);

// True when the device at path is a pseudo-terminal (always false where there are none).
bool isPseudoTerminal(const QString& path);

} // namespace PortNames
