// Number text as typed in the window's boxes: read, rounded and written back.
#include "fuzz/harness/harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string problem = vt36::fuzzing::numbersOneInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_numbers: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
