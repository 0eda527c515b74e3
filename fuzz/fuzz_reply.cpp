// Reply path: arbitrary bytes under every request, through the frame end and ParseResponse.
#include "fuzz/harness/harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string problem = vt36::fuzzing::replyOneInput(data, size);
    if (!problem.empty()) {
        std::fprintf(stderr, "fuzz_reply: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
