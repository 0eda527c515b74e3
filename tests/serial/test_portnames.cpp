// Port number to device: the pure mapping as a table, and the thin wrapper on the real environment.
#include "serial/portnames.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/pty.h"
#endif

#include <set>

using PortNames::Environment;

struct NameRow {
    const char* name;
    int port;
    Environment env;
    std::set<QString> links; // paths that exist
    QString expected;
};

void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.name;
}

class PortNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(PortNameTest, MapsThePortNumber) {
    const NameRow& row = GetParam();
    const QString got = PortNames::unixDevicePath(row.port, row.env,
                                                  [&](const QString& p) { return row.links.count(p) > 0; });
    EXPECT_EQ(got.toStdString(), row.expected.toStdString());
}

namespace {
const QString kDir = QStringLiteral("/p");
Environment dirOnly(std::optional<QString> defaults = std::nullopt) {
    return Environment{kDir, std::nullopt, std::nullopt, defaults};
}
const Environment kOff = dirOnly(QStringLiteral("0"));
} // namespace

INSTANTIATE_TEST_SUITE_P(
    Rows, PortNameTest,
    ::testing::Values(
        // A link in the port folder wins over the table.
        NameRow{"link_wins", 5, dirOnly(), {"/p/COM5"}, "/p/COM5"},
        NameRow{"link_beyond_the_table_ranges", 100, dirOnly(), {"/p/COM100"}, "/p/COM100"},
        NameRow{"link_with_defaults_off", 3, kOff, {"/p/COM3"}, "/p/COM3"},
        NameRow{"other_links_do_not_count", 3, kOff, {"/p/COM30", "/p/COM4"}, ""},
        // Where the folder is.
        NameRow{"xdg_default_dir",
                2,
                Environment{std::nullopt, "/x", "/h", "0"},
                {"/x/vt36/ports/COM2"},
                "/x/vt36/ports/COM2"},
        NameRow{"home_without_xdg",
                2,
                Environment{std::nullopt, std::nullopt, "/h", "0"},
                {"/h/.config/vt36/ports/COM2"},
                "/h/.config/vt36/ports/COM2"},
        NameRow{"empty_xdg_counts_as_unset",
                2,
                Environment{std::nullopt, "", "/h", "0"},
                {"/h/.config/vt36/ports/COM2"},
                "/h/.config/vt36/ports/COM2"},
        NameRow{"port_dir_overrides_xdg", 2, Environment{"/p", "/x", "/h", "0"}, {"/x/vt36/ports/COM2"}, ""},
        NameRow{"no_folder_at_all",
                2,
                Environment{std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                {},
                "/dev/ttyS1"},
        // The default table at the edges of its ranges.
        NameRow{"com1", 1, dirOnly(), {}, "/dev/ttyS0"}, NameRow{"com4", 4, dirOnly(), {}, "/dev/ttyS3"},
        NameRow{"com5", 5, dirOnly(), {}, "/dev/ttyUSB0"},
        NameRow{"com12", 12, dirOnly(), {}, "/dev/ttyUSB7"},
        NameRow{"com13", 13, dirOnly(), {}, "/dev/ttyACM0"},
        NameRow{"com16", 16, dirOnly(), {}, "/dev/ttyACM3"},
        NameRow{"com17", 17, dirOnly(), {}, "/dev/ttyS4"},
        NameRow{"com100", 100, dirOnly(), {}, "/dev/ttyS87"},
        NameRow{"defaults_other_than_0_stay_on", 1, dirOnly("1"), {}, "/dev/ttyS0"},
        // Defaults off: only links count.
        NameRow{"defaults_off_com1", 1, kOff, {}, ""}, NameRow{"defaults_off_com100", 100, kOff, {}, ""},
        // Out of range, even with a link of that name.
        NameRow{"port_0", 0, dirOnly(), {"/p/COM0"}, ""},
        NameRow{"port_101", 101, dirOnly(), {"/p/COM101"}, ""},
        NameRow{"negative", -1, dirOnly(), {"/p/COM-1"}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

#ifndef _WIN32
TEST(PortNameEnvTest, TheWrapperReadsTheProcessEnvironment) {
    TempPortDir ports;
    ASSERT_TRUE(ports.ok());
    EXPECT_EQ(PortNames::deviceForPort(1), QString());
    ASSERT_TRUE(ports.link(1, QStringLiteral("/nowhere/at/all")));
    // A dangling link is still the name for the port: opening it is what fails.
    EXPECT_EQ(PortNames::deviceForPort(1), ports.path() + QStringLiteral("/COM1"));
    ports.unlink(1);
    EXPECT_EQ(PortNames::deviceForPort(1), QString());
}

TEST(PortNameEnvTest, TempPortDirPutsTheEnvironmentBack) {
    qputenv("VT36_PORT_DIR", "/before");
    {
        TempPortDir ports;
        EXPECT_EQ(qEnvironmentVariable("VT36_PORT_DIR"), ports.path());
        EXPECT_EQ(qEnvironmentVariable("VT36_PORT_DEFAULTS"), QStringLiteral("0"));
    }
    EXPECT_EQ(qEnvironmentVariable("VT36_PORT_DIR"), QStringLiteral("/before"));
    qunsetenv("VT36_PORT_DIR");
}

TEST(PseudoTerminalTest, TellsAPtyFromOtherFiles) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_TRUE(PortNames::isPseudoTerminal(pty.slavePath()));
    TempPortDir ports;
    ASSERT_TRUE(ports.link(3, pty.slavePath()));
    EXPECT_TRUE(PortNames::isPseudoTerminal(ports.path() + QStringLiteral("/COM3")));
    EXPECT_FALSE(PortNames::isPseudoTerminal(QStringLiteral("/dev/null")));
    EXPECT_FALSE(PortNames::isPseudoTerminal(QStringLiteral("/nowhere")));
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_FALSE(PortNames::isPseudoTerminal(plain.fileName()));
}
#endif

TEST(PortForNameTest, ComNamesGiveTheirNumberAndPathsABoundOne) {
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM3")), 3);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("com100")), 100);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM0")), std::nullopt);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM101")), std::nullopt);
    EXPECT_EQ(PortNames::portForName(QString()), std::nullopt);

    const auto first = PortNames::portForName(QStringLiteral("/dev/pts/77"));
    const auto second = PortNames::portForName(QStringLiteral("/tmp/other"));
    ASSERT_TRUE(first && second);
    EXPECT_GE(*first, PortNames::kFirstBoundPort);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("/dev/pts/77")), first);
    EXPECT_EQ(PortNames::deviceForPort(*first), QStringLiteral("/dev/pts/77"));
    EXPECT_EQ(PortNames::deviceForPort(*second), QStringLiteral("/tmp/other"));
    EXPECT_EQ(PortNames::deviceForPort(*second + 1), QString());
}
