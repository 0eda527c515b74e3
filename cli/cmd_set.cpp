// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"
#include "cli/session.h"

namespace vt36::cli {

// Builds the whole plan from the KEY=VALUE arguments and settles the broadcast confirmation before
// the port opens, then writes it, verifying unless --no-verify.
int cmdSet(Session& ss) {
    if (ss.opt.args.empty())
        fail(kExitUsage, "'set' needs KEY=VALUE...");
    auto plan = planFromArguments(ss.opt.args, ss.opt.force, ss.opt.port);
    ss.needYesForBroadcastWrite();
    ss.openPort();
    const int status = ss.execute(plan, !ss.opt.noVerify);
    ss.printStats();
    return status;
}

} // namespace vt36::cli
