// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/certificate.h"

#include "cli/safefile.h"
#include "device/settings.h"

#include <QDateTime>

#include <cctype>

namespace vt36::cli {

namespace {

// A4 on paper, and on screen as wide as a sheet.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 14mm; }
body { font: 9pt "DejaVu Sans", "AR PL UMing CN", sans-serif; color: #111; max-width: 182mm; margin: 8mm auto; }
h1 { font-size: 16pt; margin: 0 0 4mm; }
h2 { font-size: 12pt; margin: 5mm 0 2mm; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #999; padding: 0.5mm 2mm; text-align: left; vertical-align: top; }
th { background: #eee; }
.result { display: inline-block; font-size: 20pt; font-weight: bold; padding: 1mm 6mm; border-radius: 2mm; }
.PASS { background: #2e7d32; color: #fff; }
.FAIL { background: #c62828; color: #fff; }
.other { background: #757575; color: #fff; }
tr.changed td { font-weight: bold; background: #fff8e1; }
.hash { font-family: "DejaVu Sans Mono", monospace; font-size: 8pt; word-break: break-all; }
footer { margin-top: 6mm; font-size: 8pt; color: #555; }
</style>)";

// The result text doubles as the CSS class, so only the two results kStyle has colours for pass
// through. Anything else, such as a module not reached, gets the grey "other". That also keeps
// free text out of the class attribute, where callers put this value unescaped.
std::string resultClass(const std::string& result) {
    return result == kResultPass || result == kResultFail ? result : "other";
}

// Head and value are escaped here, so callers pass raw text; escaping first would show entities on
// the page. cls goes in as it is and must stay a literal from this code.
std::string row(const std::string& head, const std::string& value, const char* cls = "") {
    return "<tr><th>" + htmlEscaped(head) + "</th><td class=\"" + cls + "\">" + htmlEscaped(value) +
           "</td></tr>\n";
}

// Leaves body and html open: each page function has to append the closing tags itself. The title
// is escaped here.
std::string start(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + htmlEscaped(title) +
           "</title>\n" + kStyle + "\n</head><body>\n";
}

// One value when before and after agree, otherwise both: 0.0 and 0.5 give "0.0 -> 0.5". A key
// absent from the record, as when the module never answered, gives "not read".
std::string valueOf(const std::vector<Change>& settings, const char* key) {
    for (const Change& c : settings)
        if (c.key == key)
            return c.before == c.after ? c.after : c.before + " -> " + c.after;
    return "not read";
}

} // namespace

// A single pass over the input, so the ampersands it adds are not escaped again: R&D becomes
// R&amp;D. Both kinds of quote are replaced, which makes the result fit for attribute values too.
// Bytes of UTF-8 characters pass unchanged.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Both the file written and the link in the summary take their name from here, so the two cannot
// drift apart. It holds no time: the same module on the same port and address gets the same name
// in a later run.
std::string certificateName(const ModuleRecord& r) {
    return fileNamePart(r.port) + "-" + std::to_string(r.address) + "-" +
           (r.hardwareId.empty() ? "unknown" : fileNamePart(r.hardwareId)) + ".html";
}

std::string certificatePage(const ModuleRecord& r, const RecordRun& run) {
    // Kept raw, because each use below escapes it, either by hand or inside start() and row().
    const std::string id = r.hardwareId.empty() ? "-" : r.hardwareId;
    std::string page = start("VT36 " + id + " " + r.result);
    page += "<h1>VT36 module " + htmlEscaped(id) + "</h1>\n";
    page +=
        "<p><span class=\"result " + resultClass(r.result) + "\">" + htmlEscaped(r.result) + "</span></p>\n";
    if (!r.failures.empty()) {
        page += "<h2>Why</h2>\n<ul>\n";
        for (const auto& f : r.failures)
            page += "<li>" + htmlEscaped(f) + "</li>\n";
        page += "</ul>\n";
    }
    page += "<h2>Module</h2>\n<table>\n";
    page += row("Hardware ID", id);
    page += row("Port", r.port);
    page += row("Address", std::to_string(r.address));
    page += row("Line", r.line.empty() ? "-" : r.line);
    page += row("Temperature correction (°C)", valueOf(r.settings, "temp_correction"));
    page += row("Humidity correction (%RH)", valueOf(r.settings, "hum_correction"));
    page += row("Time", r.time);
    page += row("Operator", run.operatorName.empty() ? "-" : run.operatorName);
    page += row("Golden file", run.golden);
    page += row("Golden file SHA-256", run.goldenSha256, "hash");
    // Empty when nothing was due to be written, or when the module failed before its backup was
    // made.
    page += row("Backup before writing", r.backup.empty() ? "-" : r.backup);
    page += row("Tool", "vt36ctl " + run.version);
    page += "</table>\n";
    page += "<h2>Settings</h2>\n<table>\n<tr><th>Setting</th><th>Before</th><th>After</th><th></th></tr>\n";
    for (const Change& c : r.settings) {
        // applyOne starts with after equal to before and alters it only from what was read back,
        // so a highlighted row is a difference seen in the module, not one merely planned.
        const bool changed = c.before != c.after;
        const Setting* s = findSetting(c.key);
        std::string note;
        // skipped holds the golden file's value in after. A module that keeps temp_correction 0.3
        // where the file has 0.0 shows 0.3 in both columns and "its own kept (file: 0.0)" here.
        for (const Change& k : r.skipped)
            if (k.key == c.key)
                note = "its own kept (file: " + k.after + ")";
        page += std::string("<tr") + (changed ? " class=\"changed\"" : "") + "><td>" + htmlEscaped(c.key) +
                (s && s->unit && *s->unit ? " (" + htmlEscaped(s->unit) + ")" : std::string()) + "</td><td>" +
                htmlEscaped(c.before) + "</td><td>" + htmlEscaped(c.after) + "</td><td>" + htmlEscaped(note) +
                "</td></tr>\n";
    }
    if (r.settings.empty())
        page += "<tr><td colspan=\"4\">not read</td></tr>\n";
    page += "</table>\n";
    // run.time is the start of the whole run; the Time row above is this module's own.
    page += "<footer>Made by vt36ctl " + htmlEscaped(run.version) + " on " + htmlEscaped(run.time) +
            ". Signature: ____________________</footer>\n</body></html>\n";
    return page;
}

std::string summaryPage(const std::vector<ModuleRecord>& records, const RecordRun& run) {
    int pass = 0;
    for (const ModuleRecord& r : records)
        pass += r.result == kResultPass;
    std::string page = start("VT36 commissioning " + run.time);
    page += "<h1>Commissioning run " + htmlEscaped(run.time) + "</h1>\n<table>\n";
    page += row("Modules", std::to_string(records.size()));
    page += row("PASS", std::to_string(pass));
    // Counts failed and not reached modules together: 10 records with 7 passes give 3.
    page += row("Not PASS", std::to_string(records.size() - static_cast<std::size_t>(pass)));
    page += row("Operator", run.operatorName.empty() ? "-" : run.operatorName);
    page += row("Golden file", run.golden);
    page += row("Golden file SHA-256", run.goldenSha256, "hash");
    page += row("Tool", "vt36ctl " + run.version);
    page += "</table>\n<h2>Modules</h2>\n<table>\n<tr><th>Port</th><th>Address</th><th>Hardware "
            "ID</th><th>Result</th><th>Why</th></tr>\n";
    for (const ModuleRecord& r : records) {
        std::string why;
        for (const auto& f : r.failures)
            why += (why.empty() ? "" : "; ") + f;
        // The link is a bare file name, so it works only while the summary lies in the same folder
        // as the pages.
        page += "<tr><td>" + htmlEscaped(r.port) + "</td><td>" + std::to_string(r.address) +
                "</td><td><a href=\"" + htmlEscaped(certificateName(r)) + "\">" +
                htmlEscaped(r.hardwareId.empty() ? "-" : r.hardwareId) + "</a></td><td class=\"" +
                resultClass(r.result) + "\">" + htmlEscaped(r.result) + "</td><td>" + htmlEscaped(why) +
                "</td></tr>\n";
    }
    page += "</table>\n</body></html>\n";
    return page;
}

// The summary comes last, so it is written only once every page it links to has been. The first
// error ends the work, and pages already written stay.
std::string writeCertificates(const std::string& dir, const std::vector<ModuleRecord>& records,
                              const RecordRun& run) {
    for (const ModuleRecord& r : records)
        if (std::string e = writeFileSafely(dir + "/" + certificateName(r), certificatePage(r, run));
            !e.empty())
            return e;
    // Local time to the second, taken after the pages are written, so it can be later than the
    // run's start shown inside. It gives each run its own summary beside earlier ones.
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
    return writeFileSafely(dir + "/summary-" + stamp + ".html", summaryPage(records, run));
}

} // namespace vt36::cli
