// Hex-text reader: never crashes, and whatever it accepts round-trips through the writer.
#include "modbus/module1.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = Module1::GetByteArrForHexString(text, " ");
    if (!bytes) return 0;
    if (bytes->empty()) std::abort(); // success always yields at least one byte
    const auto again = Module1::GetByteArrForHexString(Module1::GetHEXString(*bytes), " ");
    if (!again || *again != *bytes) std::abort();
    return 0;
}
