// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/closeatexit.h"

#include <QCoreApplication>

#include <set>

namespace {
// Never destroyed: a backend held in a static may end after every other static has gone.
std::set<ClosedAtExit*>& live() {
    static auto* backends = new std::set<ClosedAtExit*>;
    return *backends;
}

void closeAllAtExit() {
    for (ClosedAtExit* backend : live())
        backend->closeAll();
}

bool postRoutineAdded = false;
} // namespace

ClosedAtExit::ClosedAtExit() {
    live().insert(this);
    if (!postRoutineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(closeAllAtExit);
        postRoutineAdded = true;
    }
}

ClosedAtExit::~ClosedAtExit() {
    live().erase(this);
}
