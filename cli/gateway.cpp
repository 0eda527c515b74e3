// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/gateway.h"

#include "serial/portnames.h"

#include <QString>

#include <algorithm>

namespace vt36::cli {

// Decides whether a port name leads to a Modbus TCP gateway, directly by its transport or through
// the entry of a numbered port, and words what is then held back. The port test and the test of a
// setting's key together decide a refusal, and the restore filter reuses the refusal's text in its
// notes. An empty result means there is nothing to object to.
bool isGatewayPort(const std::string& port) {
    const auto target = PortNames::targetForName(QString::fromStdString(port));
    if (target && target->transport == PortNames::Transport::ModbusTcp)
        return true;
    // COM<n> of the port folder: its entry decides.
    const auto number = PortNames::portForName(QString::fromStdString(port));
    return number && *number <= PortNames::kLastPort && PortNames::isGatewayPort(*number);
}

bool gatewayOwns(const Setting& s) {
    const std::string key = s.key;
    return key == "baud_rate" || key == "stop_bits" || key == "parity";
}

std::string gatewayRefusal(const std::string& port, const Setting& s) {
    if (!gatewayOwns(s) || !isGatewayPort(port))
        return {};
    // keepGatewayLine() cuts the leading "key: " off this text by length, so the two must change
    // together.
    return std::string(s.key) + ": " + port +
           " is a Modbus TCP gateway, whose serial side keeps its own settings: written, it would take "
           "the module off the gateway's line";
}

std::string lineOptionsNote(const Options& opt) {
    std::vector<std::string> given;
    for (const char* name : {"--baud", "--stop-bits", "--parity", "--rates"})
        if (opt.given.count(name))
            given.push_back(name);
    if (given.empty() || !isGatewayPort(opt.port))
        return {};
    std::string names;
    // Three names join as "--baud, --stop-bits and --parity", two with " and " alone.
    for (std::size_t i = 0; i < given.size(); ++i)
        names += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    return names + (given.size() == 1 ? " does" : " do") + " not apply to " + opt.port +
           ": a Modbus TCP gateway sets its serial side itself";
}

std::vector<std::string> keepGatewayLine(const Options& opt, std::vector<BackupEntry>& entries) {
    std::vector<std::string> notes;
    if (opt.force || !isGatewayPort(opt.port))
        return notes;
    const auto owned = [](const BackupEntry& e) { return gatewayOwns(*e.setting); };
    // The notes come before the erase, while the entries are still there to quote. For baud_rate,
    // substr drops 9 + 2 characters: the key, the colon and the space.
    for (const BackupEntry& e : entries)
        if (owned(e))
            notes.push_back(
                std::string(e.setting->key) + "=" + e.word + " left as the module has it: " +
                gatewayRefusal(opt.port, *e.setting).substr(std::string(e.setting->key).size() + 2) +
                " (--force writes it)");
    entries.erase(std::remove_if(entries.begin(), entries.end(), owned), entries.end());
    return notes;
}

} // namespace vt36::cli
