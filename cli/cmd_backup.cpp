// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/backup.h"
#include "cli/command.h"
#include "cli/safefile.h"
#include "cli/session.h"

#include <QFileInfo>

#include <cctype>
#include <set>

namespace vt36::cli {

namespace {

// A port's name as part of a file name: /dev/ttyUSB0 -> _dev_ttyUSB0, tcp://h:1 -> tcp___h_1.
std::string fileSafe(const std::string& text) {
    std::string out;
    for (char c : text)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return out;
}

std::string replaced(std::string text, const std::string& field, const std::string& value) {
    for (auto at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
    return text;
}

// Where the backups of several modules go: a folder, or a name with {port}, {address} and
// {hardware_id} in it. Empty: one module's FILE (or standard output).
std::string destinationPattern(const Session& ss) {
    if (ss.opt.args.empty())
        return {};
    const std::string& a = ss.opt.args[0];
    if (a.find('{') != std::string::npos)
        return a;
    const QFileInfo info(QString::fromStdString(a));
    if (info.isDir() || a.back() == '/')
        return (a.back() == '/' ? a : a + "/") + "{port}-{address}-{hardware_id}.json";
    return {};
}

int backupOne(Session& ss, const std::string& pattern, std::set<std::string>& written);

} // namespace

int cmdBackup(Session& ss) {
    if (ss.opt.args.size() > 1)
        fail(kExitUsage, "'backup' takes at most one FILE");
    const std::string pattern = destinationPattern(ss);
    // A target that may not be written is refused before the line is used.
    if (!ss.opt.args.empty() && pattern.empty())
        if (const Target t = checkTarget(ss.opt.args[0]); !t.ok())
            fail(kExitUsage, t.error);
    if (manyModules(ss.opt)) {
        // Never one module's file over another's. Checked here, before any port's process starts
        // or anything is read: the name must tell the modules apart by where they are, since two
        // modules can carry one hardware ID.
        if (pattern.empty())
            fail(kExitUsage, "several modules need a folder or a file name pattern with {port}, {address} "
                             "or {hardware_id} (backup FOLDER/ or backup 'line-{port}-{address}.json')");
        const bool byId = pattern.find("{hardware_id}") != std::string::npos;
        const char* why =
            byId ? " (hardware IDs can repeat, so {hardware_id} alone does not tell them apart)" : "";
        if (pattern.find("{address}") == std::string::npos && moduleAddresses(ss.opt).size() > 1)
            fail(kExitUsage, "the pattern '" + pattern + "' can give two modules on a line the same file" +
                                 why + ": add {address}");
        if (pattern.find("{port}") == std::string::npos && ss.opt.ports.size() > 1)
            fail(kExitUsage, "the pattern '" + pattern + "' can give two lines' modules the same file" + why +
                                 ": add {port}");
    }
    std::set<std::string> written;
    return forEachModule(ss, [&](Session& m) { return backupOne(m, pattern, written); });
}

namespace {

int backupOne(Session& ss, const std::string& pattern, std::set<std::string>& written) {
    ss.openPort();
    const auto values = ss.read(readableSettings());
    std::vector<std::string> errors, warnings;
    bool lost = false;
    const BackupData data = backupFrom(ss, values, errors, warnings, lost);
    if (!ss.tagged)
        ss.printStats();
    // A backup that lacks a setting would restore a different module: none is written then.
    if (!errors.empty())
        fail(lost ? kExitNoAnswer : kExitFailed,
             joined(errors, "\nvt36ctl: ") + "\nvt36ctl: no backup written");
    for (const auto& w : warnings)
        ss.con.err << "vt36ctl: warning: " << w << "\n";
    const std::string text = backupJson(data);
    if (ss.opt.args.empty() || (pattern.empty() && ss.opt.args[0] == "-")) {
        ss.con.out << text;
        return kExitDone;
    }
    std::string path = ss.opt.args[0];
    if (!pattern.empty()) {
        path = replaced(replaced(replaced(pattern, "{port}", fileSafe(ss.opt.port)), "{address}",
                                 std::to_string(ss.address)),
                        "{hardware_id}", data.hardwareId.empty() ? "unknown" : data.hardwareId);
        if (!written.insert(path).second)
            fail(kExitFailed, path + " holds another module's backup of this run: not overwritten");
    }
    if (std::string e = writeFileWhole(path, text); !e.empty())
        fail(kExitFailed, e);
    if (ss.tagged)
        ss.con.out << ss.tag() << path << "\n";
    return kExitDone;
}

} // namespace

} // namespace vt36::cli
