// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helpers for real-port tests (target vt36_testsupport).
//
// PtyPair: a pseudo-terminal. The test holds the master side (raw, non-blocking) and hands the
// slave path to the code under test, usually through a COM<n> link of a TempPortDir:
//
//   PtyPair pty;                    // ASSERT_TRUE(pty.ok())
//   TempPortDir ports;              // VT36_PORT_DIR=<temp>, VT36_PORT_DEFAULTS=0 while alive
//   ports.link(3, pty.slavePath()); // COM3 is now this pty
//   pty.writeMaster({0x01, 0x03});  // bytes the tool will read
//   pty.readMaster(8, 1000);        // bytes the tool wrote (up to 8, waiting at most 1000 ms)
//   pty.closeMaster();              // the far end goes away under the tool
//
// Tests must never reach the machine's own serial devices: use TempPortDir in every test that
// opens ports through port numbers.
#include "modbus/bytes.h"

#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <termios.h>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString slavePath() const { return m_slavePath; }

    // Writes all bytes to the master side; false when that failed.
    bool writeMaster(const vt36::Bytes& bytes);
    // Reads from the master side until maxBytes have come or timeoutMs have passed.
    vt36::Bytes readMaster(std::size_t maxBytes, int timeoutMs);
    // Reads whatever is there now.
    vt36::Bytes drainMaster();
    // Closes the master side: the slave's holders see the device go away.
    void closeMaster();

    // The line settings the slave side has now (read through the master), if it can be read.
    std::optional<termios> slaveSettings() const;
    // The output rate in bit/s the slave side is set to, custom rates included, or -1.
    long slaveBaud() const;

private:
    int m_master = -1;
    QString m_slavePath;
};

class TempPortDir {
public:
    TempPortDir();
    ~TempPortDir();
    TempPortDir(const TempPortDir&) = delete;
    TempPortDir& operator=(const TempPortDir&) = delete;

    bool ok() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // Makes the link COM<n> to target; false when it could not be made.
    bool link(int n, const QString& target);
    // Removes COM<n>.
    void unlink(int n);

private:
    QTemporaryDir m_dir;
    std::optional<QByteArray> m_oldDir;
    std::optional<QByteArray> m_oldDefaults;
};
