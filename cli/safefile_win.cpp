// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

namespace vt36::cli {

// Windows: the same rules on QSaveFile, which writes a temporary file beside the target and
// replaces it on commit; a target that is not a regular file is refused before.

Target checkTarget(const std::string& path) {
    if (path == "-")
        return {path, {}};
    const QFileInfo info(QString::fromStdString(path));
    auto refuse = [&](const std::string& why) { return Target{path, "cannot write " + path + ": " + why}; };
    if (path.empty())
        return refuse("no file name");
    if (!info.exists()) {
        if (!info.absoluteDir().exists())
            return refuse("the folder " + info.absolutePath().toStdString() + " does not exist");
        return {path, {}};
    }
    // For a link, the file behind it is checked and returned, so that one is replaced and not the
    // link.
    const QFileInfo target(info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath());
    if (!target.isFile())
        return refuse("it is not a regular file; not replaced");
    if (!target.isWritable())
        return refuse("the file is read-only");
    return {target.absoluteFilePath().toStdString(), {}};
}

namespace {
// Holds the QSaveFile that belongs to each SafeFile, with a null entry made on first request. The
// map is per thread, so a SafeFile must be opened, written, committed and destroyed on the same
// thread.
std::unique_ptr<QSaveFile>& saveFileOf(const SafeFile* f) {
    static thread_local std::map<const SafeFile*, std::unique_ptr<QSaveFile>> files;
    return files[f];
}
} // namespace

SafeFile::~SafeFile() {
    discard();
}

// Destroying a QSaveFile that was not committed removes its temporary file and leaves the target
// as it was. m_error is kept for the caller to return.
void SafeFile::discard() {
    saveFileOf(this).reset();
    m_stdout = false;
    m_fd = -1;
}

std::string SafeFile::open(const std::string& path, bool, bool append) {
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
    // A reference to the map entry, so that write() and commit() find the object assigned here.
    auto& f = saveFileOf(this);
    f = std::make_unique<QSaveFile>(QString::fromStdString(t.path));
    if (!f->open(QIODevice::WriteOnly)) {
        m_error = "cannot write " + path + ": " + f->errorString().toStdString();
        f.reset();
        return m_error;
    }
    // Not a descriptor here: 0 marks the file as open, and discard() sets it back to -1.
    m_fd = 0;
    if (append) {
        QFile old(QString::fromStdString(t.path));
        // The old content is read whole from the target, which stays untouched while the temporary
        // file is filled. If write() failed, m_error is already set and is kept; otherwise the
        // reading failed and old has the reason.
        if (old.exists() && (!old.open(QIODevice::ReadOnly) || !write(old.readAll().toStdString()))) {
            m_error =
                m_error.empty() ? "cannot read " + path + ": " + old.errorString().toStdString() : m_error;
            discard();
            return m_error;
        }
    }
    return {};
}

bool SafeFile::write(std::string_view text) {
    if (!m_error.empty())
        return false;
    if (m_stdout) {
        std::cout.write(text.data(), std::streamsize(text.size()));
        return std::cout ? true : (m_error = "cannot write standard output", false);
    }
    auto& f = saveFileOf(this);
    // Flushing each time brings an error such as a full disk out here, at the write that caused
    // it. Without a QSaveFile there is no reason to add to the message.
    if (!f || f->write(text.data(), qint64(text.size())) != qint64(text.size()) || !f->flush()) {
        m_error = "cannot write " + m_name + (f ? ": " + f->errorString().toStdString() : "");
        return false;
    }
    return true;
}

std::string SafeFile::commit() {
    if (m_stdout) {
        std::cout.flush();
        m_stdout = false;
        return std::cout ? m_error : (m_error = "cannot write standard output");
    }
    auto& f = saveFileOf(this);
    // After an earlier error commit() is not called on the QSaveFile, so the discard() below drops
    // the new content. The error text must be taken before that, while f still exists.
    if (m_error.empty() && (!f || !f->commit()))
        m_error = "cannot write " + m_name + (f ? ": " + f->errorString().toStdString() : "");
    discard();
    return m_error.empty() ? m_error : m_error + "; the old file, if any, is as it was";
}

std::string writeFileSafely(const std::string& path, std::string_view text) {
    SafeFile f;
    if (std::string e = f.open(path); !e.empty())
        return e;
    // A failure here stays in m_error and is returned by commit().
    f.write(text);
    return f.commit();
}

std::string checkOutputStreams() {
    std::cout.flush();
    std::cerr.flush();
    // Text can be held up in the C++ stream or in the C buffer, and ferror() also reports an
    // earlier failure on stdout.
    if (!std::cout.good() || std::fflush(stdout) != 0 || std::ferror(stdout))
        return "cannot write standard output";
    return {};
}

void finishTemporaryFilesOnAbort() {}

} // namespace vt36::cli
