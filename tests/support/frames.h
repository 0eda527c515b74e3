// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Request and reply frames written as hex text in tests.
#include "modbus/module1.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

// Hex text as bytes; a mistyped literal fails the test instead of sending nothing.
inline vt36::Bytes hexBytes(std::string_view text) {
    auto bytes = Module1::GetByteArrForHexString(text, " ");
    EXPECT_TRUE(bytes.has_value()) << "bad hex in test: " << text;
    return bytes.value_or(vt36::Bytes{});
}

// Hex text with its CRC appended.
inline vt36::Bytes withCrc(std::string_view text) {
    vt36::Bytes frame = hexBytes(text);
    Module1::AppendCRC(frame);
    return frame;
}

inline std::string hexText(const vt36::Bytes& bytes) {
    return Module1::GetHEXString(bytes);
}
