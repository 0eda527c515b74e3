// SPDX-License-Identifier: GPL-3.0-or-later
// The one way the window writes a file: a table of targets (new, regular, links, a FIFO, a device
// node, a folder), each timed, each checked for what is left there afterwards.
#include "ui/safefile.h"

#include <QIODevice>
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

// Copies the raw bytes through stream-buffer iterators, so spaces and the final newline are kept
// for an exact comparison. Opening follows a link, and a path that cannot be opened gives an empty
// string, not an error. Call it only where a regular file is expected: opening a FIFO that has no
// writer would hang the test.
std::string contents(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One row of the table. The name also ends the test's own name, so it must be unique and made of
// letters, digits and underscores.
struct TargetCase {
    const char* name;
    // The path returned may not exist yet (new_file), and the link rows return the link, not its
    // target.
    std::function<std::string(const std::string& dir)> make; // the path written to
    bool written;                                            // the new content is there after
    bool needsRoot = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TargetCase; without it a failing row would be printed as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class SafeFile : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SafeFile, WritesRegularFilesOnlyAndNeverBlocks) {
    const TargetCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "device nodes need root";
    QTemporaryDir tmp;
    const std::string path = c.make(tmp.path().toStdString());
    // symlink_status looks at the entry itself and status follows links: link_to_a_fifo gives
    // symlink and fifo, dangling_link gives symlink and not_found. Both have to be taken before
    // the write, since a refused target is compared with them afterwards.
    const auto linkBefore = fs::symlink_status(path).type();
    const auto targetBefore = fs::status(path).type();
    // Started after make, so that building the target does not count towards the one second.
    const auto start = std::chrono::steady_clock::now();
    QString why;
    const bool ok = vt36::ui::writeFileSafely(QString::fromStdString(path), QByteArray("new\n"), &why);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(ok, c.written) << why.toStdString();
    if (c.written) {
        EXPECT_EQ(contents(path), "new\n");
        // A link stays a link; its target has the content.
        EXPECT_EQ(fs::symlink_status(path).type(),
                  linkBefore == fs::file_type::not_found ? fs::file_type::regular : linkBefore);
    } else {
        // A refusal has to give its reason and leave both types as they were: a link swapped for a
        // regular file would show in the first comparison, a replaced or newly created target in
        // the second.
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(fs::symlink_status(path).type(), linkBefore);
        EXPECT_EQ(fs::status(path).type(), targetBefore);
    }
    // No temporary file is left beside it.
    for (const auto& e : fs::directory_iterator(tmp.path().toStdString()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Ui, SafeFile,
    ::testing::Values(TargetCase{"new_file", [](const std::string& d) { return d + "/out.csv"; }, true},
                      TargetCase{"regular_file",
                                 [](const std::string& d) {
                                     // The temporary stream is closed at the end of this
                                     // statement, so the old content is in the file before the
                                     // path is handed back.
                                     std::ofstream(d + "/out.csv") << "old\n";
                                     return d + "/out.csv";
                                 },
                                 true},
                      TargetCase{"link_to_a_file",
                                 [](const std::string& d) {
                                     // The real file sits in another folder than the link, so the
                                     // new content has to reach it through the link, and
                                     // contents() reads it back the same way.
                                     fs::create_directory(d + "/real");
                                     std::ofstream(d + "/real/out.csv") << "old\n";
                                     fs::create_symlink(d + "/real/out.csv", d + "/out.csv");
                                     return d + "/out.csv";
                                 },
                                 true},
                      TargetCase{"fifo",
                                 [](const std::string& d) {
                                     ::mkfifo((d + "/out.csv").c_str(), 0666);
                                     return d + "/out.csv";
                                 },
                                 false},
                      TargetCase{"link_to_a_fifo",
                                 [](const std::string& d) {
                                     ::mkfifo((d + "/pipe").c_str(), 0666);
                                     fs::create_symlink(d + "/pipe", d + "/out.csv");
                                     return d + "/out.csv";
                                 },
                                 false},
                      TargetCase{"link_to_a_device_node",
                                 [](const std::string& d) {
                                     ::mknod((d + "/node").c_str(), S_IFCHR | 0666, makedev(1, 3));
                                     fs::create_symlink(d + "/node", d + "/out.csv");
                                     return d + "/out.csv";
                                 },
                                 false, true},
                      TargetCase{"dangling_link",
                                 [](const std::string& d) {
                                     // The folder nowhere does not exist either, so the link leads
                                     // to no place where a file could be made.
                                     fs::create_symlink(d + "/nowhere/out.csv", d + "/out.csv");
                                     return d + "/out.csv";
                                 },
                                 false},
                      TargetCase{"folder",
                                 [](const std::string& d) {
                                     fs::create_directory(d + "/out.csv");
                                     return d + "/out.csv";
                                 },
                                 false},
                      TargetCase{"missing_folder",
                                 [](const std::string& d) { return d + "/no/such/out.csv"; }, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A write that fails half-way (a full disk, an encoder that gives up) keeps the old file whole.
TEST(SafeFileFailure, KeepsTheOldFile) {
    QTemporaryDir tmp;
    const std::string path = tmp.filePath(QStringLiteral("out.csv")).toStdString();
    std::ofstream(path) << "old\n";
    QString why;
    const bool ok = vt36::ui::writeFileSafely(
        QString::fromStdString(path),
        [](QIODevice& out) {
            // Some bytes go out before the callback reports failure by returning false. Written
            // straight into out.csv, they would have taken the place of the old content.
            out.write("half");
            return false;
        },
        &why);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(contents(path), "old\n");
    // Only out.csv may be there: a leftover temporary file of whatever name would make the count
    // 2.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path().toStdString()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

} // namespace
