// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/hangup.h"

#include <poll.h>

namespace vt36::serial {

// Asks poll with a zero timeout, so it does not wait; an invalid descriptor or failed poll counts
// as gone.
bool deviceHungUp(PortHandle handle) {
    if (handle < 0)
        return true;
    pollfd p{handle, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0)
        return true;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace vt36::serial
