// SPDX-License-Identifier: GPL-3.0-or-later
// Port number to device: the pure mapping as a table, and the thin wrapper on the real environment.
#include "serial/portnames.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include "tests/support/pty.h"
#endif

#include <set>

using PortNames::Environment;

// One call of unixDevicePath with its answer; an empty expected text means that the port has no
// device. The name becomes the end of the GoogleTest case name, so it must be unique among the
// rows and use only letters, digits and underscores.
struct NameRow {
    const char* name;
    int port;
    // Filled by position: the port folder itself, the base that gets /vt36/ports added, the home
    // that gets /.config/vt36/ports added, and the switch for the default table. std::nullopt
    // stands for an unset variable, which is not the same input as an empty string.
    Environment env;
    std::set<QString> links; // paths that exist
    QString expected;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside NameRow and
// outside the unnamed namespace. Without it a failing row would be shown as raw bytes.
void PrintTo(const NameRow& row, std::ostream* os) {
    *os << row.name;
}

class PortNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(PortNameTest, MapsThePortNumber) {
    const NameRow& row = GetParam();
    // The lambda answers "does this path exist" from the row's set, so the mapping is tested
    // without touching the disk. The match is on the whole path: /p/COM30 does not make COM3
    // exist.
    const QString got = PortNames::unixDevicePath(row.port, row.env,
                                                  [&](const QString& p) { return row.links.count(p) > 0; });
    // Compared as std::string so that a mismatch prints as readable text.
    EXPECT_EQ(got.toStdString(), row.expected.toStdString());
}

namespace {
// Must stay above kOff: kOff is initialized at start-up by calling dirOnly, which reads kDir, and
// objects of one source file are initialized in the order they are defined.
const QString kDir = QStringLiteral("/p");
// Fixes the folder to /p and leaves the config and home directories unset, so a row's result
// depends only on its links and the table. With no argument the default table stays on; only the
// text "0" turns it off, as the row with "1" shows.
Environment dirOnly(std::optional<QString> defaults = std::nullopt) {
    return Environment{kDir, std::nullopt, std::nullopt, defaults};
}
const Environment kOff = dirOnly(QStringLiteral("0"));
} // namespace

// The expected devices follow four ranges: 1 to 4 give ttyS(n-1), 5 to 12 ttyUSB(n-5), 13 to 16
// ttyACM(n-13), and 17 to 100 ttyS(n-13). So 17 continues at ttyS4 where 4 stopped at ttyS3, and
// 100 ends at ttyS87. Rows about the folder pass "0" for the defaults, so that a link missed in
// the wrong folder shows as an empty result instead of being covered by a table entry.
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
    // TempPortDir turns the default table off, so an empty folder gives no device. With the table
    // on, port 1 would come back as /dev/ttyS0 and the check would say nothing about the folder.
    EXPECT_EQ(PortNames::deviceForPort(1), QString());
    ASSERT_TRUE(ports.link(1, QStringLiteral("/nowhere/at/all")));
    // A dangling link is still the name for the port: opening it is what fails.
    EXPECT_EQ(PortNames::deviceForPort(1), ports.path() + QStringLiteral("/COM1"));
    // The same port is asked for before and after the link goes, so an answer remembered from the
    // earlier call would fail here.
    ports.unlink(1);
    EXPECT_EQ(PortNames::deviceForPort(1), QString());
}

TEST(PortNameEnvTest, TempPortDirPutsTheEnvironmentBack) {
    // Gives the variable a value first, so that the check after the block tells restoring the old
    // value from merely unsetting it.
    qputenv("VT36_PORT_DIR", "/before");
    {
        // The inner block matters: the destructor has to run before the restored value is read
        // below.
        TempPortDir ports;
        EXPECT_EQ(qEnvironmentVariable("VT36_PORT_DIR"), ports.path());
        EXPECT_EQ(qEnvironmentVariable("VT36_PORT_DEFAULTS"), QStringLiteral("0"));
    }
    EXPECT_EQ(qEnvironmentVariable("VT36_PORT_DIR"), QStringLiteral("/before"));
    // The environment belongs to the whole process, so /before would otherwise leak into tests
    // that run later.
    qunsetenv("VT36_PORT_DIR");
}

TEST(PseudoTerminalTest, TellsAPtyFromOtherFiles) {
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_TRUE(PortNames::isPseudoTerminal(pty.slavePath()));
    TempPortDir ports;
    ASSERT_TRUE(ports.link(3, pty.slavePath()));
    // The question is asked of the link in the port folder, so the answer has to come from the
    // file it leads to and not from the name COM3.
    EXPECT_TRUE(PortNames::isPseudoTerminal(ports.path() + QStringLiteral("/COM3")));
    // A character device that is no terminal at all, then a path that does not exist: both are a
    // plain false, and the second is not an error the caller has to handle.
    EXPECT_FALSE(PortNames::isPseudoTerminal(QStringLiteral("/dev/null")));
    EXPECT_FALSE(PortNames::isPseudoTerminal(QStringLiteral("/nowhere")));
    // Declared before the file inside it, so that the file is closed before the directory is
    // removed: locals are destroyed in reverse order.
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    // Opening for writing is what creates the file; without it this would only repeat the check on
    // a missing path.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_FALSE(PortNames::isPseudoTerminal(plain.fileName()));
}
#endif

// COM names are matched without regard to case and give their own number within 1 to 100. Other
// names, such as paths, are bound to numbers from kFirstBoundPort upwards, which deviceForPort can
// turn back into the name.
TEST(PortForNameTest, ComNamesGiveTheirNumberAndPathsABoundOne) {
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM3")), 3);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("com100")), 100);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM0")), std::nullopt);
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM101")), std::nullopt);
    EXPECT_EQ(PortNames::portForName(QString()), std::nullopt);

    const auto first = PortNames::portForName(QStringLiteral("/dev/pts/77"));
    const auto second = PortNames::portForName(QStringLiteral("/tmp/other"));
    // Both optionals are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(first && second);
    EXPECT_GE(*first, PortNames::kFirstBoundPort);
    EXPECT_NE(*first, *second);
    // Asking again for a bound name gives the number it already has. The binding therefore
    // outlives the call, and it is shared with other tests that run in the same process.
    EXPECT_EQ(PortNames::portForName(QStringLiteral("/dev/pts/77")), first);
    EXPECT_EQ(PortNames::deviceForPort(*first), QStringLiteral("/dev/pts/77"));
    EXPECT_EQ(PortNames::deviceForPort(*second), QStringLiteral("/tmp/other"));
    // A number that no name was bound to gives an empty path. This relies on second being the
    // latest binding, so binding a further name above this line could break it.
    EXPECT_EQ(PortNames::deviceForPort(*second + 1), QString());
}

// Server URLs, as a port-folder entry file holds them or a command line gives them.
struct UrlRow {
    const char* name;
    // A plain literal converts only up to its first NUL. The nul_byte row therefore passes its
    // length: 12 characters of URL plus the NUL make 13.
    QByteArray contents; // of the entry file
    // std::nullopt means that the contents must be refused.
    std::optional<PortNames::Target> expected;
};

void PrintTo(const UrlRow& row, std::ostream* os) {
    *os << row.name;
}

namespace {
// Sets only the three fields that describe a server; the rest of the Target keeps its defaults.
PortNames::Target server(PortNames::Transport transport, const char* host, std::uint16_t port) {
    PortNames::Target t;
    t.transport = transport;
    t.host = QString::fromLatin1(host);
    t.tcpPort = port;
    return t;
}
constexpr auto kRaw = PortNames::Transport::RawTcp;
constexpr auto kTelnet = PortNames::Transport::Rfc2217;
constexpr auto kGateway = PortNames::Transport::ModbusTcp;
} // namespace

class EntryFileTest : public ::testing::TestWithParam<UrlRow> {};

TEST_P(EntryFileTest, ParsesTheOneLine) {
    const UrlRow& row = GetParam();
    const auto got = PortNames::parseEntryFile(row.contents);
    // Has to be fatal: once both sides agree, a parsed target means that row.expected holds a
    // value too, which the checks below dereference.
    ASSERT_EQ(got.has_value(), row.expected.has_value()) << row.contents.toStdString();
    if (got) {
        EXPECT_EQ(got->transport, row.expected->transport);
        EXPECT_EQ(got->host.toStdString(), row.expected->host.toStdString());
        EXPECT_EQ(got->tcpPort, row.expected->tcpPort);
        EXPECT_TRUE(got->remote());
    }
}

// Blanks around the URL and one line end are dropped, and the scheme may be in capitals. The port
// runs from 1 to 65535 and is required, except for modbus-tcp, where leaving it out gives 502; a
// colon with nothing after it is still refused. The too_big row is 12 + 300 = 312 bytes and would
// be a good URL once trimmed, so its size alone has to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Rows, EntryFileTest,
    ::testing::Values(
        UrlRow{"raw", "tcp://127.0.0.1:7000", server(kRaw, "127.0.0.1", 7000)},
        UrlRow{"rfc2217_with_line_end", "rfc2217://127.0.0.1:7001\n", server(kTelnet, "127.0.0.1", 7001)},
        UrlRow{"crlf_and_blanks", "  RFC2217://moxa-3.site.example:4001 \r\n",
               server(kTelnet, "moxa-3.site.example", 4001)},
        UrlRow{"ipv6_in_brackets", "tcp://[::1]:502", server(kRaw, "::1", 502)},
        UrlRow{"highest_port", "tcp://h:65535", server(kRaw, "h", 65535)},
        UrlRow{"port_0", "tcp://h:0", std::nullopt}, UrlRow{"port_65536", "tcp://h:65536", std::nullopt},
        UrlRow{"no_port", "tcp://h", std::nullopt}, UrlRow{"other_scheme", "telnet://h:23", std::nullopt},
        UrlRow{"a_device_path", "/dev/ttyUSB0", std::nullopt},
        UrlRow{"path_after_the_port", "tcp://h:7000/x", std::nullopt},
        UrlRow{"user_in_the_url", "tcp://me@h:7000", std::nullopt},
        UrlRow{"two_lines", "tcp://h:7000\ntcp://g:7001\n", std::nullopt}, UrlRow{"empty", "", std::nullopt},
        UrlRow{"hyphen_label", "tcp://-h:7000", std::nullopt},
        UrlRow{"empty_label", "tcp://a..b:7000", std::nullopt},
        UrlRow{"ipv6_without_brackets", "tcp://::1:7000", std::nullopt},
        UrlRow{"brackets_around_no_ipv6", "tcp://[1.2.3.4]:7000", std::nullopt},
        UrlRow{"nul_byte", QByteArray("tcp://h:7000\0", 13), std::nullopt},
        UrlRow{"too_big", QByteArray("tcp://h:7000") + QByteArray(300, ' '), std::nullopt},
        UrlRow{"gateway_default_port", "modbus-tcp://gw-7.plant.example\n",
               server(kGateway, "gw-7.plant.example", 502)},
        UrlRow{"gateway_own_port", "MODBUS-TCP://192.168.1.30:1502", server(kGateway, "192.168.1.30", 1502)},
        UrlRow{"gateway_ipv6_default_port", "modbus-tcp://[fd00::7]", server(kGateway, "fd00::7", 502)},
        UrlRow{"gateway_colon_without_port", "modbus-tcp://gw:", std::nullopt},
        UrlRow{"gateway_port_0", "modbus-tcp://gw:0", std::nullopt},
        UrlRow{"gateway_unit_in_the_url", "modbus-tcp://gw:502/2", std::nullopt},
        UrlRow{"gateway_octal_host", "modbus-tcp://0300.0250.1.1", std::nullopt},
        UrlRow{"gateway_number_host", "modbus-tcp://3232235777", std::nullopt},
        UrlRow{"gateway_ipv6_without_brackets", "modbus-tcp://fd00::7", std::nullopt},
        UrlRow{"no_scheme_hyphen_twice", "modbus--tcp://gw", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Hosts: a DNS name, four decimal parts without leading zeros, or IPv6 in brackets. Every other
// spelling that some C library reads as an address (inet_aton's octal, hexadecimal, short and
// single-number forms) is refused, so that no entry connects anywhere but where it says.
struct AddressRow {
    const char* name;
    // Written with the tcp or rfc2217 scheme in small letters, because the test swaps the scheme
    // for the gateway's and its pattern matches no hyphen or capital.
    const char* url;
    const char* host;                 // nullptr: refused
    // The default lets rows for names and refused rows leave it out. For a refused row it is never
    // looked at.
    const char* connectsTo = nullptr; // the literal address it reaches; nullptr for a name
};

void PrintTo(const AddressRow& row, std::ostream* os) {
    *os << row.url;
}

class AddressTest : public ::testing::TestWithParam<AddressRow> {};

// Each URL is read three ways: as given, as the line of an entry file, and with the gateway scheme
// in place of its own. All three must agree on whether it is accepted, so a rule changed for one
// reader alone fails here.
TEST_P(AddressTest, IsTheHostItSaysOrNone) {
    const AddressRow& row = GetParam();
    const auto byUrl = PortNames::parseServerUrl(QString::fromLatin1(row.url));
    // The added line end is one an entry file may have. The line_end_inside_url row then ends in
    // two, and must still be refused.
    const auto byEntry = PortNames::parseEntryFile(QByteArray(row.url) + '\n');
    ASSERT_EQ(byUrl.has_value(), row.host != nullptr);
    ASSERT_EQ(byEntry.has_value(), row.host != nullptr) << "an entry file follows the same rule";
    QString gateway = QString::fromLatin1(row.url);
    // Only the scheme is replaced; host and port stay as they are. If the pattern failed to match,
    // the URL would go in unchanged and this would repeat the first check.
    gateway.replace(QRegularExpression(QStringLiteral("^[a-z0-9]+://")), QStringLiteral("modbus-tcp://"));
    ASSERT_EQ(PortNames::parseServerUrl(gateway).has_value(), row.host != nullptr)
        << "a gateway's host follows the same rule";
    // A refused row has no target, so nothing below may dereference byUrl.
    if (!row.host)
        return;
    EXPECT_EQ(byUrl->host.toStdString(), row.host);
    // Compares whole targets, so transport and port have to agree as well as the host.
    EXPECT_EQ(*byUrl, *byEntry);
    const auto literal = PortNames::literalAddress(byUrl->host);
    if (row.connectsTo) {
        ASSERT_TRUE(literal.has_value());
        // Compared as addresses and not as text, because one IPv6 address has several spellings:
        // in the ipv6_gap_for_one_group row the host keeps its closing "::" while connectsTo ends
        // in ":0", and the two are equal.
        EXPECT_EQ(*literal, QHostAddress(QString::fromLatin1(row.connectsTo)));
    } else {
        EXPECT_FALSE(literal.has_value()) << "a name is looked up, never read as a number";
        EXPECT_TRUE(QHostAddress(byUrl->host).isNull()) << "Qt's own reader takes no name for an address";
    }
    // What is shown reads back as the same target.
    EXPECT_EQ(PortNames::parseServerUrl(PortNames::serverUrl(*byUrl)), byUrl);
}

// A host whose last label begins with a digit has to be a full four-part address. That is why
// 10.lab.example is a name while box.3com is refused. Leading zeros are refused because a C
// library may read them as octal: 010 would be 8 and 0177 would be 127. In IPv6 a "::" stands for
// at least one group, so seven groups with a gap pass and eight with a gap do not, and a dotted
// tail must come last and have all four parts.
INSTANTIATE_TEST_SUITE_P(
    Rows, AddressTest,
    ::testing::Values(
        AddressRow{"ipv4", "tcp://192.168.1.20:7000", "192.168.1.20", "192.168.1.20"},
        AddressRow{"ipv4_zeros", "tcp://0.0.0.0:7000", "0.0.0.0", "0.0.0.0"},
        AddressRow{"ipv4_top", "tcp://255.255.255.255:7000", "255.255.255.255", "255.255.255.255"},
        AddressRow{"loopback", "rfc2217://127.0.0.1:7001", "127.0.0.1", "127.0.0.1"},
        AddressRow{"name", "tcp://moxa-3.site.example:4001", "moxa-3.site.example"},
        AddressRow{"single_label_name", "tcp://ser2net-box:4001", "ser2net-box"},
        AddressRow{"name_with_digit_labels", "tcp://10.lab.example:4001", "10.lab.example"},
        AddressRow{"name_ending_in_letters_after_digits", "tcp://host1.a1:4001", "host1.a1"},
        AddressRow{"ipv6", "tcp://[fd00::5]:502", "fd00::5", "fd00::5"},
        AddressRow{"ipv6_loopback", "tcp://[::1]:502", "::1", "::1"},
        AddressRow{"ipv6_with_ipv4_tail", "tcp://[::ffff:192.0.2.1]:502", "::ffff:192.0.2.1",
                   "::ffff:192.0.2.1"},
        // The C library's number forms, each of which would reach some other address.
        AddressRow{"octal_part", "tcp://0177.0.0.1:7000", nullptr},
        AddressRow{"leading_zero_parts", "tcp://192.168.001.020:7000", nullptr},
        AddressRow{"leading_zero_first", "tcp://010.0.0.1:7000", nullptr},
        AddressRow{"one_number", "tcp://2130706433:7000", nullptr},
        AddressRow{"hex_parts", "tcp://0x7f.1:7000", nullptr},
        AddressRow{"hex_alone", "tcp://0x7f:7000", nullptr},
        AddressRow{"hex_last_of_four", "tcp://127.0.0.0x1:7000", nullptr},
        AddressRow{"two_parts", "tcp://127.1:7000", nullptr},
        AddressRow{"qt_reads_as_address", "tcp://192.17.1.0B0:7000", nullptr},
        AddressRow{"last_label_begins_with_a_digit", "tcp://box.3com:7000", nullptr},
        AddressRow{"two_parts_small", "tcp://1.66:70", nullptr},
        AddressRow{"three_parts", "tcp://10.0.1:7000", nullptr},
        AddressRow{"five_parts", "tcp://1.2.3.4.5:7000", nullptr},
        AddressRow{"part_over_255", "tcp://192.168.1.256:7000", nullptr},
        AddressRow{"trailing_dot", "tcp://192.168.1.20.:7000", nullptr},
        AddressRow{"ipv6_octal_tail", "tcp://[::ffff:0177.0.0.1]:502", nullptr},
        AddressRow{"ipv6_short_tail", "tcp://[::ffff:127.1]:502", nullptr},
        AddressRow{"ipv6_zone", "tcp://[fe80::1%eth0]:502", nullptr},
        AddressRow{"ipv6_eight_groups", "tcp://[1:2:3:4:5:6:7:8]:502", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        AddressRow{"ipv6_gap_for_one_group", "tcp://[1:2:3:4:5:6:7::]:502",
                   "1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        AddressRow{"ipv6_nine_groups", "tcp://[1:2:3:4:5:6:7:8:9]:502", nullptr},
        AddressRow{"ipv6_seven_groups_no_gap", "tcp://[1:2:3:4:5:6:7]:502", nullptr},
        AddressRow{"ipv6_two_gaps", "tcp://[1::2::3]:502", nullptr},
        AddressRow{"ipv6_long_group", "tcp://[12345::1]:502", nullptr},
        AddressRow{"ipv6_tail_not_last", "tcp://[::1.2.3.4:5]:502", nullptr},
        AddressRow{"ipv6_eight_with_gap", "tcp://[1:2:3:4::5:6:7:8]:502", nullptr},
        AddressRow{"underscore", "tcp://my_host:7000", nullptr},
        AddressRow{"port_leading_zero", "tcp://h.example:07000", nullptr},
        AddressRow{"line_end_inside_url", "tcp://127.0.0.1:7000\n", nullptr},
        AddressRow{"label_too_long",
                   "tcp://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example:1",
                   nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PortForNameTest, ANameWithAControlCharacterIsNoPort) {
    // A hex escape takes in every hex digit that follows it, so the characters after \x1b and \x7f
    // here must not be hex digits; "[" and "U" are not.
    for (const char* name : {"COM4\n", "COM4\r", "\x1b[2JCOM4", "/dev/ttyUSB0\n", "tcp://127.0.0.1:7000\n",
                             "COM\t4", "/dev/tty\x7fUSB0"}) {
        // The line end that an entry file may carry is not allowed in a name. Since other names
        // are bound as they stand, "/dev/ttyUSB0\n" would otherwise get a port number of its own.
        EXPECT_EQ(PortNames::portForName(QString::fromLatin1(name)), std::nullopt) << name;
        EXPECT_EQ(PortNames::targetForName(QString::fromLatin1(name)), std::nullopt) << name;
    }
    // A bidirectional override hides what a name really is.
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM4\u202E")), std::nullopt);
    // The same name without the extra character is accepted, so the refusals above come from that
    // character alone.
    EXPECT_EQ(PortNames::portForName(QStringLiteral("COM4")), 4);
}

#ifndef _WIN32
TEST(PortTargetTest, TheFolderEntryDecidesLinkFileOrNothing) {
    TempPortDir ports;
    ASSERT_TRUE(ports.ok());
    // The file object ends with the call, which flushes and closes the file before any lookup
    // reads it. A failed open or a short write gives false and stops the test at its ASSERT.
    auto write = [&](int n, const QByteArray& text) {
        QFile f(ports.path() + QStringLiteral("/COM%1").arg(n));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    ASSERT_TRUE(ports.link(1, QStringLiteral("/dev/pts/99")));
    ASSERT_TRUE(write(2, "rfc2217://127.0.0.1:7001\n"));
    ASSERT_TRUE(write(3, "not a url\n"));
    ASSERT_TRUE(write(6, "modbus-tcp://127.0.0.1\n"));

    // The target carries the path of the link in the folder, not what the link points to, and the
    // link decides that this is a device.
    const auto device = PortNames::targetForPort(1);
    ASSERT_TRUE(device.has_value());
    EXPECT_FALSE(device->remote());
    EXPECT_EQ(device->device, ports.path() + QStringLiteral("/COM1"));
    EXPECT_FALSE(PortNames::isServerPort(1));

    const auto remote = PortNames::targetForPort(2);
    ASSERT_TRUE(remote.has_value());
    EXPECT_EQ(remote->transport, PortNames::Transport::Rfc2217);
    EXPECT_EQ(remote->tcpPort, 7001);
    EXPECT_TRUE(PortNames::isServerPort(2));
    EXPECT_EQ(PortNames::deviceForPort(2), QString()) << "a server is no device to open";

    EXPECT_FALSE(PortNames::isGatewayPort(2));
    const auto gateway = PortNames::targetForPort(6);
    ASSERT_TRUE(gateway.has_value());
    EXPECT_EQ(gateway->transport, PortNames::Transport::ModbusTcp);
    // The entry for COM6 names no port, so the number here comes from the gateway default.
    EXPECT_EQ(gateway->tcpPort, PortNames::kModbusTcpPort);
    EXPECT_TRUE(PortNames::isServerPort(6));
    EXPECT_TRUE(PortNames::isGatewayPort(6));
    EXPECT_EQ(PortNames::deviceForPort(6), QString());

    // A plain file that holds no server URL leaves the port with nothing: it is not passed on as a
    // device path either.
    EXPECT_EQ(PortNames::targetForPort(3), std::nullopt);
    EXPECT_EQ(PortNames::deviceForPort(3), QString());
    // Port 4 has no entry, and TempPortDir has turned the table off that would otherwise give
    // /dev/ttyS3.
    EXPECT_EQ(PortNames::targetForPort(4), std::nullopt);

    // A link to a file holding a URL is a link, opened as a device: only a plain file names a server.
    ASSERT_TRUE(ports.link(5, ports.path() + QStringLiteral("/COM2")));
    // COM2 holds a valid server URL and is itself a server port, as checked above, so only the
    // link in between can make the answer false.
    EXPECT_FALSE(PortNames::isServerPort(5));
}
#endif

// A URL is bound to a number just as a path is, but the number leads to a server: targetForPort
// gives the parsed parts, while deviceForPort stays empty because there is no device to open.
TEST(PortForNameTest, AUrlOnTheCommandLineNamesTheServer) {
    const auto bound = PortNames::portForName(QStringLiteral("tcp://127.0.0.1:7000"));
    ASSERT_TRUE(bound.has_value());
    EXPECT_GE(*bound, PortNames::kFirstBoundPort);
    const auto target = PortNames::targetForPort(*bound);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->transport, PortNames::Transport::RawTcp);
    EXPECT_EQ(target->host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(target->tcpPort, 7000);
    EXPECT_EQ(PortNames::deviceForPort(*bound), QString());

    // A name with a scheme that is no server URL names nothing, rather than a device of that name.
    const auto typo = PortNames::portForName(QStringLiteral("tcp:/127.0.0.1:7000x://"));
    // The name still gets a number although nothing can be reached through it. A caller therefore
    // can't take a number as proof of a usable target and has to ask targetForPort as well.
    ASSERT_TRUE(typo.has_value());
    EXPECT_EQ(PortNames::targetForPort(*typo), std::nullopt);
}
