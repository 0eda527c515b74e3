// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every file vt36ctl writes goes through here. The text goes to a temporary file in the target's
// folder, every write checked, then flushed, synced and closed (each checked) and renamed over the
// target: a reader never sees half a file, and a failure at any step leaves an old file as it was,
// removes the temporary file and says why. A target that is not a regular file (a device node, a
// FIFO, a folder, or a link to one) is refused and never replaced; a link to a regular file is
// written through, the link kept. "-" means standard output.
#include <string>
#include <string_view>

namespace vt36::cli {

// What a write to path would replace: the path itself, or the regular file a link leads to; or
// why it may not be written. Checks only, nothing is made.
struct Target {
    std::string path;  // where the data goes; "-" for standard output
    std::string error; // "cannot write PATH: REASON"
    bool ok() const { return error.empty(); }
};
Target checkTarget(const std::string& path);

class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile(); // not committed: the temporary file goes, the target stays as it was
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Checks the target and makes the temporary file. keepOnAbort: when the program is ended at
    // once (a second Ctrl-C), what was written so far still replaces the target (a log); else the
    // temporary file is removed (a backup is whole or nothing). append: the temporary file starts
    // as a copy of the old one, so rows are added and the whole still replaces it in one rename.
    // Empty, or the reason.
    std::string open(const std::string& path, bool keepOnAbort = false, bool append = false);
    // Writes all of text at once (no buffering); false once a write has failed: error() says why
    // and every later write is refused.
    bool write(std::string_view text);
    // Sync, close, rename, sync the folder. Empty, or the reason (the target is then untouched).
    std::string commit();

    bool isOpen() const { return m_fd >= 0 || m_stdout; }
    const std::string& error() const { return m_error; }
    const std::string& name() const { return m_name; }

private:
    void discard();
    std::string m_name;   // as the user gave it
    std::string m_target; // where the rename goes
    std::string m_temp;
    int m_fd = -1;
    bool m_stdout = false;
    std::string m_error;
};

// Writes text to path whole, as above. Empty, or the reason.
std::string writeFileSafely(const std::string& path, std::string_view text);

// Flushes standard output and standard error and checks them: a write that failed (a full disk, a
// closed pipe) is an error. Empty, or the reason.
std::string checkOutputStreams();

// For a program ended at once by a signal: renames or removes the temporary files still open, as
// each asked. Safe to call from the thread that handles signals.
void finishTemporaryFilesOnAbort();

} // namespace vt36::cli
