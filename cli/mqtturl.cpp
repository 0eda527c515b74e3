// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqtturl.h"

#include "modbus/bytes.h"
#include "serial/portnames.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vt36::cli {

namespace {

constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
constexpr const char* kUsage = "give mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX or mqtts://...";
// Room for the port, the address and "/line/status" under it in any broker's topic.
constexpr std::size_t kLongestPrefix = 256;

// UTF-8 without control characters (C0, DEL, C1), as MQTT wants a topic and a user name.
bool isCleanText(std::string_view text) {
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return false;
    return std::none_of(decoded.begin(), decoded.end(), [](QChar c) {
        return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
    });
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Where the authority of an mqtt(s) URL begins and ends in text, or nothing when it is none.
struct Parts {
    bool tls;
    std::size_t authorityAt, authorityEnd;
};
std::optional<Parts> splitUrl(std::string_view url) {
    for (const auto& [scheme, tls] : {std::pair{std::string_view("mqtt://"), false}, {"mqtts://", true}}) {
        if (url.substr(0, scheme.size()) == scheme) {
            const std::size_t at = scheme.size();
            const std::size_t slash = url.find('/', at);
            return Parts{tls, at, slash == std::string_view::npos ? url.size() : slash};
        }
    }
    return std::nullopt;
}

} // namespace

std::string regularFileError(const std::string& path, const std::string& option) {
    // A FIFO would block the open for ever, a device could be read without end: files only.
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists())
        return option + ": there is no file " + path;
    if (!info.isFile())
        return option + ": " + path + " is no regular file (a FIFO, a device or a folder is not read)";
    if (!info.isReadable())
        return option + ": cannot read " + path;
    return {};
}

std::string MqttTarget::where() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<MqttTarget> parseMqttUrl(std::string_view url, std::string* error) {
    auto bad = [&](std::string why) -> std::optional<MqttTarget> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    const auto parts = splitUrl(url);
    if (!parts)
        return bad(std::string("the broker's address is no MQTT URL: ") + kUsage);
    MqttTarget t;
    t.tls = parts->tls;
    std::string_view authority = url.substr(parts->authorityAt, parts->authorityEnd - parts->authorityAt);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view info = authority.substr(0, at);
        const auto colon = info.find(':');
        const auto user = percentDecoded(info.substr(0, colon));
        if (!user || user->empty())
            return bad("the user name in the broker's URL is empty or badly percent-encoded");
        if (!isCleanText(*user))
            return bad("the user name in the broker's URL holds a control character or is no UTF-8");
        t.user = *user;
        if (colon != std::string_view::npos) {
            auto password = percentDecoded(info.substr(colon + 1));
            if (!password)
                return bad("the password in the broker's URL is badly percent-encoded");
            if (password->find('\0') != std::string::npos)
                return bad("the password in the broker's URL holds a NUL (%00)");
            t.password = std::move(*password);
        }
        authority = authority.substr(at + 1);
    }
    // The host by the one rule every address of this program follows (the ports' servers too): a
    // DNS name whose last label begins with a letter, four decimal parts without leading zeros, or
    // [IPv6] without a zone; nothing a resolver might read as one of the C library's number forms.
    std::string_view hostText = authority, portText;
    bool v6 = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return bad("the broker's IPv6 address has no closing ']'");
        hostText = authority.substr(1, close - 1);
        v6 = true;
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return bad("the broker's address has text after ']'");
        portText = rest.empty() ? rest : rest.substr(1);
        if (!rest.empty() && portText.empty())
            return bad("the broker's port is empty");
    } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        hostText = authority.substr(0, colon);
        portText = authority.substr(colon + 1);
        if (portText.empty())
            return bad("the broker's port is empty");
    }
    if (hostText.empty())
        return bad(std::string("the broker's URL names no host: ") + kUsage);
    const QString host = QString::fromLatin1(hostText.data(), static_cast<qsizetype>(hostText.size()));
    if (v6 ? !PortNames::isIPv6Literal(host)
           : !PortNames::isStrictIPv4(host) && !PortNames::isHostName(host)) {
        const bool printable =
            std::all_of(hostText.begin(), hostText.end(), [](char c) { return c > ' ' && c < 0x7f; });
        return bad(
            "the broker's host " +
            (printable && hostText.size() <= 253 ? "'" + std::string(hostText) + "' " : std::string()) +
            "is none of a DNS name whose last label begins with a letter, an IPv4 address of four "
            "decimal parts 0..255 without leading zeros, or an [IPv6] address without a zone");
    }
    t.host = std::string(hostText);
    t.port = t.tls ? kTlsPort : kPlainPort;
    if (!portText.empty()) {
        int port = 0;
        const auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.front() == '0' || ec != std::errc() || ptr != portText.data() + portText.size() ||
            port < 1 || port > 65535)
            return bad("the broker's port must be 1..65535, in decimal without leading zeros");
        t.port = port;
    }
    std::string_view raw =
        parts->authorityEnd < url.size() ? url.substr(parts->authorityEnd + 1) : std::string_view();
    if (raw.find('?') != std::string_view::npos)
        return bad("the broker's URL holds a '?': an MQTT URL has no query (give '?' in the prefix as %3F)");
    // Decoded as the user name and password are: %2F is a level's '/', %23 the wildcard '#'.
    auto decoded = percentDecoded(raw);
    if (!decoded)
        return bad("the topic prefix is badly percent-encoded (a '%' takes two hex digits)");
    std::string_view prefix = *decoded;
    while (!prefix.empty() && prefix.back() == '/')
        prefix.remove_suffix(1);
    if (prefix.empty())
        return bad(std::string("the broker's URL names no topic prefix (mqtt://HOST/plant/line1): ") +
                   kUsage);
    if (prefix.size() > kLongestPrefix)
        return bad("the topic prefix is longer than " + std::to_string(kLongestPrefix) + " bytes");
    if (!isCleanText(prefix))
        return bad("the topic prefix holds a control character or is no UTF-8");
    if (prefix.find_first_of("+#") != std::string_view::npos)
        return bad("the topic prefix must not hold '+' or '#' (they are MQTT wildcards)");
    if (prefix.front() == '$')
        return bad("the topic prefix must not begin with '$' (the broker's own topics, such as $SYS)");
    if (prefix.find("//") != std::string_view::npos || prefix.front() == '/')
        return bad("the topic prefix must not hold an empty level ('//')");
    t.prefix = std::string(prefix);
    return t;
}

std::string completePassword(MqttTarget& target, const std::optional<std::string>& passwordFile) {
    const char* fromEnv = std::getenv(kPasswordVariable);
    const bool env = fromEnv && *fromEnv;
    const int sources = (target.password ? 1 : 0) + (env ? 1 : 0) + (passwordFile ? 1 : 0);
    if (sources > 1)
        return std::string("give the broker's password one way only: in the URL, in ") + kPasswordVariable +
               " or with --mqtt-password-file";
    if (env) {
        target.password = fromEnv;
        // Wiped where it stands too (ps e and /proc/<pid>/environ show the environment the program
        // started with), and not handed on to anything this program starts.
        std::memset(const_cast<char*>(fromEnv), 0, std::strlen(fromEnv));
        qunsetenv(kPasswordVariable);
    } else if (passwordFile) {
        if (std::string e = regularFileError(*passwordFile, "--mqtt-password-file"); !e.empty())
            return e;
        std::ifstream in(*passwordFile, std::ios::binary);
        if (!in)
            return "--mqtt-password-file: cannot read " + *passwordFile;
        // The first line only, and only so much of it: a wrong file named here is not read whole.
        constexpr std::size_t kLongest = 4096;
        std::string line(kLongest + 1, '\0');
        in.read(line.data(), static_cast<std::streamsize>(line.size()));
        line.resize(static_cast<std::size_t>(in.gcount()));
        line = line.substr(0, line.find('\n'));
        if (line.size() > kLongest)
            return "--mqtt-password-file: the first line of " + *passwordFile + " is too long for a password";
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return "--mqtt-password-file: " + *passwordFile + " holds no password on its first line";
        target.password = line;
    }
    if (target.password && target.user.empty())
        return "a password for the broker needs a user name (mqtt://USER@HOST/PREFIX)";
    return {};
}

namespace {
// Where the password of an mqtt(s) URL is, with the ':' before it: [at, end). Nothing when none.
std::optional<std::pair<std::size_t, std::size_t>> passwordSpan(std::string_view url) {
    const auto parts = splitUrl(url);
    if (!parts)
        return std::nullopt;
    const std::string_view authority =
        url.substr(parts->authorityAt, parts->authorityEnd - parts->authorityAt);
    const auto at = authority.rfind('@');
    const auto colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos)
        return std::nullopt;
    return std::pair{parts->authorityAt + colon, parts->authorityAt + at};
}

// The value of --mqtt in args at i ("--mqtt URL" or "--mqtt=URL"): where its URL begins, or npos.
template <typename Args> std::size_t mqttValueAt(const Args& args, int& i, int count) {
    const std::string_view a(args[i]);
    if (a == "--mqtt" && i + 1 < count) {
        ++i;
        return 0;
    }
    return a.substr(0, 7) == "--mqtt=" ? 7 : std::string::npos;
}
} // namespace

void takePasswordsOut(std::vector<std::string>& args, int argc, char** argv) {
    const int count = static_cast<int>(args.size());
    for (int i = 0; i < count; ++i) {
        if (args[i] == "--")
            break;
        const std::size_t urlAt = mqttValueAt(args, i, count);
        if (urlAt == std::string::npos)
            continue;
        const auto span = passwordSpan(std::string_view(args[i]).substr(urlAt));
        const auto target = parseMqttUrl(std::string_view(args[i]).substr(urlAt), nullptr);
        // With the variable set already the URL keeps its password, and watch refuses the two.
        if (!span || !target || !target->password || std::getenv(kPasswordVariable))
            continue;
        qputenv(kPasswordVariable, QByteArray::fromStdString(*target->password));
        args[i].erase(urlAt + span->first, span->second - span->first);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--")
            break;
        const std::size_t urlAt = mqttValueAt(argv, i, argc);
        if (urlAt == std::string::npos)
            continue;
        const auto span = passwordSpan(argv[i] + urlAt);
        if (!span)
            continue;
        // mqtt://user:secret@host/p becomes mqtt://user@host/p, the rest of the space zeroed.
        char* to = argv[i] + urlAt + span->first;
        char* from = argv[i] + urlAt + span->second;
        const std::size_t tail = std::strlen(from) + 1;
        std::memmove(to, from, tail);
        std::memset(to + tail, 0, static_cast<std::size_t>(from - to));
    }
}

std::string portTopic(std::string_view port) {
    std::string out(port);
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        out = out.substr(scheme + 3);
        while (!out.empty() && out.back() == '/')
            out.pop_back();
        if (!out.empty() && out.front() == '[') {
            const auto close = out.find(']');
            if (close != std::string::npos)
                out = out.substr(1, close - 1) + out.substr(close + 1);
        }
        if (const auto colon = out.rfind(':'); colon != std::string::npos)
            out[colon] = '_';
    }
    while (!out.empty() && out.front() == '/')
        out.erase(0, 1);
    for (char& c : out)
        if (c == '/' || c == '+' || c == '#')
            c = '_';
    return out.empty() ? std::string("_") : out;
}

} // namespace vt36::cli
