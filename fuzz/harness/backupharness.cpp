// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/harness/harness.h"

#include "cli/backup.h"
#include "cli/inputs.h"

#include <QByteArray>

namespace vt36::fuzzing {

// Parses one input as a backup file and returns at the first check that fails. Error texts are
// checked before a refused file is let go, so refused input is tested too; an accepted one is
// written out, parsed again and compared with the first reading.
std::string backupOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    // The key walk meets any bytes, not only valid JSON.
    (void)cli::duplicateKey(text);
    const cli::BackupFile file = cli::parseBackup("fuzz.json", text);
    for (const std::string& e : file.errors) {
        const std::string shown = cli::printable(e);
        // Without the cast, a UTF-8 byte such as 0xE5 is -27 where char is signed and would count
        // as below 0x20.
        for (char c : shown)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7F)
                return "an error reaches the terminal with a control character: " + shown;
    }
    if (!file.ok())
        return {};
    // What was accepted is written as a backup and reads back to the same values.
    cli::BackupData backup;
    for (const cli::BackupEntry& e : file.entries)
        backup.settings.emplace_back(e.setting->key, e.word);
    const std::string written = cli::backupJson(backup);
    const cli::BackupFile again = cli::parseBackup("again.json", QByteArray::fromStdString(written));
    if (!again.ok())
        return "a backup written from accepted settings is refused: " + again.errors.front();
    if (again.entries.size() != file.entries.size())
        return "a written backup reads back with another number of settings";
    // The size check above keeps the index in range for both lists; entries are compared by
    // position, so a changed order fails too.
    for (std::size_t i = 0; i < file.entries.size(); ++i)
        if (again.entries[i].setting != file.entries[i].setting ||
            again.entries[i].words != file.entries[i].words)
            return std::string("a written backup reads back otherwise: ") + file.entries[i].setting->key;
    return {};
}

} // namespace vt36::fuzzing
