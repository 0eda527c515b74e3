// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A lock that runs sharing one file (several applies adding to one report) take before they read
// and replace it, so that each adds its rows to what the one before left and the header is written
// once. Held until destroyed; the lock goes with the process however it ends.
#include <string>

namespace vt36::cli {

class FileLock {
public:
    // Waits for the lock of path (a file that may not exist yet). error() says why it failed.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
    long long m_handle = -1;
};

} // namespace vt36::cli
