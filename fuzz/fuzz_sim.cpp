// Simulator: arbitrary request frames handed to the register model.
#include "fuzz/harness/harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string problem = vt36::fuzzing::simOneInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_sim: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
