// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The broker of watch --mqtt as its URL names it, its password, and the topic level of a port.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt36::cli {

struct MqttTarget {
    bool tls = false;
    std::string host;
    int port = 0; // 1883, or 8883 for mqtts
    std::string user;
    std::optional<std::string> password;
    std::string prefix;            // no slash at either end
    std::string caFile;            // mqtts only; empty: the system's CA store
    std::string certFile, keyFile; // mqtts only: the client's certificate and key, both or neither
    int keepAliveS = 15;           // the broker notices a watch cut off within 1.5 x this

    // host:port, for messages (never the user or the password).
    std::string where() const;
};

// mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX or mqtts://... (USER and PASSWORD percent-encoded
// where they hold ':', '@' or '/'). Nothing, and the reason in error, when the URL is not one; the
// reason never repeats the password.
std::optional<MqttTarget> parseMqttUrl(std::string_view url, std::string* error);

// Why the file named by option cannot serve as a CA, certificate, key or password file (none, not
// a regular file: a FIFO or a device is never opened, so nothing blocks), or "".
std::string regularFileError(const std::string& path, const std::string& option);

// Takes the password from the environment (kPasswordVariable) or a file when the URL has none. An
// error text when more than one source gives one, the file cannot be read, or a password comes
// without a user name.
inline constexpr const char* kPasswordVariable = "VT36_MQTT_PASSWORD";
std::string completePassword(MqttTarget& target, const std::optional<std::string>& passwordFile);

// The password of a --mqtt URL among args moves into kPasswordVariable (unless that is set already:
// then the URL keeps it, and watch refuses the two), so that nothing passes it on in a command
// line; and it is overwritten in place in argv, so that ps and /proc/<pid>/cmdline show the URL
// without it. args is argv's copy, without the program's name.
void takePasswordsOut(std::vector<std::string>& args, int argc, char** argv);

// The topic level of a port as it was given: "COM3" as it is, a server URL "tcp://host:4001" as
// "host_4001"; '/', '+' and '#' (which would change the topic's levels) become '_'.
std::string portTopic(std::string_view port);

} // namespace vt36::cli
