// SPDX-License-Identifier: GPL-3.0-or-later
// The libFuzzer entry of every target: VT36_FUZZ_ENTRY names the harness entry point it drives
// (see fuzz/harness/harness.h for what each one checks), VT36_FUZZ_NAME the target.
#include "fuzz/harness/harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string problem = vt36::fuzzing::VT36_FUZZ_ENTRY(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", VT36_FUZZ_NAME, problem.c_str());
        std::abort();
    }
    return 0;
}
