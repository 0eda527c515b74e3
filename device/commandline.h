// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one command-line convention of vt36, vt36ctl and vt36-sim: long options as --opt=value or
// --opt value, -h for --help, -- ends the options, an unknown option is bad usage. Each program
// keeps its own table of rows and its own value checks; this only splits the arguments.
#include <string>
#include <vector>

namespace vt36::commandline {

enum class Takes {
    Nothing,
    Value,
    // A value only when the next argument is KEY=VALUE (or given with =); else none.
    KeyValueOrNothing,
};

struct Row {
    const char* name; // "--port"
    Takes takes;
    const char* needs = nullptr; // what its value is, for "--lang needs a language code"
};

struct Given {
    std::string name; // as in its row, "--port"
    std::string value;
    bool hasValue = false;
};

struct Parsed {
    std::vector<Given> options;         // in the order given, repeats kept
    std::vector<std::string> arguments; // everything else, in order
    std::string error;                  // bad usage, in words
    bool ok() const { return error.empty(); }
};

// args without the program's name. Arguments come back byte for byte, whatever their encoding.
Parsed parse(const std::vector<Row>& rows, const std::vector<std::string>& args);

// Writes text to standard output and flushes it: an empty string when it all arrived, else why.
std::string writeStandardOutput(const std::string& text);

// --help and --version: text to standard output; 0 when it arrived, else 1 with the reason on
// standard error ("vt36-sim: standard output: No space left on device").
int answer(const char* program, const std::string& text);

// Bad usage: the reason and a pointer to --help on standard error; returns 2.
int usage(const char* program, const std::string& why);

} // namespace vt36::commandline
