// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Why a TLS broker's certificate was not taken, in words. libmosquitto says only "certificate
// verify failed"; this asks the broker once more, with OpenSSL directly and the same trust, for
// the verification's own result.
#include <string>

namespace vt36::cli {

// host and port as connected to; caFile empty for the system's CA store. The reason ("has
// expired", "is self-signed", "does not name 127.0.0.1"...), or "" when it cannot be told.
// Bounded by timeoutMs for the connection and again for the handshake.
std::string tlsRefusalReason(const std::string& host, int port, const std::string& caFile,
                             int timeoutMs = 3000);

// Whether host:port takes a TCP connection within timeoutMs: Yes, No, or NoName when the host
// name is not found.
enum class Reachable { Yes, No, NoName };
Reachable tcpReachable(const std::string& host, int port, int timeoutMs);

} // namespace vt36::cli
