// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// vt36ctl's words for a device port that did not open, from the one table of causes
// (serial/openproblem.h) that the window words in its own language.
#include <QString>

#include <string>

namespace vt36::cli {

// "cannot open COM3 (/dev/ttyUSB0): ..." with the cause and what to do about it. number is the
// port's number (a device path is bound to one); device its device, empty when it names none.
std::string openFailureWords(const std::string& portName, int number, const QString& device);

} // namespace vt36::cli
