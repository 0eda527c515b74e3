// SPDX-License-Identifier: GPL-3.0-or-later
// The window's settings file when it is not a regular file: a FIFO must not hold the window at
// start, and a link to a device node must never be replaced. Each row times the read and the write.
#include "ui/settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct StoreCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make; // the store's path
    bool persists;                                           // a value written reads back from the file
    bool needsRoot = false;
};

void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsFile : public ::testing::TestWithParam<StoreCase> {
protected:
    void TearDown() override { vt36::settings::setStoreFile({}); }
};

TEST_P(SettingsFile, NeverBlocksNorReplacesANode) {
    const StoreCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "device nodes need root";
    QTemporaryDir tmp;
    const std::string path = c.make(tmp.path().toStdString());
    const auto typeBefore = fs::symlink_status(path).type();
    const auto targetType = fs::status(path).type();
    vt36::settings::setStoreFile(QString::fromStdString(path));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vt36::settings::readPosition(QStringLiteral("ComPort")), 0);
    vt36::settings::writePosition(QStringLiteral("ComPort"), 3);
    EXPECT_EQ(vt36::settings::readPosition(QStringLiteral("ComPort")), 3); // this run at least
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    if (c.persists) {
        vt36::settings::flush();
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::symlink_status(path).type(),
                  typeBefore == fs::file_type::not_found ? fs::file_type::regular : typeBefore);
        return;
    }
    EXPECT_EQ(fs::symlink_status(path).type(), typeBefore);
    EXPECT_EQ(fs::status(path).type(), targetType);
    // Nothing was made beside it either.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path().toStdString()))
        ++entries;
    EXPECT_LE(entries, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Ui, SettingsFile,
    ::testing::Values(StoreCase{"new_file", [](const std::string& d) { return d + "/vt36.conf"; }, true},
                      StoreCase{"link_to_a_file",
                                [](const std::string& d) {
                                    fs::create_directory(d + "/real");
                                    std::ofstream(d + "/real/vt36.conf") << "";
                                    fs::create_symlink(d + "/real/vt36.conf", d + "/vt36.conf");
                                    return d + "/vt36.conf";
                                },
                                true},
                      StoreCase{"fifo",
                                [](const std::string& d) {
                                    ::mkfifo((d + "/vt36.conf").c_str(), 0666);
                                    return d + "/vt36.conf";
                                },
                                false},
                      StoreCase{"link_to_a_device_node",
                                [](const std::string& d) {
                                    ::mknod((d + "/node").c_str(), S_IFCHR | 0666, makedev(1, 3));
                                    fs::create_symlink(d + "/node", d + "/vt36.conf");
                                    return d + "/vt36.conf";
                                },
                                false, true},
                      StoreCase{"larger_than_the_bound",
                                [](const std::string& d) {
                                    // Were it read, the first line would give 2.
                                    std::ofstream out(d + "/vt36.conf");
                                    out << "[Config]\nComPort=2\n;"
                                        << std::string(std::size_t(vt36::settings::kMaxStoreBytes), 'x')
                                        << "\n";
                                    return d + "/vt36.conf";
                                },
                                false},
                      StoreCase{"folder",
                                [](const std::string& d) {
                                    fs::create_directory(d + "/vt36.conf");
                                    return d + "/vt36.conf";
                                },
                                false}),
    [](const auto& row) { return std::string(row.param.name); });

// A busy disk: the write returns at once and reads see the value; the file gets it on the
// store's own thread, the newest of several writes last, and flush() waits for it.
TEST(SettingsStore, AWriteNeverWaitsForTheDisk) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("vt36.conf"));
    vt36::settings::setStoreFile(path);
    vt36::settings::setWriteDelayForTests(1500);
    const auto start = std::chrono::steady_clock::now();
    vt36::settings::writePosition(QStringLiteral("ComPort"), 2);
    vt36::settings::writePosition(QStringLiteral("Baudrate"), 4);
    vt36::settings::writePosition(QStringLiteral("ComPort"), 5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(vt36::settings::readPosition(QStringLiteral("ComPort")), 5);
    EXPECT_EQ(vt36::settings::readPosition(QStringLiteral("Baudrate")), 4);
    vt36::settings::flush();
    vt36::settings::setWriteDelayForTests(0);
    std::ifstream in(path.toStdString());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ComPort=5"), std::string::npos) << text;
    EXPECT_NE(text.find("Baudrate=4"), std::string::npos) << text;
    // Another store named meanwhile: what was written went to the one it was meant for.
    vt36::settings::writePosition(QStringLiteral("ComPort"), 7);
    vt36::settings::setStoreFile(tmp.filePath(QStringLiteral("other.conf")));
    EXPECT_EQ(vt36::settings::readPosition(QStringLiteral("ComPort")), 0);
    vt36::settings::setStoreFile(path);
    EXPECT_EQ(vt36::settings::readPosition(QStringLiteral("ComPort")), 7);
    vt36::settings::setStoreFile({});
}

} // namespace
