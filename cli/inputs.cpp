// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/inputs.h"

#include "modbus/bytes.h"

#include <QFile>
#include <QString>

#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace vt36::cli {

// Vets a backup file before its text is used, finds repeated keys in JSON, and makes text fit for
// a terminal. The file is judged by type and size first, then read up to a bound. The key check
// walks the JSON token by token, comparing decoded keys within each object. Printing is a separate
// path: PrintableBuf gathers what a stream writes and sends it through printable() to the buffer
// behind it.
FileText readFileBounded(const std::string& path, std::size_t maxBytes) {
    auto refuse = [&](const std::string& why) { return FileText{{}, "cannot read " + path + ": " + why}; };
    namespace fs = std::filesystem;
    std::error_code ec;
    // Checked before opening: opening a FIFO would wait for a writer, reading a device never ends.
    const fs::file_status st = fs::status(fs::u8path(path), ec);
    // Tested ahead of ec, which may also be set for a missing file, so that this case has one
    // fixed wording.
    if (st.type() == fs::file_type::not_found)
        return refuse("No such file or directory");
    // A status that could not be had gives the system's reason here, rather than falling to the
    // switch's default as an odd file type.
    if (ec)
        return refuse(ec.message());
    switch (st.type()) {
    case fs::file_type::regular:
        break;
    case fs::file_type::directory:
        return refuse("it is a folder, not a file");
    case fs::file_type::fifo:
        return refuse("it is a FIFO, not a regular file");
    case fs::file_type::character:
    case fs::file_type::block:
        return refuse("it is a device, not a regular file");
    default:
        return refuse("it is not a regular file");
    }
    const auto size = fs::file_size(fs::u8path(path), ec);
    if (ec)
        return refuse(ec.message());
    const std::string limit = std::to_string(maxBytes / 1024) + " KiB";
    // A file of exactly maxBytes is accepted, here and after the read.
    if (size > maxBytes)
        return refuse("it is " + std::to_string(size) + " bytes; a backup is at most " + limit);
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return refuse(f.errorString().toStdString());
    // It may have grown since: never more than the bound, and one byte to tell.
    QByteArray text = f.read(qint64(maxBytes) + 1);
    if (f.error() != QFileDevice::NoError)
        return refuse(f.errorString().toStdString());
    if (std::size_t(text.size()) > maxBytes)
        return refuse("it is over " + limit + ", more than a backup can be");
    // The empty error is what makes ok() true, so an empty file also counts as read.
    return {text, {}};
}

namespace {

// A walk over valid JSON that reads object keys and skips values, with its own stack (no recursion,
// whatever the nesting).
class KeyWalk {
public:
    explicit KeyWalk(const QByteArray& t) : m_t(t) {}

    // Keeps one Level per open object or array. Commas and colons are stepped over without checks,
    // since the text is taken to be valid JSON. The walk stops at the first repeat.
    std::string firstDuplicate() {
        // keys stays empty for an array. name is the key the level is the value of, empty for the
        // root and for an array's elements, which therefore add nothing to the path.
        struct Level {
            bool object;
            std::set<QString> keys;
            std::string name;
        };
        std::vector<Level> stack;
        std::string pendingKey;
        while (skipSpace()) {
            const char c = m_t[m_at];
            if (c == '{' || c == '[') {
                // The key just read names the new level. It is then cleared, so that in
                // {"a":[{"b":1,"b":2}]} the inner object has no name and the result is "a.b".
                stack.push_back({c == '{', {}, pendingKey});
                pendingKey.clear();
                ++m_at;
            } else if (c == '}' || c == ']') {
                if (!stack.empty())
                    stack.pop_back();
                ++m_at;
            } else if (c == ',' || c == ':') {
                ++m_at;
            } else if (c == '"') {
                const std::size_t start = m_at;
                const QString s = readString();
                skipSpace();
                // A string is a key only directly inside an object and before a colon. Space may
                // stand between the two, hence the skip first.
                const bool isKey = !stack.empty() && stack.back().object && m_at < size() && m_t[m_at] == ':';
                if (isKey) {
                    const std::string raw = s.toStdString();
                    // Compared after decoding, and only within this object: the same key in a
                    // sibling or nested object is no duplicate.
                    if (!stack.back().keys.insert(s).second) {
                        std::string where;
                        for (const Level& l : stack)
                            if (!l.name.empty())
                                where += l.name + ".";
                        return where + raw;
                    }
                    pendingKey = raw;
                } else {
                    // This string was a value, so the key before it is used up and must not name a
                    // later level.
                    pendingKey.clear();
                }
                if (m_at == start) // no progress: not valid JSON after all
                    return {};
            } else {
                // A number, true, false or null.
                while (m_at < size() &&
                       std::string_view(",}] \t\r\n").find(m_t[m_at]) == std::string_view::npos)
                    ++m_at;
                pendingKey.clear();
            }
        }
        return {};
    }

private:
    std::size_t size() const { return std::size_t(m_t.size()); }

    // False means the end of the text, which ends the walk.
    bool skipSpace() {
        while (m_at < size() && std::string_view(" \t\r\n").find(m_t[m_at]) != std::string_view::npos)
            ++m_at;
        return m_at < size();
    }

    // A string literal from its opening quote, escapes decoded.
    QString readString() {
        QString out;
        // Plain bytes are converted in whole runs, not one at a time, so that a multi-byte UTF-8
        // character is decoded in one piece. Neither a quote nor a backslash byte can occur inside
        // such a character.
        std::size_t runStart = ++m_at;
        auto flushRun = [&] {
            out += QString::fromUtf8(m_t.constData() + runStart, qsizetype(m_at - runStart));
        };
        while (m_at < size() && m_t[m_at] != '"') {
            if (m_t[m_at] != '\\') {
                ++m_at;
                continue;
            }
            flushRun();
            if (m_at + 1 >= size())
                break;
            const char e = m_t[m_at + 1];
            // Steps over the backslash and the letter together, so an escaped quote does not end
            // the literal.
            m_at += 2;
            switch (e) {
            case 'b':
                out += QChar(0x08);
                break;
            case 'f':
                out += QChar(0x0C);
                break;
            case 'n':
                out += QChar(0x0A);
                break;
            case 'r':
                out += QChar(0x0D);
                break;
            case 't':
                out += QChar(0x09);
                break;
            case 'u': {
                int v = 0;
                for (int i = 0; i < 4 && m_at < size(); ++i, ++m_at)
                    v = v * 16 + std::max(hexDigit(m_t[m_at]), 0);
                out += QChar(char16_t(v));
                break;
            }
            // An escaped quote, backslash or slash stands for itself.
            default:
                out += QChar(char16_t(static_cast<unsigned char>(e)));
                break;
            }
            runStart = m_at;
        }
        flushRun();
        if (m_at < size())
            ++m_at; // the closing quote
        return out;
    }

    const QByteArray& m_t;
    std::size_t m_at = 0;
};

// Length of the UTF-8 sequence at s[i], 0 when it is not a valid one.
std::size_t utf8Length(std::string_view s, std::size_t i, char32_t* code) {
    // The lead byte's top bits give the length, and its remaining bits start the value. For E2 82
    // AC, n is 3 and v goes 0x2, 0x82, 0x20AC.
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    char32_t v = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2)
            return 0;
        v = (v << 6) | (c & 0x3F);
    }
    // The smallest value that needs each length, indexed by n. C0 AF would decode to 0x2F, below
    // 0x80, and is refused.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0; // overlong, out of range, or a lone surrogate
    *code = v;
    return n;
}

} // namespace

// KeyWalk keeps only a reference to the text, so json must outlive the walk, as it does within
// this call.
std::string duplicateKey(const QByteArray& json) {
    return KeyWalk(json).firstDuplicate();
}

std::string printable(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t code = 0;
        const std::size_t n = utf8Length(s, i, &code);
        if (n == 0) {
            const auto b = static_cast<unsigned char>(s[i]);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
            // Only the one bad byte is consumed; decoding resumes at the next, so valid text after
            // it is kept.
            ++i;
            continue;
        }
        // Tested on the decoded value: U+009B arrives as the bytes C2 9B and is caught here, while
        // a lone 9B byte was already escaped above as invalid.
        const bool control = (code < 0x20 && code != '\n' && code != '\r' && code != '\t') || code == 0x7F ||
                             (code >= 0x80 && code <= 0x9F);
        if (control && code < 0x80) {
            out += "\\x";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        } else if (control) {
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out;
}

// No put area is ever set, so each character written arrives here. Text waits in m_pending until a
// newline, 4096 bytes or a flush; an eof argument only asks for the flush.
PrintableBuf::int_type PrintableBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    m_pending += traits_type::to_char_type(c);
    if (c == '\n' || m_pending.size() >= 4096)
        return sync() == 0 ? c : traits_type::eof();
    return c;
}

int PrintableBuf::sync() {
    if (!m_pending.empty()) {
        const std::string text = printable(m_pending);
        // Emptied before the write, so a failed write is not repeated by the next sync.
        m_pending.clear();
        if (m_to->sputn(text.data(), std::streamsize(text.size())) != std::streamsize(text.size()))
            return -1;
    }
    // The target is flushed even when nothing was pending, so a flush reaches the real output.
    return m_to->pubsync();
}

} // namespace vt36::cli
