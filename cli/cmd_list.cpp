// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace vt36::cli {

namespace {

// Prints the table of known settings, as aligned text or as a JSON array, without opening a port.
// The small helpers each turn one setting into the text of one column, and both output forms share
// them, so they agree on caption, type, register and access. Values that this PC's port cannot
// follow are added to the JSON rows, or listed as notes after the text table.
std::string captionOf(const Setting& s) {
    std::string c = s.group ? s.group : "";
    if (s.row)
        c += std::string(" ") + s.row;
    return c;
}

const char* typeName(ValueType t) {
    switch (t) {
    case ValueType::Tenths:
        return "tenths";
    case ValueType::TenthsOrError:
        return "tenths";
    case ValueType::Signed:
        return "signed";
    case ValueType::Unsigned:
        return "unsigned";
    case ValueType::List:
        return "list";
    case ValueType::OnOff:
        return "on/off";
    case ValueType::SensorCode:
        return "sensor";
    case ValueType::Clock:
        return "clock";
    case ValueType::Guard:
        return "action";
    }
    // Kept outside the switch, so a value that matches no case still gets a text.
    return "?";
}

std::string accessText(const Setting& s) {
    return std::string(s.readable() ? "r" : "-") + (s.writable() ? "w" : "-");
}

std::string registerText(const Setting& s) {
    // The last register is reg + count - 1: two registers from 0x0010 end at 0x0011. The sum is an
    // int, hence the cast back to 16 bits.
    return s.count > 1 ? hex4(s.reg) + "-" + hex4(static_cast<std::uint16_t>(s.reg + s.count - 1))
                       : hex4(s.reg);
}

// The value words of a line setting that this PC's port cannot follow ("56000"); set refuses
// them unless --force.
std::vector<std::string> cannotFollow(const Setting& s) {
    std::vector<std::string> out;
    // Other settings return an empty list, which leaves out both the JSON field and the note.
    if (!isLineKey(s.key))
        return out;
    // The separator must match the one valueWords puts between its words, or the pieces will not
    // parse.
    const QStringList words = QString::fromStdString(valueWords(s)).split(QStringLiteral(", "));
    for (const QString& w : words) {
        const ParsedValue v = parseValue(s, w.toStdString());
        // A piece that does not parse as a value is skipped, so only real values are tested
        // against the port.
        if (v.ok() && !pcCannotFollow(s, v.words).empty())
            out.push_back(w.toStdString());
    }
    return out;
}

} // namespace

int cmdList(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'list' takes no arguments");
    if (ss.opt.json) {
        QJsonArray rows;
        for (const Setting& s : allSettings()) {
            QJsonObject o;
            o["key"] = s.key;
            o["caption"] = QString::fromStdString(captionOf(s));
            o["register"] = QString::fromStdString(registerText(s));
            o["type"] = typeName(s.type);
            o["unit"] = s.unit;
            o["values"] = QString::fromStdString(valueWords(s));
            o["access"] = QString::fromStdString(accessText(s));
            QJsonArray refused;
            for (const auto& w : cannotFollow(s))
                refused.append(QString::fromStdString(w));
            if (!refused.isEmpty())
                o["pc_cannot_follow"] = refused;
            rows.append(o);
        }
        ss.con.out << jsonText(QJsonDocument(rows));
        return kExitDone;
    }
    std::size_t keyWidth = 0;
    for (const Setting& s : allSettings())
        keyWidth = std::max(keyWidth, std::strlen(s.key));
    // Units hold non-ASCII letters ("°C"): pad by characters, not bytes.
    auto padded = [](const std::string& text, std::size_t width) {
        // QString counts "°C" as 2 characters where UTF-8 has 3 bytes, so a width of 4 adds two
        // spaces.
        const auto chars = static_cast<std::size_t>(QString::fromStdString(text).size());
        // The test comes before the subtraction because both are unsigned: a text wider than its
        // column would otherwise wrap round to a huge padding.
        return text + std::string(chars < width ? width - chars : 0, ' ');
    };
    ss.con.out << padded("KEY", keyWidth) << "  ACCESS  REGISTER       TYPE      UNIT  VALUES  (CAPTION)\n";
    for (const Setting& s : allSettings())
        ss.con.out << padded(s.key, keyWidth) << "  " << padded(accessText(s), 6) << "  "
                   << padded(registerText(s), 13) << "  " << padded(typeName(s.type), 8) << "  "
                   << padded(s.unit, 4) << "  " << valueWords(s) << "  (" << captionOf(s) << ")\n";
    // A second pass, so that the notes follow the finished table instead of breaking its rows.
    for (const Setting& s : allSettings())
        if (const auto words = cannotFollow(s); !words.empty())
            ss.con.out
                << "Note: " << s.key << " " << joined(words)
                << ": this PC's port cannot be set to that, so the module would be out of reach after the "
                   "write; set, restore and apply refuse it unless --force.\n";
    return kExitDone;
}

} // namespace vt36::cli
