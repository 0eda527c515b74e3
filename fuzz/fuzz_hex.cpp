// Hex-text reader: never crashes, and whatever it accepts round-trips through the writer.
#include "fuzz/harness/harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string problem = vt36::fuzzing::hexOneInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_hex: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
