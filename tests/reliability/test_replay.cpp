// SPDX-License-Identifier: GPL-3.0-or-later
// Every kept fuzz input (the seed corpora and the inputs that once found a fault) replayed through
// the same entry points as the fuzzers, under the normal and the sanitizer builds.
#include "fuzz/harness/harness.h"
#include "modbus/module1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;
using Entry = std::string (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    Entry entry;
};
void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name;
}

std::vector<fs::path> keptInputs(const std::string& name) {
    std::vector<fs::path> files;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(VT36_FUZZ_DIR) / folder / name;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file())
                files.push_back(e.path());
    }
    return files;
}

class Replay : public ::testing::TestWithParam<Target> {};

TEST_P(Replay, KeptInputsAreHandledSoundly) {
    const auto files = keptInputs(GetParam().name);
    ASSERT_FALSE(files.empty()) << "no kept inputs for " << GetParam().name << " under " << VT36_FUZZ_DIR;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string problem =
            GetParam().entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(problem, "") << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay,
                         ::testing::Values(Target{"hex", vt36::fuzzing::hexOneInput},
                                           Target{"reply", vt36::fuzzing::replyOneInput},
                                           Target{"sim", vt36::fuzzing::simOneInput},
                                           Target{"numbers", vt36::fuzzing::numbersOneInput},
                                           Target{"url", vt36::fuzzing::urlOneInput},
                                           Target{"backup", vt36::fuzzing::backupOneInput}),
                         [](const auto& row) { return std::string(row.param.name); });

// Inputs written here rather than kept as files: the edges of the receive buffer.
TEST(ReplyPath, ReplyFillingTheWholeReceiveBufferIsTakenWhole) {
    // A good frame of exactly 20480 bytes, read 1024 a poll: nothing dropped, nothing left.
    std::vector<std::uint8_t> input{5, 0};
    std::vector<std::uint8_t> frame(20478, 0x5A);
    frame[0] = 1;
    frame[1] = 3;
    Module1::AppendCRC(frame);
    input.insert(input.end(), frame.begin(), frame.end());
    EXPECT_EQ(vt36::fuzzing::replyOneInput(input.data(), input.size()), "");
}

TEST(ReplyPath, FloodBeyondTheReceiveBufferKeepsItsBound) {
    // 64 kB in one burst: the buffer keeps its first 20480 bytes and DataLen never passes them.
    std::vector<std::uint8_t> input(2 + 65536, 0xA5);
    input[0] = 5;
    input[1] = 0;
    EXPECT_EQ(vt36::fuzzing::replyOneInput(input.data(), input.size()), "");
}
} // namespace
