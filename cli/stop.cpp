// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stop.h"

#include <vector>

namespace vt36::cli {

namespace {
std::mutex& reportMutex() {
    static std::mutex m;
    return m;
}
// Owns its heap entries, newest last; used only under reportMutex().
std::vector<std::function<std::string()>*>& reports() {
    static std::vector<std::function<std::string()>*> r;
    return r;
}
} // namespace

StopReport::StopReport(std::function<std::string()> text) {
    auto* f = new std::function<std::string()>(std::move(text));
    std::lock_guard l(reportMutex());
    reports().push_back(f);
}

// Frees the newest entry, whichever object is ending, so reports must end in reverse order of
// creation, as nested scopes do.
StopReport::~StopReport() {
    std::lock_guard l(reportMutex());
    delete reports().back();
    reports().pop_back();
}

std::unique_lock<std::mutex> StopReport::lock() {
    return std::unique_lock(reportMutex());
}

std::string& stopdetail::messagePrefix() {
    static std::string prefix;
    return prefix;
}

void setStopMessagePrefix(const std::string& prefix) {
    stopdetail::messagePrefix() = prefix;
}

std::string stopdetail::reportNow() {
    // Held while each text() runs; the mutex is not recursive, so a text() must not call lock()
    // itself.
    std::lock_guard l(reportMutex());
    std::string text;
    // With A created before B, this gives B's text, then A's.
    for (auto it = reports().rbegin(); it != reports().rend(); ++it)
        text += (**it)();
    return text;
}

} // namespace vt36::cli
