// SPDX-License-Identifier: GPL-3.0-or-later
#include "modbus/module1.h"

#include <iostream>
#include <string>

// Answers each stdin line with exactly one line, the frame with its CRC or ERROR, so output stays
// paired with input.
int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        auto bytes = Module1::GetByteArrForHexString(line, " ");
        if (!bytes) {
            std::cout << "ERROR\n";
            continue;
        }
        Module1::AppendCRC(*bytes);
        std::cout << Module1::GetHEXString(*bytes) << '\n';
    }
    return 0;
}
