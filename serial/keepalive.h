// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TCP keepalive with our own timing on a connected socket, so that a server that died without
// closing is noticed within about idle + interval * probes seconds. One file per platform.
#include <QtGlobal>

namespace Net {
void tuneKeepAlive(qintptr descriptor, int idleS, int intervalS, int probes);
}
