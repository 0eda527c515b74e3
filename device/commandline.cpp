// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/commandline.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace vt36::commandline {

namespace {

// Arguments pass through QString; one that would not come back byte for byte (not UTF-8) is
// stood in for by a marker and restored afterwards.
constexpr char kMarker = '\x01';

// Swaps an argument for a marker and its index, and back. The second put() returns the marker
// followed by "1", and take() of that returns kept[1] unchanged. The indexes are positions in
// kept, so entries must not be removed or reordered while a marker is in use.
struct Stash {
    std::vector<std::string> kept;
    QString put(const std::string& bytes) {
        kept.push_back(bytes);
        return QString(QChar(kMarker)) + QString::number(kept.size() - 1);
    }
    std::string take(const QString& s) const {
        // Text without the marker, or with an index that is not valid, is returned as plain UTF-8.
        if (s.size() > 1 && s[0] == QChar(kMarker)) {
            bool ok = false;
            const auto i = s.mid(1).toULongLong(&ok);
            if (ok && i < kept.size())
                return kept[i];
        }
        return s.toStdString();
    }
};

// An argument that contains the marker itself also fails, so typed text cannot be mistaken for a
// stash entry. A lone byte 0xFF fails the round trip: it decodes to the replacement character and
// comes back as three bytes.
bool clean(const std::string& bytes) {
    return bytes.find(kMarker) == std::string::npos && QString::fromStdString(bytes).toStdString() == bytes;
}

// True for "a=1", false for "--a=1" and "a". rfind with position 0 looks at the first character
// only.
bool keyValue(const std::string& a) {
    return a.find('=') != std::string::npos && a.rfind('-', 0) != 0;
}

// Qt's own words for the two errors it finds, in ours.
std::string reworded(const QString& qtError, const std::map<QString, const Row*>& byName) {
    // These match Qt's English wording; a message in other words is handed on as it is.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    if (const auto m = missing.match(qtError); m.hasMatch()) {
        // Rows are keyed without the two dashes, so they are cut from the option Qt names.
        const auto row = byName.find(m.captured(1).mid(2));
        const char* needs = row != byName.end() && row->second->needs ? row->second->needs : "a value";
        return m.captured(1).toStdString() + " needs " + needs;
    }
    // Qt quotes the whole argument, in which the value is by now a stash marker; cutting at "="
    // turns "--help=1" into "--help takes no value".
    if (const auto m = unexpected.match(qtError); m.hasMatch())
        return m.captured(1).section(QLatin1Char('='), 0, 0).toStdString() + " takes no value";
    return qtError.toStdString();
}

} // namespace

// Rewrites the arguments so that Qt can carry them, lets Qt match them against the rows, then
// restores the original bytes. Options come out in the order typed, with repeats kept. On an error
// only out.error is filled, and options and arguments stay empty.
Parsed parse(const std::vector<Row>& rows, const std::vector<std::string>& args) {
    Parsed out;
    QCommandLineParser parser;
    // A single dash introduces one-letter options, so "-help" is read as -h, -e and so on, and
    // fails at -e.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    std::map<QString, const Row*> byName;
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.name).mid(2);
        QStringList names{name};
        if (name == QLatin1String("help"))
            names.prepend(QStringLiteral("h"));
        QCommandLineOption option(names);
        if (row.takes != Takes::Nothing)
            option.setValueName(QStringLiteral("VALUE"));
        parser.addOption(option);
        for (const QString& n : names)
            byName[n] = &row;
    }

    Stash stash;
    // Qt skips the first entry as the program's name; without this one the first real argument
    // would be lost.
    QStringList list{QStringLiteral("program")};
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnd) {
            list << stash.put(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            list << QStringLiteral("--");
            continue;
        }
        const auto eq = a.find('=');
        const bool longOption = a.rfind("--", 0) == 0;
        const std::string name = longOption ? a.substr(0, eq) : a;
        if (longOption || (a.size() > 1 && a[0] == '-')) {
            // A name has to reach Qt as it is to be matched, so it cannot be stashed; one that
            // would not survive QString is refused here.
            if (!clean(name)) {
                out.error = "unknown option " + name;
                return out;
            }
            const auto row = byName.find(QString::fromStdString(name).mid(2));
            // An option with a value only sometimes: make it always have one, empty for none.
            if (longOption && eq == std::string::npos && row != byName.end() &&
                row->second->takes == Takes::KeyValueOrNothing) {
                // The next argument is consumed only if it looks like key=value. After such an
                // option "a=1" becomes its value, while "file" stays a positional argument.
                const bool next = i + 1 < args.size() && keyValue(args[i + 1]);
                list << QString::fromStdString(name) + QLatin1Char('=') +
                            (next ? stash.put(args[++i]) : QString());
                continue;
            }
            if (longOption && eq != std::string::npos)
                list << QString::fromStdString(name) + QLatin1Char('=') + stash.put(a.substr(eq + 1));
            else
                list << QString::fromStdString(a);
            continue;
        }
        // A lone "-" also arrives here, and Qt treats it as positional.
        list << (clean(a) ? QString::fromStdString(a) : stash.put(a));
    }

    if (!parser.parse(list)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString& n = unknown.front();
            out.error =
                std::string(n.size() == 1 ? "unknown option -" : "unknown option --") + n.toStdString();
        } else {
            out.error = reworded(parser.errorText(), byName);
        }
        return out;
    }
    // Counts how often each option has been met. values() lists all values of an option in order,
    // so the first occurrence takes entry 0 and the second entry 1.
    std::map<QString, qsizetype> used;
    for (const QString& typed : parser.optionNames()) {
        const Row* row = byName.at(typed);
        const QString canonical = QString::fromLatin1(row->name).mid(2);
        Given g{row->name, {}, false};
        if (row->takes != Takes::Nothing) {
            const QStringList values = parser.values(canonical);
            const qsizetype at = used[canonical]++;
            if (at < values.size())
                g.value = stash.take(values[at]);
            // A required value counts as given even when empty, as in "--name="; for an optional
            // one, empty means that none was given.
            g.hasValue = row->takes == Takes::Value || !g.value.empty();
        }
        out.options.push_back(std::move(g));
    }
    for (const QString& a : parser.positionalArguments())
        out.arguments.push_back(stash.take(a));
    return out;
}

std::string writeStandardOutput(const std::string& text) {
    // Cleared so that an error left by an earlier call is not reported as the cause.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush is part of the test because buffered output may fail only when it is really
    // written, for example on a full disk.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return {};
    // Saved before the message is built, since those calls may change errno.
    const int e = errno;
    return std::string("standard output: ") + (e != 0 ? std::strerror(e) : "write failed");
}

// Returns the exit status: 0 once the text is written, 1 if standard output failed.
int answer(const char* program, const std::string& text) {
    const std::string why = writeStandardOutput(text);
    if (why.empty())
        return 0;
    std::fprintf(stderr, "%s: %s\n", program, why.c_str());
    return 1;
}

// Returns 2, which sets a wrong command line apart from the 1 of a failed write. The text goes to
// stderr, so piped output stays free of it.
int usage(const char* program, const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, why.c_str(), program);
    return 2;
}

} // namespace vt36::commandline
