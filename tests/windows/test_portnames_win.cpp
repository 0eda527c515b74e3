// SPDX-License-Identifier: GPL-3.0-or-later
// Port numbers on Windows: the system's COM names, unless the port folder holds a serial server's
// entry for the number (COM<n>-server.txt: COM<n> itself is the device's name in every folder);
// an entry that is no URL names nothing rather than the COM port.
#include "serial/portnames.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
class PortFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("VT36_PORT_DIR", dir.path().toLocal8Bit());
    }
    void TearDown() override { qunsetenv("VT36_PORT_DIR"); }
    bool write(int n, const QByteArray& text) {
        QFile f(dir.filePath(QStringLiteral("COM%1-server.txt").arg(n)));
        const bool ok = f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        if (!ok)
            ADD_FAILURE() << qPrintable(f.fileName()) << ": " << qPrintable(f.errorString());
        return ok;
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(PortFolder, AnEntryNamesItsServerAndTheRestAreComNames) {
    ASSERT_TRUE(write(2, "tcp://127.0.0.1:7001\n"));
    ASSERT_TRUE(write(3, "COM3\n"));
    ASSERT_TRUE(write(4, QByteArray(PortNames::kMaxEntryFileBytes + 1, 'x')));

    const auto server = PortNames::targetForPort(2);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->transport, PortNames::Transport::RawTcp);
    EXPECT_EQ(server->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server->tcpPort, 7001);
    EXPECT_TRUE(PortNames::isServerPort(2));
    EXPECT_EQ(PortNames::deviceForPort(2), QString());

    EXPECT_EQ(PortNames::targetForPort(3), std::nullopt) << "a malformed entry is no port";
    EXPECT_EQ(PortNames::targetForPort(4), std::nullopt) << "an oversized entry is not read";

    for (int n : {1, 5, 100}) {
        const auto device = PortNames::targetForPort(n);
        ASSERT_TRUE(device.has_value()) << n;
        EXPECT_FALSE(device->remote());
        EXPECT_EQ(device->device, QStringLiteral("COM%1").arg(n));
    }
    EXPECT_EQ(PortNames::targetForPort(0), std::nullopt);
    EXPECT_EQ(PortNames::targetForPort(PortNames::kLastPort + 1), std::nullopt);
}

TEST(PortFolderUnset, EveryNumberIsItsComName) {
    qunsetenv("VT36_PORT_DIR");
    const auto device = PortNames::targetForPort(7);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->device, QStringLiteral("COM7"));
}
