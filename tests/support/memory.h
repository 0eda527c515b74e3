// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's own memory, for the benchmarks and bound checks that print it (glibc, Linux).

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstddef>
#include <malloc.h>

namespace memory {
// Heap in use in bytes, large blocks (which glibc maps on their own) included.
inline std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

inline double heapMiB() {
    return double(heapInUse()) / (1024.0 * 1024.0);
}

// Resident set size from /proc/self/statm, or 0 where it cannot be read.
inline double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}
} // namespace memory
