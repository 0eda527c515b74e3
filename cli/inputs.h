// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checks on what comes from outside before it is used: a backup file before it is read whole, its
// JSON's keys, and any text of ours that reaches the terminal.
#include <QByteArray>

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vt36::cli {

// No backup comes near this: one module's file is about 2 KB. A larger file (or /dev/zero) is
// refused before it is read.
inline constexpr std::size_t kMaxBackupBytes = 1024 * 1024;

struct FileText {
    QByteArray text;
    std::string error; // "cannot read PATH: REASON"
    bool ok() const { return error.empty(); }
};

// Reads a regular file of at most maxBytes whole; refuses anything else (a FIFO, a device, a
// folder, a larger file) without reading it, and never waits for a writer.
FileText readFileBounded(const std::string& path, std::size_t maxBytes);

// The first key that one object of a valid JSON text holds twice, with the path of the objects
// around it ("settings.alarm_temp_high"); empty when every key is single. Escaped spellings of one
// key ("ver\u0073ion") count as the same key.
std::string duplicateKey(const QByteArray& json);

// Text as a terminal may receive it: control characters (C0 but for newline, carriage return and
// tab; DEL; C1) as \x1b, \x7f, \u009b, and bytes that are not UTF-8 as \xNN.
std::string printable(std::string_view text);

// A stream buffer that passes everything through printable() on its way to another: what vt36ctl
// prints on standard error can carry no terminal control sequence, whatever input it quotes.
class PrintableBuf : public std::streambuf {
public:
    explicit PrintableBuf(std::streambuf* to) : m_to(to) {}
    ~PrintableBuf() override { PrintableBuf::sync(); }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    std::streambuf* m_to;
    std::string m_pending;
};

} // namespace vt36::cli
