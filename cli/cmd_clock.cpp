// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"

#include <QDateTime>
#include <QJsonObject>

namespace vt36::cli {

int cmdClock(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'clock' takes no arguments (--set takes the PC clock)");
    const Setting& clock = settingOrFail("clock");
    // Only --set writes; the check comes before the port is opened.
    if (ss.opt.setClock)
        ss.needYesForBroadcastWrite();
    ss.openPort();
    std::string word;
    if (ss.opt.setClock) {
        // Local time to the second, with no UTC offset in the text. It is taken after the port is
        // open, so that opening does not make it late.
        const std::string now = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
        const ParsedValue v = parseValue(clock, now);
        if (!v.ok())
            fail(kExitUsage, "the PC clock: " + v.error);
        // A failed write returns its own status, and no time is printed.
        const int status = ss.execute({{&clock, v.words, now}}, !ss.opt.noVerify);
        if (status != kExitDone)
            return status;
        // What is printed after --set is the time sent, not a fresh reading of the module's clock.
        word = now;
    } else {
        const auto values = ss.read({&clock});
        const auto& v = values.at("clock");
        if (!v.word)
            fail(v.lost ? kExitNoAnswer : kExitFailed, "clock: " + v.error);
        word = *v.word;
    }
    if (ss.opt.json) {
        QJsonObject o;
        o["clock"] = QString::fromStdString(word);
        ss.con.out << jsonText(QJsonDocument(o));
    } else {
        ss.con.out << word << "\n";
    }
    ss.printStats();
    return kExitDone;
}

} // namespace vt36::cli
