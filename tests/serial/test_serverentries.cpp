// SPDX-License-Identifier: GPL-3.0-or-later
// The port object's list with serial-server entries in the port folder: a server is listed from
// its entry, never probed (a probe would connect), and a malformed entry is no port at all.
#include "serial/ccomm.h"
#include "serial/fakebackend.h"

#include <QFile>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/pty.h"

#include <algorithm>

TEST(ServerEntryListTest, ServersAreListedWithoutAProbe) {
    TempPortDir ports;
    ASSERT_TRUE(ports.ok());
    auto write = [&](int n, const QByteArray& text) {
        QFile f(ports.path() + QStringLiteral("/COM%1").arg(n));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    ASSERT_TRUE(write(2, "rfc2217://127.0.0.1:1\n"));
    ASSERT_TRUE(write(40, "tcp://10.0.0.9:4001\n"));
    ASSERT_TRUE(write(5, "tcp://127.0.0.1:1\nsecond line\n"));

    ScopedFakeBackend scoped;
    FakeBackend& fake = scoped.fake();
    fake.openable = {1, 3};
    cComm comm;
    std::vector<std::int32_t> list;
    ASSERT_EQ(comm.GetComPortList(list), 4);
    EXPECT_EQ(std::vector<std::int32_t>(list.begin(), list.begin() + 4),
              (std::vector<std::int32_t>{1, 2, 3, 40}));

    const auto opens = fake.callTexts("sio_open");
    EXPECT_EQ(std::count(opens.begin(), opens.end(), "sio_open(2)"), 0);
    EXPECT_EQ(std::count(opens.begin(), opens.end(), "sio_open(40)"), 0);
    // Every other number is probed as before, the malformed entry's too (it opens nothing).
    EXPECT_EQ(opens.size(), 98u);
    EXPECT_EQ(std::count(opens.begin(), opens.end(), "sio_open(5)"), 1);
}
#endif
