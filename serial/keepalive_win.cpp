// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/keepalive.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace Net {

// Switches keepalive on for the socket and, where the headers define TCP_KEEPIDLE, sets its
// timing. With 10, 5 and 3, a silent peer is noticed after about 10 + 5 * 3 = 25 seconds. Results
// are not checked, so an option the system refuses leaves its previous setting in force.
void tuneKeepAlive(qintptr descriptor, int idleS, int intervalS, int probes) {
    const auto s = static_cast<SOCKET>(descriptor);
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // Windows 10 1709 and later take the three settings per socket.
#ifdef TCP_KEEPIDLE
    const DWORD idle = static_cast<DWORD>(idleS), interval = static_cast<DWORD>(intervalS),
                count = static_cast<DWORD>(probes);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, reinterpret_cast<const char*>(&idle), sizeof idle);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, reinterpret_cast<const char*>(&interval), sizeof interval);
    ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&count), sizeof count);
#else
    (void)idleS;
    (void)intervalS;
    (void)probes;
#endif
}

} // namespace Net
