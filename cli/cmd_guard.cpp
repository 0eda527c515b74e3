// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"

namespace vt36::cli {

namespace {

// Carries out the two one-shot actions, restart and reset, by writing the setting's guard value to
// its register. Both commands come through here and differ only in the key and the messages.
// Arguments and --yes are checked before the port is opened, so a refused command sends nothing.
int guardAction(Session& ss, const char* key) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, std::string("'") + key + "' takes no arguments");
    if (!ss.opt.yes)
        fail(kExitUsage, std::string("'") + key + "' acts on the module at once: add --yes to do it");
    const Setting& s = settingOrFail(key);
    ss.openPort();
    const Reply r = ss.rtu.writeRegister(ss.address, s.reg, s.guard);
    // Printed before the reply is judged, because the failure paths below leave through fail.
    ss.printStats();
    // The string_view compares the text; comparing the pointers would not be reliable.
    const bool isReset = std::string_view(key) == "reset";
    if (!r.ok()) {
        if (isReset && r.status == Reply::Status::Exception)
            fail(kExitFailed, "the module refused the reset: " + exceptionName(r.exceptionCode) +
                                  "; it takes a reset only within 2 seconds after power-up");
        // An echo of the request with nothing after it is no answer: nothing is confirmed.
        fail(r.status == Reply::Status::Exception ? kExitFailed : kExitNoAnswer,
             std::string(key) + ": " + r.message() +
                 (isReset ? "; the reset is not confirmed" : "; the restart is not confirmed"));
    }
    if (isReset)
        ss.con.out << "reset confirmed: the module now runs at 9600 8N1, address 1\n";
    else
        ss.con.out << "restart confirmed\n";
    return kExitDone;
}

} // namespace

int cmdRestart(Session& ss) {
    return guardAction(ss, "restart");
}

int cmdReset(Session& ss) {
    return guardAction(ss, "reset");
}

} // namespace vt36::cli
