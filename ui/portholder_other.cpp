// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/portholder.h"

namespace vt36::ui {

// The system gives no portable way to ask; the message says only that the port is busy.
QString portHolder(const QString&) {
    return {};
}

} // namespace vt36::ui
