// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Entry points shared by the libFuzzer targets and the regression tests that replay kept inputs
// under the normal build. Each returns an empty text when the input was handled soundly, else what
// went wrong; memory and undefined-behaviour faults are left to the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vt36::fuzzing {

// Hex-text reader: never crashes, and whatever it accepts round-trips through the writer.
std::string hexOneInput(const std::uint8_t* data, std::size_t size);

// Reply path: the first byte picks the request (every read button, every set button, the clock,
// a search in progress, or a raw request code); the second how the rest arrives (piece size, idle
// gaps between pieces, extra takes). The rest is delivered through the fake backend, polled past
// the frame gap and taken by ParseResponse on Timer1's tick.
std::string replyOneInput(const std::uint8_t* data, std::size_t size);

// Simulator's request handling: a sequence of frames (a length byte before each) handed to the
// register model; the first byte says whether the CRC is fixed up so the fuzzer reaches past it.
std::string simOneInput(const std::uint8_t* data, std::size_t size);

// Number text as the user types it: read in one of several locales (the first byte picks it),
// rounded as the set rules round, and written back as the tool shows numbers.
std::string numbersOneInput(const std::uint8_t* data, std::size_t size);

// Server addresses: whatever the URL and entry-file readers accept writes back to the same target,
// and its host connects where its text says (an address by every reader's rules, or a name that no
// reader takes for a number).
std::string urlOneInput(const std::uint8_t* data, std::size_t size);

// Backup file reader: any bytes as a backup file. Errors reach the terminal escaped; a refused file
// is refused whole (the commands restore nothing of it); what it accepts, written as a backup, reads back to
// the same values.
std::string backupOneInput(const std::uint8_t* data, std::size_t size);

} // namespace vt36::fuzzing
