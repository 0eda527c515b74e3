// SPDX-License-Identifier: GPL-3.0-or-later
// Files vt36ctl writes and reads: every kind of target a write may meet, and the checks a backup
// file passes before it is read (size, kind, duplicate keys), and the escaping of what reaches the
// terminal.
#include "cli/backup.h"
#include "cli/inputs.h"
#include "cli/safefile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace vt36::cli;

namespace {

// Reads the bytes unchanged through a binary stream. A file that can't be opened gives an empty
// string, the same as an empty file, so a comparison with non-empty text fails in both cases.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed when the statement ends.
// Callers can chmod the file or hand it to the code under test right after. Existing content is
// truncated.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Files in the folder other than the ones named: a temporary file left behind shows here.
std::vector<std::string> strays(const std::string& folder, const std::set<std::string>& known) {
    std::vector<std::string> out;
    // The iterator doesn't descend into subfolders, so a stray inside one needs a call of its own.
    // It throws if the folder can't be opened.
    for (const auto& e : fs::directory_iterator(folder))
        if (!known.count(e.path().filename().string()))
            out.push_back(e.path().filename().string());
    return out;
}

// A file size limit for this process while alive (writes past it fail with EFBIG: vt36ctl, and this
// test, ignore SIGXFSZ).
struct FileSizeLimit {
    // Lowers just the soft limit. The hard limit stays as it was, which lets the destructor raise
    // the soft one again without privileges. The limit counts for the whole process, not just for
    // the file under test.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // The default action of SIGXFSZ ends the process, so it has to be ignored before a write
        // can fail with an error code. It stays ignored after this object is gone.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_old;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    // Runs at the end of the scope even when an ASSERT returns early, so later tests don't inherit
    // the limit.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    rlimit m_old{};
};

// Written expects an empty error string. Refused expects an error that holds both the row's reason
// and the target's path.
enum class Expect { Written, Refused };

// One row of the table below. Rows are initialised by position, so a new field belongs at the end
// with a default; inserted earlier, it would shift the bare true, false and 1000 values in the
// existing rows.
struct TargetCase {
    const char* name;
    // Makes the target in the folder; gives its path (relative names are made absolute).
    std::function<std::string(const std::string& dir)> make;
    Expect expect;
    const char* reason;          // part of the error when refused
    // The word "new" is a marker for the whole of kNew; other values, such as "old", are compared
    // literally.
    const char* after = nullptr; // what the target then reads (nullptr: do not read it)
    bool needsRoot = false;      // device nodes are made only by root
    bool notAsRoot = false;      // root writes where permissions forbid others
    // 0 means that no limit is set.
    std::size_t sizeLimit = 0;   // RLIMIT_FSIZE while writing
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TargetCase. Failure messages then show the row's name instead of a dump of its bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

// Must stay longer than the 1000 byte limit of the full disk row: 4096 bytes can't fit, so that
// write has to fail.
const std::string kNew(4096, 'n');

class FileTargets : public ::testing::TestWithParam<TargetCase> {};

// Builds the target, records the folder and the target's type, writes kNew, then checks the error
// text, the type, the content and the folder against that record.
TEST_P(FileTargets, NothingLostNothingReplaced) {
    const TargetCase& c = GetParam();
    // The skip comes before make is called, because mknod would fail for other users and leave no
    // node to test.
    if (c.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "device nodes need root";
    if (c.notAsRoot && ::geteuid() == 0)
        GTEST_SKIP() << "root is not held back by permissions";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const std::string dir = tmp.path().toStdString();
    const std::string target = c.make(dir);
    std::set<std::string> before;
    for (const auto& e : fs::directory_iterator(dir))
        before.insert(e.path().filename().string());
    // symlink_status looks at the link itself, so a link must still be a link afterwards. A
    // missing path gives not_found instead of an exception, which is how the check below tells
    // that a regular file should have appeared.
    const auto typeBefore = fs::symlink_status(target).type();

    std::string error;
    {
        // Optional, because just the rows with a sizeLimit need it. The inner scope lifts the
        // limit before the checks run and print.
        std::optional<FileSizeLimit> limit;
        if (c.sizeLimit)
            limit.emplace(c.sizeLimit);
        error = writeFileSafely(target, kNew);
    }
    if (c.expect == Expect::Written) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(target), std::string::npos) << "the message names the file: " << error;
    }
    // The target is what it was: no node became a file, no old content was lost.
    EXPECT_EQ(fs::symlink_status(target).type(),
              c.expect == Expect::Written && typeBefore == fs::file_type::not_found ? fs::file_type::regular
                                                                                    : typeBefore);
    if (c.after) {
        EXPECT_EQ(slurp(target), std::string(c.after) == "new" ? kNew : std::string(c.after));
    }
    // The target's own name is added because a successful write may have created it. Whatever else
    // is new counts as a stray.
    std::set<std::string> known = before;
    known.insert(fs::path(target).filename().string());
    EXPECT_EQ(strays(dir, known), std::vector<std::string>{}) << "a temporary file was left behind";
    // Its own folder too, where a link led elsewhere.
    if (fs::exists(dir + "/real")) {
        EXPECT_EQ(strays(dir + "/real", {"b.json"}), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, FileTargets,
    ::testing::Values(TargetCase{"new_file", [](const std::string& d) { return d + "/b.json"; },
                                 Expect::Written, "", "new"},
                      TargetCase{"regular_file_replaced",
                                 [](const std::string& d) {
                                     put(d + "/b.json", "old");
                                     return d + "/b.json";
                                 },
                                 Expect::Written, "", "new"},
                      TargetCase{"missing_folder", [](const std::string& d) { return d + "/none/b.json"; },
                                 Expect::Refused, "does not exist"},
                      TargetCase{"read_only_file",
                                 [](const std::string& d) {
                                     put(d + "/b.json", "old");
                                     ::chmod((d + "/b.json").c_str(), 0444);
                                     // The row has no notAsRoot flag, so the refusal is expected
                                     // from root too, whom the 0444 mode wouldn't stop from
                                     // opening the file.
                                     return d + "/b.json";
                                 },
                                 Expect::Refused, "read-only", "old"},
                      TargetCase{"read_only_folder",
                                 [](const std::string& d) {
                                     fs::create_directory(d + "/ro");
                                     put(d + "/ro/b.json", "old");
                                     ::chmod((d + "/ro").c_str(), 0555);
                                     // The old file itself is writable and just its folder is not,
                                     // so an overwrite in place would succeed. The row expects a
                                     // refusal with the content intact.
                                     return d + "/ro/b.json";
                                 },
                                 Expect::Refused, "Permission denied", "old", false, true},
                      TargetCase{"full_disk_keeps_the_old_file",
                                 [](const std::string& d) {
                                     put(d + "/b.json", "old");
                                     return d + "/b.json";
                                 },
                                 Expect::Refused, "File too large", "old", false, false, 1000},
                      TargetCase{"device_node",
                                 [](const std::string& d) {
                                     ::mknod((d + "/n").c_str(), S_IFCHR | 0666,
                                             makedev(1, 3)); // as /dev/null
                                     return d + "/n";
                                 },
                                 Expect::Refused, "character device", nullptr, true},
                      TargetCase{"fifo",
                                 [](const std::string& d) {
                                     ::mkfifo((d + "/f").c_str(), 0666);
                                     // Nobody has the other end open, so a plain blocking open
                                     // would hang here. The row gives no content to compare for
                                     // the same reason: slurp would wait for a writer.
                                     return d + "/f";
                                 },
                                 Expect::Refused, "FIFO"},
                      TargetCase{"folder",
                                 [](const std::string& d) {
                                     fs::create_directory(d + "/sub");
                                     return d + "/sub";
                                 },
                                 Expect::Refused, "folder"},
                      TargetCase{"link_to_a_device",
                                 [](const std::string& d) {
                                     fs::create_symlink("/dev/null", d + "/l");
                                     return d + "/l";
                                 },
                                 Expect::Refused, "link to /dev/null"},
                      TargetCase{"dangling_link",
                                 [](const std::string& d) {
                                     fs::create_symlink(d + "/nowhere", d + "/l");
                                     // The link must survive as a link, and the file it points to
                                     // must not be created: "nowhere" isn't in the recorded names,
                                     // so it would show up as a stray.
                                     return d + "/l";
                                 },
                                 Expect::Refused, "does not exist"},
                      TargetCase{"link_to_a_file_written_through",
                                 [](const std::string& d) {
                                     fs::create_directory(d + "/real");
                                     put(d + "/real/b.json", "old");
                                     fs::create_symlink(d + "/real/b.json", d + "/l");
                                     // The type check sees the link, which must remain, while
                                     // slurp follows it and must find kNew in real/b.json.
                                     return d + "/l";
                                 },
                                 Expect::Written, "", "new"}),
    [](const auto& row) { return std::string(row.param.name); });

// A plain TEST may share this name with the parameterised fixture, since the rows above run under
// the suite name Cli/FileTargets.
TEST(FileTargets, ReplacedFileKeepsItsPermissions) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/b.json";
    put(path, "old");
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(writeFileSafely(path, "new"), "");
    // The mask keeps the nine rwx bits, here 0640: read and write for the owner, read for the
    // group, nothing for others.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FileTargets, AnUncommittedFileLeavesTheOldOne) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/log.csv";
    put(path, "old");
    {
        // The inner scope matters: the destructor must have run, without a commit, before the old
        // content and the folder are checked.
        SafeFile f;
        ASSERT_EQ(f.open(path), "");
        EXPECT_TRUE(f.write("row\n"));
    } // dropped, as when a command fails half way
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(strays(tmp.path().toStdString(), {"log.csv"}), std::vector<std::string>{});
}

// The third argument of open asks for appending. Each row goes through its own open, write and
// commit, and the first round starts with no file at all.
TEST(FileTargets, AppendKeepsTheOldRowsAndAddsWhole) {
    QTemporaryDir tmp;
    const std::string path = tmp.path().toStdString() + "/report.csv";
    for (const char* row : {"header\n", "row 1\n", "row 2\n"}) {
        SafeFile f;
        ASSERT_EQ(f.open(path, false, true), "");
        EXPECT_TRUE(f.write(row));
        ASSERT_EQ(f.commit(), "");
    }
    EXPECT_EQ(slurp(path), "header\nrow 1\nrow 2\n");
    // A failed append leaves the file as it was.
    {
        // The file holds 19 bytes by now (7 + 6 + 6), so the old rows fit under 30 but 100 more do
        // not: the failure comes from the added text alone.
        FileSizeLimit limit(30);
        SafeFile f;
        ASSERT_EQ(f.open(path, false, true), "");
        EXPECT_FALSE(f.write(std::string(100, 'x')));
        // The failed write returns just false; commit must refuse as well and give the cause.
        EXPECT_NE(f.commit().find("File too large"), std::string::npos);
    }
    EXPECT_EQ(slurp(path), "header\nrow 1\nrow 2\n");
    EXPECT_EQ(strays(tmp.path().toStdString(), {"report.csv"}), std::vector<std::string>{});
}

// Backup files before they are read: what is refused, and that nothing waits or grows.
struct InputCase {
    const char* name;
    std::function<std::string(const std::string& dir)> make; // the path to load
    const char* error;                                       // part of the one error; "" = loads
};

void PrintTo(const InputCase& c, std::ostream* os) {
    *os << c.name;
}

// The top text is spliced in as it stands and must bring its own trailing comma. With
// "\"version\": 7, " the object holds version 1 and then version 7, a duplicate at the top level.
std::string backupWith(const std::string& settings, const std::string& top = "") {
    return "{\"format\": \"vt36ctl-backup\", \"version\": 1, " + top + "\"settings\": {" + settings + "}}";
}

std::string fileWith(const std::string& d, const std::string& text) {
    put(d + "/b.json", text);
    return d + "/b.json";
}

class BackupInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(BackupInputs, CheckedBeforeUse) {
    QTemporaryDir tmp;
    const std::string path = GetParam().make(tmp.path().toStdString());
    // Started after make, so the time spent writing a large input file doesn't count.
    const auto start = std::chrono::steady_clock::now();
    const BackupFile f = loadBackup(path);
    // The bound matters for /dev/zero, which never reaches an end, and for a FIFO without a
    // writer, where a plain open for reading blocks.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "it must never wait";
    const std::string want = GetParam().error;
    if (want.empty()) {
        EXPECT_TRUE(f.ok()) << (f.errors.empty() ? "" : f.errors[0]);
        return;
    }
    // ASSERT rather than EXPECT, because the next line indexes the first error.
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_NE(f.errors[0].find(want), std::string::npos) << f.errors[0];
    // A refused file must not hand over a part of its settings.
    EXPECT_TRUE(f.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BackupInputs,
    ::testing::Values(
        InputCase{
            "good",
            [](const std::string& d) { return fileWith(d, backupWith("\"alarm_temp_high\": \"30.0\"")); },
            ""},
        InputCase{"at_the_size_bound",
                  [](const std::string& d) {
                      std::string text = backupWith("\"alarm_temp_high\": \"30.0\"");
                      // Trailing spaces are valid JSON whitespace, so the padding changes the size
                      // and nothing else: text.size() plus the rest makes exactly kMaxBackupBytes,
                      // which must still load.
                      return fileWith(d, text + std::string(kMaxBackupBytes - text.size(), ' '));
                  },
                  ""},
        InputCase{"one_byte_over_the_bound",
                  [](const std::string& d) {
                      std::string text = backupWith("\"alarm_temp_high\": \"30.0\"");
                      // The same text with one more space, kMaxBackupBytes + 1 in all, so the size
                      // alone decides.
                      return fileWith(d, text + std::string(kMaxBackupBytes + 1 - text.size(), ' '));
                  },
                  "a backup is at most 1024 KiB"},
        InputCase{"dev_zero", [](const std::string&) { return std::string("/dev/zero"); }, "device"},
        InputCase{"fifo_without_a_writer",
                  [](const std::string& d) {
                      ::mkfifo((d + "/f").c_str(), 0666);
                      return d + "/f";
                  },
                  "FIFO"},
        InputCase{"folder", [](const std::string& d) { return d; }, "folder"},
        InputCase{"missing", [](const std::string& d) { return d + "/none.json"; }, "No such file"},
        InputCase{"version_twice",
                  [](const std::string& d) { return fileWith(d, backupWith("", "\"version\": 7, ")); },
                  "the key \"version\" appears twice"},
        InputCase{"setting_twice_bad_then_good",
                  [](const std::string& d) {
                      // The bad value comes first: a parser that keeps the last of two equal keys
                      // would see just the valid 30.0 and accept the file.
                      return fileWith(
                          d, backupWith("\"alarm_temp_high\": \"x\", \"alarm_temp_high\": \"30.0\""));
                  },
                  "the key \"settings.alarm_temp_high\" appears twice"},
        InputCase{"setting_twice_spelled_with_an_escape",
                  [](const std::string& d) {
                      return fileWith(
                          d, backupWith("\"alarm_temp_high\": \"1.0\", \"alarm_temp_\\u0068igh\": \"30.0\""));
                  },
                  "appears twice"},
        InputCase{"escape_sequence_in_a_key",
                  [](const std::string& d) { return fileWith(d, backupWith("\"\\u001b[2Jboom\": \"1\"")); },
                  "unknown setting"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BackupInputs, EqualKeysInDifferentObjectsAreFine) {
    // The key x occurs in several objects but once in each, and the string value "x" isn't a key.
    // An empty result means no duplicate.
    EXPECT_EQ(duplicateKey(R"({"a": {"x": 1, "y": [{"x": 2}, {"x": 3}]}, "b": {"x": "x"}, "x": null})"), "");
    // The result is the dotted path to the repeated key. The array adds no part of its own, hence
    // a.y.x.
    EXPECT_EQ(duplicateKey(R"({"a": {"x": 1, "y": [{"x": 2, "x": 3}]}})"), "a.y.x");
    // Equal strings in an array are values, not keys.
    EXPECT_EQ(duplicateKey(R"(["k", "k", {"k": 1}])"), "");
    EXPECT_EQ(duplicateKey(R"({"k\"": 1, "k\u0022": 2})"), "k\"");
    // Deep nesting costs no recursion.
    EXPECT_EQ(duplicateKey(QByteArray(100000, '[') + QByteArray(100000, ']')), "");
}

struct EscapeCase {
    const char* name;
    // A std::string rather than a char pointer, so that a row can contain a NUL byte.
    std::string in;
    std::string out;
};

void PrintTo(const EscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalText : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalText, ControlCharactersAreShownEscaped) {
    EXPECT_EQ(printable(GetParam().in), GetParam().out);
}

// Some literals are split because a hex escape takes in all hex digits that follow: "\x07b" would
// be one character. The NUL row passes its length, 3, or the string would end after the a. The
// bytes c2 9b decode to U+009B, c0 af is a two-byte spelling of a slash, which UTF-8 forbids, and
// e4 b8 lacks its third byte.
INSTANTIATE_TEST_SUITE_P(Cli, TerminalText,
                         ::testing::Values(EscapeCase{"plain", "unknown setting 'x'", "unknown setting 'x'"},
                                           EscapeCase{"escape", "\x1b[2J", "\\x1b[2J"},
                                           EscapeCase{"bell_and_del",
                                                      "a\x07"
                                                      "b\x7f",
                                                      "a\\x07b\\x7f"},
                                           EscapeCase{"newline_cr_tab_kept", "a\nb\rc\td", "a\nb\rc\td"},
                                           EscapeCase{"nul", std::string("a\0b", 3), "a\\x00b"},
                                           EscapeCase{"c1_csi",
                                                      "\xc2\x9b"
                                                      "31m",
                                                      "\\u009b31m"},
                                           EscapeCase{"not_utf8", "\xff\xfe", "\\xff\\xfe"},
                                           EscapeCase{"overlong", "\xc0\xaf", "\\xc0\\xaf"},
                                           EscapeCase{"chinese_kept", "串口未打开!", "串口未打开!"},
                                           EscapeCase{"cut_sequence", "\xe4\xb8", "\\xe4\\xb8"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TerminalText, TheStderrFilterEscapesAcrossWrites) {
    std::ostringstream sink;
    {
        // Order of lifetimes: sink outlives buf, and buf outlives err, which writes through it.
        // The result is read after both are gone.
        PrintableBuf buf(sink.rdbuf());
        std::ostream err(&buf);
        err << "vt36ctl: unknown setting '"
            << "\x1b]0;pwned\x07"
            << "'\n";
        // No newline follows, so this checks that an unfinished line gets through as well, with
        // its last byte escaped.
        err << "partial \x1b" << std::flush;
    }
    EXPECT_EQ(sink.str(), "vt36ctl: unknown setting '\\x1b]0;pwned\\x07'\npartial \\x1b");
}

} // namespace
