// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/harness/harness.h"

#include "modbus/module1.h"

#include <string_view>

namespace vt36::fuzzing {

// Reads the input as hex text split by spaces, writes the accepted bytes out and reads them again;
// refused text ends the run as handled.
std::string hexOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = Module1::GetByteArrForHexString(text, " ");
    if (!bytes)
        return {};
    if (bytes->empty())
        return "accepted text gave no bytes";
    // Bytes are compared, not texts, so the writer may space them differently.
    const auto again = Module1::GetByteArrForHexString(Module1::GetHEXString(*bytes), " ");
    if (!again || *again != *bytes)
        return "written text does not read back to the same bytes";
    return {};
}

} // namespace vt36::fuzzing
