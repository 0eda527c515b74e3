// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/mqtttls.h"

namespace vt36::cli {

std::string tlsRefusalReason(const std::string&, int, const std::string&, int) {
    return {};
}

Reachable tcpReachable(const std::string&, int, int) {
    return Reachable::Yes;
}

} // namespace vt36::cli
