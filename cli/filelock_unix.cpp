// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/filelock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vt36::cli {

// The file's folder is locked, not the file: the file is replaced by a rename, and a lock on the
// old one would not hold back a run that opens the new one. No lock file is left behind.
FileLock::FileLock(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = "cannot lock " + path + ": " + std::strerror(errno);
        return;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        m_error = "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return;
    }
    m_handle = fd;
}

FileLock::~FileLock() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

} // namespace vt36::cli
