// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A record per module commissioned: one self-contained HTML page each (no scripts, no files beside
// it), printable on A4, and a summary page of the run. Everything that comes from outside (port
// names, values, messages, the operator's name) is HTML-escaped.
#include "cli/report.h"

#include <string>
#include <string_view>
#include <vector>

namespace vt36::cli {

struct RecordRun {
    std::string golden;       // the golden file's name as given
    std::string goldenSha256; // of its bytes, in hex
    std::string operatorName; // may be empty
    std::string version;      // the tool's
    std::string time;         // the run's start, ISO 8601
};

std::string htmlEscaped(std::string_view text);
// The page's file name in the folder: PORT-ADDRESS-ID.html.
std::string certificateName(const ModuleRecord& r);
std::string certificatePage(const ModuleRecord& r, const RecordRun& run);
std::string summaryPage(const std::vector<ModuleRecord>& records, const RecordRun& run);
// Writes every module's page and the run's summary (summary-TIME.html) into dir, each whole.
// Empty, or the reason.
std::string writeCertificates(const std::string& dir, const std::vector<ModuleRecord>& records,
                              const RecordRun& run);

} // namespace vt36::cli
