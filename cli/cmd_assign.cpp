// SPDX-License-Identifier: GPL-3.0-or-later
// assign: numbering fresh modules, which all ship at address 1, one at a time on the bench. Each
// module connected is moved to the next address, verified there, and its line printed; a module
// on a bus is never given an address another one holds.
#include "cli/command.h"
#include "cli/session.h"

#include <chrono>
#include <thread>

namespace vt36::cli {

namespace {

constexpr std::uint8_t kShipped = 1; // the address after a reset, and on delivery

// The hardware ID of the module at address, or nothing when none answers.
std::optional<std::string> idAt(Session& ss, std::uint8_t address) {
    const Setting& id = *findSetting("hardware_id");
    const Reply r = ss.rtu.readRegisters(address, id.reg, id.count);
    if (!r.ok())
        return std::nullopt;
    return formatValue(id, r.words).value_or("?");
}

} // namespace

int cmdAssign(Session& ss) {
    if (!ss.opt.args.empty())
        fail(kExitUsage, "'assign' takes no arguments");
    if (!ss.opt.from)
        fail(kExitUsage, "'assign' needs --from N, the address of the first module");
    if (ss.opt.given.count("--address"))
        fail(kExitUsage, "'assign' finds each module at address 1 (or 0): --address is not for it");
    ss.openPort(0);
    int next = *ss.opt.from;
    int assigned = 0;
    const int highest = findSetting("station_address")->max;
    bool asked = false;
    std::optional<std::pair<int, std::string>> last; // address and ID of the module numbered last
    while (!stopRequested() && next <= highest) {
        if (!asked) {
            ss.con.err << "vt36ctl: " << ss.opt.port << ": connect the next module (it gets address " << next
                       << "); Ctrl-C ends\n"
                       << std::flush;
            asked = true;
        }
        // One module on the bench at a time: at the address it ships with, or one of unknown
        // address through 0, which every module answers: only once the last one numbered is off
        // the line, so that it is not numbered twice.
        std::uint8_t at = kShipped;
        std::optional<std::string> id = idAt(ss, kShipped);
        const bool lastGone = !last || !idAt(ss, static_cast<std::uint8_t>(last->first));
        if (!id && lastGone && !stopRequested()) {
            at = 0;
            id = idAt(ss, 0);
        }
        // The module numbered last, still there (it was given address 1): wait for the next.
        if (id && last && *id == last->second && (at == 0 || last->first == at))
            id.reset();
        if (!id) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            continue;
        }
        // An address another module holds would put two on one: the next free one instead.
        if (at != next) {
            if (const auto holder = idAt(ss, static_cast<std::uint8_t>(next)); holder) {
                ss.con.err << "vt36ctl: " << ss.opt.port << " " << next << ": module " << *holder
                           << " has this address already; trying " << next + 1 << "\n";
                ++next;
                continue;
            }
        }
        Options o = ss.opt;
        o.address = at;
        Session module(o, ss.con, ss.rtu);
        const Setting& address = *findSetting("station_address");
        const ParsedValue v = parseValue(address, std::to_string(next));
        int status = kExitDone;
        if (at != next) // already there: nothing to write
            status = module.execute({{&address, v.words, std::to_string(next)}}, true);
        // Verified where it is now: the same module answers at its new address.
        const auto there = status == kExitDone ? idAt(ss, static_cast<std::uint8_t>(next)) : std::nullopt;
        if (!there || *there != *id) {
            ss.con.err << "vt36ctl: " << ss.opt.port << " " << static_cast<int>(at) << ": module " << *id
                       << " was not moved to " << next << (there ? " (another module answers there)" : "")
                       << "; disconnect it and try again\n"
                       << std::flush;
            // Wait for it to go before asking for the next.
            while (!stopRequested() && idAt(ss, at))
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            asked = false;
            continue;
        }
        ss.con.out << ss.opt.port << " " << next << " " << *id << "\n" << std::flush;
        last = {next, *id};
        ++assigned;
        ++next;
        asked = false;
    }
    ss.con.err << "vt36ctl: " << ss.opt.port << ": " << assigned << (assigned == 1 ? " module" : " modules")
               << " numbered";
    if (assigned > 0)
        ss.con.err << ", " << next - assigned << " to " << next - 1;
    ss.con.err << "\n";
    ss.printStats();
    // Ctrl-C is how assign ends: a clean end, like watch's.
    return kExitDone;
}

} // namespace vt36::cli
