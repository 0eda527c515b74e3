// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the documentation says of the settings, made from the settings table so that it cannot
// say otherwise: the register list of docs/registers.md (scripts/generate-tables.sh writes it).
#include <string>

namespace vt36 {

// The markdown table of every setting: key, register(s), value words, what the module takes.
std::string registerListMarkdown();

} // namespace vt36
