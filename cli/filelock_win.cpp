// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/filelock.h"

#include <windows.h>

namespace vt36::cli {

// A lock file beside the file, opened by one run at a time and removed when the last closes it.
FileLock::FileLock(const std::string& path) {
    const std::string lock = path + ".lock";
    for (int tries = 0; tries < 600; ++tries) {
        HANDLE h = ::CreateFileA(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = reinterpret_cast<long long>(h);
            return;
        }
        if (::GetLastError() != ERROR_SHARING_VIOLATION)
            break;
        ::Sleep(100);
    }
    m_error = "cannot lock " + path + " (" + lock + ")";
}

FileLock::~FileLock() {
    if (m_handle != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

} // namespace vt36::cli
