// SPDX-License-Identifier: GPL-3.0-or-later
#include "serial/global.h"

#include <charconv>
#include <cstring>

namespace Global {

// Translates between rates and codes through two parallel tables, so a name and its code must
// share an index: 9600 in row 12 gives code 12, while 14400 gives -1.
std::int16_t GetBaudCode(std::int32_t baudrate) {
    for (std::size_t i = 0; i < BaudNames.size(); ++i) {
        std::int32_t rate = 0;
        const char* name = BaudNames[i];
        const auto [end, ec] = std::from_chars(name, name + std::strlen(name), rate);
        if (ec == std::errc() && rate == baudrate)
            return BaudCodes[i];
    }
    return -1;
}

std::int32_t BaudRateOfCode(int code) {
    for (std::size_t i = 0; i < BaudCodes.size(); ++i) {
        if (BaudCodes[i] == code) {
            // Stays -1 if the name does not parse.
            std::int32_t rate = -1;
            const char* name = BaudNames[i];
            std::from_chars(name, name + std::strlen(name), rate);
            return rate;
        }
    }
    return -1;
}

} // namespace Global
