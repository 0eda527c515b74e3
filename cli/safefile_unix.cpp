// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/safefile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt36::cli {

namespace {

// Writes an output file so that the target keeps its old content until the new content is
// complete. checkTarget() decides whether a path may be replaced and which file it names;
// SafeFile::open() then makes a temporary file in the same folder, write() fills it, and commit()
// syncs it, checks the target again and renames it into place. The first error stays in m_error,
// stops later writes and comes back from commit(). A global list under a mutex lets
// finishTemporaryFilesOnAbort() settle the temporary files still open. The path "-" means standard
// output and needs no temporary file.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 means the root folder: for "/a", substr(0, 0) would give an empty
    // name.
    return slash == 0 ? "/" : path.substr(0, slash);
}

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The temporary files still open, for an abort from the signal thread.
struct Pending {
    std::string temp, target;
    // If true, an abort renames the temporary file over the target, keeping what was written so
    // far; if false, it is deleted.
    bool keep;
};
std::mutex g_pendingMutex;
std::vector<Pending> g_pending;

void track(const std::string& temp, const std::string& target, bool keep) {
    std::lock_guard lock(g_pendingMutex);
    g_pending.push_back({temp, target, keep});
}

void untrack(const std::string& temp) {
    std::lock_guard lock(g_pendingMutex);
    std::erase_if(g_pending, [&](const Pending& p) { return p.temp == temp; });
}

// The mode an ordinary new file would get: with a umask of 022, 0666 becomes 0644. ::umask() tells
// the mask only while setting another for the whole process, so the static does this once and
// restores it at once.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

} // namespace

Target checkTarget(const std::string& path) {
    auto refuse = [&](const std::string& why) { return Target{path, "cannot write " + path + ": " + why}; };
    if (path == "-")
        return {path, {}};
    if (path.empty())
        return refuse("no file name");
    // lstat() looks at the link itself. With stat(), a link to a missing file would give ENOENT
    // and pass for a new file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return refuse(std::strerror(errno));
        // A new file: its folder must be there.
        struct stat dir {};
        const std::string folder = folderOf(path);
        if (::stat(folder.c_str(), &dir) != 0)
            return refuse("the folder " + folder + " does not exist");
        if (!S_ISDIR(dir.st_mode))
            return refuse(folder + " is not a folder");
        return {path, {}};
    }
    std::string where = path;
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // stat() follows the link and overwrites st, so the checks below judge the file behind it.
        // The resolved path becomes the target, so the later rename replaces that file and leaves
        // the link in place.
        if (::stat(path.c_str(), &st) != 0 || !::realpath(path.c_str(), resolved))
            return refuse("it is a link to a file that does not exist; not followed");
        where = resolved;
        if (!S_ISREG(st.st_mode))
            return refuse("it is a link to " + where + ", " + kindOf(st.st_mode) + "; not replaced");
    } else if (!S_ISREG(st.st_mode)) {
        return refuse(std::string("it is ") + kindOf(st.st_mode) + ", not a regular file; not replaced");
    }
    // Marked read-only is kept, also for root, who could replace it.
    if ((st.st_mode & 0222) == 0)
        return refuse("the file is read-only");
    // The mode bits do not tell whether this user may write, or whether the file system is mounted
    // read-only; access() does.
    if (::access(where.c_str(), W_OK) != 0)
        return refuse(errno == EACCES || errno == EROFS ? "the file is read-only" : std::strerror(errno));
    return {where, {}};
}

SafeFile::~SafeFile() {
    discard();
}

// Can be called in any state, also twice, since each member is reset once its resource is
// released. m_error is left alone so that callers can still return it afterwards.
void SafeFile::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        untrack(m_temp);
        m_temp.clear();
    }
    m_stdout = false;
}

std::string SafeFile::open(const std::string& path, bool keepOnAbort, bool append) {
    discard();
    m_name = path;
    m_error.clear();
    const Target t = checkTarget(path);
    if (!t.ok())
        return m_error = t.error;
    if (t.path == "-") {
        m_stdout = true;
        return {};
    }
    m_target = t.path;
    const std::string base =
        m_target.substr(m_target.rfind('/') == std::string::npos ? 0 : m_target.rfind('/') + 1);
    // rename() cannot cross file systems, so the temporary file goes beside the target. For
    // "/a/b.txt" the template is "/a/.b.txt.XXXXXX", and mkstemp() writes the final name into this
    // same string.
    std::string temp = folderOf(m_target) + "/." + base + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return m_error = "cannot write " + path + ": " + std::strerror(errno) +
                         " (making a temporary file in " + folderOf(m_target) + ")";
    // The new file gets the old one's permissions, or the usual ones for a new file.
    struct stat old {};
    const mode_t mode = ::stat(m_target.c_str(), &old) == 0 ? mode_t(old.st_mode & 07777) : newFileMode();
    ::fchmod(fd, mode);
    m_fd = fd;
    m_temp = temp;
    track(m_temp, m_target, keepOnAbort);
    // Appending first copies the old content into the temporary file, so commit() still replaces
    // the file as a whole. If there is no old file, oldFd stays negative and the loop is skipped.
    if (append) {
        const int oldFd = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (oldFd < 0 && errno != ENOENT) {
            m_error = "cannot read " + path + ": " + std::strerror(errno);
            discard();
            return m_error;
        }
        char buf[65536];
        for (ssize_t n; oldFd >= 0 && (n = ::read(oldFd, buf, sizeof buf)) != 0;) {
            if (n < 0 && errno == EINTR)
                continue;
            // When write() fails it has already set m_error, so only a read error needs a message
            // here.
            if (n < 0 || !write(std::string_view(buf, std::size_t(n)))) {
                if (n < 0)
                    m_error = "cannot read " + path + ": " + std::strerror(errno);
                ::close(oldFd);
                const std::string e = m_error;
                discard();
                return e;
            }
        }
        if (oldFd >= 0)
            ::close(oldFd);
    }
    return {};
}

bool SafeFile::write(std::string_view text) {
    if (!m_error.empty())
        return false;
    if (m_stdout) {
        std::cout.write(text.data(), std::streamsize(text.size()));
        if (!std::cout) {
            m_error = "cannot write standard output";
            return false;
        }
        return true;
    }
    if (m_fd < 0) {
        m_error = "cannot write " + m_name + ": not open";
        return false;
    }
    while (!text.empty()) {
        const ssize_t n = ::write(m_fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A call may take only part of the text: of 100 bytes with 60 taken, 40 go round again. A
        // result of 0 sets no errno, so it is reported as a full disk instead of looping on.
        if (n <= 0) {
            m_error = "cannot write " + m_name + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        text.remove_prefix(std::size_t(n));
    }
    return true;
}

std::string SafeFile::commit() {
    if (m_stdout) {
        std::cout.flush();
        m_stdout = false;
        return std::cout ? m_error : (m_error = "cannot write standard output");
    }
    // The message is built before discard(), whose own system calls could change errno. An error
    // already in m_error is kept.
    auto failed = [&](const char* step) {
        if (m_error.empty())
            m_error = "cannot write " + m_name + ": " + std::strerror(errno) + " (" + step + ")";
        discard();
        return m_error + "; the old file, if any, is as it was";
    };
    if (!m_error.empty()) {
        discard();
        return m_error + "; the old file, if any, is as it was";
    }
    if (m_fd < 0)
        return m_error = "cannot write " + m_name + ": not open";
    if (::fsync(m_fd) != 0)
        return failed("sync");
    // m_fd is cleared first so that discard() does not close the same descriptor again when
    // close() reports an error.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failed("close");
    // The target may have changed since it was checked: never rename over what is no regular file.
    if (const Target again = checkTarget(m_name); !again.ok() || again.path != m_target) {
        m_error = again.ok() ? "cannot write " + m_name + ": it changed while being written" : again.error;
        return failed("check");
    }
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return failed("rename");
    // After the rename the temporary name is gone, so discard() must find nothing left to unlink.
    untrack(m_temp);
    m_temp.clear();
    // The rename itself is durable only once the folder is synced.
    const int dir = ::open(folderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string writeFileSafely(const std::string& path, std::string_view text) {
    SafeFile f;
    if (std::string e = f.open(path); !e.empty())
        return e;
    // The result can be ignored: a failed write stays in m_error, and commit() then drops the file
    // and returns the error.
    f.write(text);
    return f.commit();
}

std::string checkOutputStreams() {
    // Cleared so that a number left by some earlier call is not given as the reason.
    errno = 0;
    std::cout.flush();
    std::cerr.flush();
    const bool outOk = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!outOk)
        return std::string("cannot write standard output") +
               (errno ? std::string(": ") + std::strerror(errno) : "");
    return {};
}

void finishTemporaryFilesOnAbort() {
    std::lock_guard lock(g_pendingMutex);
    for (const Pending& p : g_pending) {
        if (p.keep)
            ::rename(p.temp.c_str(), p.target.c_str());
        else
            ::unlink(p.temp.c_str());
    }
    g_pending.clear();
}

} // namespace vt36::cli
