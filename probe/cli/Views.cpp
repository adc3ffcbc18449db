// SPDX-License-Identifier: Apache-2.0
#include "Views.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Subcommands.h"
#include "TextOutput.h"

#if !defined(MPIO_PROBE_VERSION) || !defined(MPIO_PROBE_BUILD_KIND)
#error "the build passes the version and the kind of build"
#endif

namespace probe {
namespace {

using Json = nlohmann::ordered_json;

// Bumped when a member changes meaning or goes; new members keep it.
constexpr int kJsonVersion = 1;
// Wide enough for the volume manager's longest usual names
// (/dev/vx/dmp/emc_clariion0_1234 and the like).
constexpr size_t kMaxDeviceColumn = 40;

const char* stringAbi() {
#if _GLIBCXX_USE_CXX11_ABI
    return "C++11";
#else
    return "old";
#endif
}

// Text already as wide as `width` comes back whole, never cut. The sizes are compared before they
// are subtracted, since the unsigned difference would wrap to a huge count. The width is in bytes,
// which equals columns for the ASCII that printable gives.
std::string pad(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string padLeft(const std::string& text, size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

// The text forms are all four characters wide, so the names after them line up; the JSON forms are
// whole words for scripts. Skipped leaves the switch for the return at the end, which also gives
// any value outside the enum a name.
const char* resultName(Check::Result result, bool forJson) {
    switch (result) {
        case Check::Result::ok:
            return forJson ? "ok" : "ok  ";
        case Check::Result::failed:
            return forJson ? "failed" : "FAIL";
        case Check::Result::warning:
            return forJson ? "warning" : "warn";
        case Check::Result::skipped:
            break;
    }
    return forJson ? "skipped" : "skip";
}

std::string checkLines(const std::vector<Check>& checks) {
    std::string out;
    for (const Check& check : checks) {
        // The detail goes through shownError before printable: the other way round its closing
        // line feed would already be the text \x0A and stay. A name longer than 18 bytes pushes
        // its detail to the right.
        out += std::string(resultName(check.result, false)) + "  " + pad(check.name, 18) + " " +
               printable(shownError(check.detail)) + "\n";
        for (const std::string& line : check.advice) {
            // Six blanks put the advice under the check's name: four for the result and two for
            // the gap.
            out += "      " + printable(line) + "\n";
        }
    }
    return out;
}

// Text goes through here before it enters a document because dump throws on a string that is not
// valid UTF-8, which would lose the whole document for one odd byte.
Json jsonText(const std::string& raw) {
    return Json(jsonSafe(raw));
}

// The document as text. JSON leaves DEL unescaped, and a terminal acts on
// it: it is written as \u007f, which decodes to the same text. No byte of
// a multi-byte UTF-8 sequence is 0x7F, so each one found is a DEL.
std::string documentText(const Json& document) {
    std::string out;
    for (const char c : document.dump(2)) {
        if (c == '\x7f') {
            out += "\\u007f";
        } else {
            out += c;
        }
    }
    return out + "\n";
}

Json jsonList(const std::vector<std::string>& items) {
    Json list = Json::array();
    for (const std::string& item : items) {
        list.push_back(jsonText(item));
    }
    return list;
}

Json jsonCommands(const std::vector<CommandRecord>& records, TraceLevel level) {
    Json list = Json::array();
    for (const CommandRecord& r : records) {
        Json entry;
        entry["command"] = jsonText(r.command);
        entry["seconds"] = r.seconds;
        entry["result"] = r.result;
        entry["output_bytes"] = r.outputBytes;
        entry["error_bytes"] = r.errorBytes;
        entry["timed_out"] = r.timedOut;
        entry["ended"] = r.ended;
        // The texts themselves go in only at the full level; at the others the two byte counts
        // above are all that tells of the output.
        if (level == TraceLevel::full) {
            entry["output"] = jsonText(r.output.joined());
            entry["error"] = jsonText(r.errorOutput.joined());
        }
        list.push_back(entry);
    }
    return list;
}

// A check's name as a key for scripts: "commands' locale" is
// "commands-locale", "vxdisk on PATH" "vxdisk-on-path".
std::string checkId(const std::string& name) {
    std::string id;
    for (const char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool upper = c >= 'A' && c <= 'Z';
        // Only ASCII letters and digits count as part of a word, whatever the locale. Any other
        // byte is a separator, so names that differ only in case or punctuation get the same id.
        if (word || upper) {
            // In "commands' locale" the apostrophe adds a dash and the blank after it finds that
            // dash and adds none, which gives "commands-locale". A separator at the start adds
            // nothing, as the id is still empty.
            id += upper ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (!id.empty() && id.back() != '-') {
            id += '-';
        }
    }
    // A separator at the end has left one dash behind, since the loop cannot know that no word
    // follows.
    while (!id.empty() && id.back() == '-') {
        id.pop_back();
    }
    return id;
}

// Line feeds stand only between the lines, with none at the end; no lines give an empty text.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : "\n") + lines[i];
    }
    return text;
}

}  // namespace

std::string versionLine() {
    return std::string("mpio-probe " MPIO_PROBE_VERSION " (") + stringAbi() +
           " string ABI, " MPIO_PROBE_BUILD_KIND " build)\n";
}

std::string deviceTable(const std::string& vendor, const std::vector<DeviceRow>& rows,
                        bool headings, const char* noun) {
    const std::string deviceHeader = "MULTIPATH DEVICE";
    const std::string countHeader = "PATHS";
    // The column is at least as wide as its heading (16) and at most kMaxDeviceColumn (40). A name
    // of 50 bytes counts as 40 here, so it does not widen the other rows.
    size_t width = deviceHeader.size();
    for (const DeviceRow& row : rows) {
        // The escaped form is measured, as that is what is printed: one control byte takes four
        // columns.
        width = std::max(width, std::min(printable(row.device).size(), kMaxDeviceColumn));
    }

    std::string out;
    if (headings) {
        out += "Vendor: " + printable(vendor) + "\n\n";
        out += pad(deviceHeader, width) + "  " + countHeader + "  PATH\n";
    }
    for (const DeviceRow& row : rows) {
        std::string device = printable(row.device);
        // True only for names above kMaxDeviceColumn, since the width covers all shorter ones.
        // With the name printed and cleared, the code below fills the column with blanks and goes
        // on as for any row.
        if (device.size() > width) {
            out += device + "\n";
            device.clear();
        }
        // Tested before the path count, so that a device whose listing failed shows "?" and not a
        // count of 0, which would say that it has no paths.
        if (!row.error.empty()) {
            out += pad(device, width) + "  " + padLeft("?", countHeader.size()) +
                   "  cannot list its paths: " + printable(shownError(row.error)) + "\n";
            continue;
        }
        const std::string count = padLeft(std::to_string(row.paths.size()), countHeader.size());
        // The loop below does nothing for a device without paths, so its one line, with the count
        // 0, is made here.
        if (row.paths.empty()) {
            out += pad(device, width) + "  " + count + "\n";
        }
        for (size_t i = 0; i < row.paths.size(); ++i) {
            // The device and its count stand on the first path's row only; later rows get blanks
            // of the same widths, which keeps the PATH column in line.
            out += pad(i == 0 ? device : "", width) + "  " +
                   (i == 0 ? count : std::string(countHeader.size(), ' ')) + "  " +
                   printable(row.paths[i]) + "\n";
        }
    }
    if (headings) {
        // With three rows of which one failed, the last line reads "3 multipath devices; the paths
        // of 1 could not be listed". The total includes the failed ones, and the plural is the
        // noun with an "s".
        const size_t unlisted = static_cast<size_t>(std::count_if(
            rows.begin(), rows.end(), [](const DeviceRow& row) { return !row.error.empty(); }));
        out += "\n" + std::to_string(rows.size()) + " " + noun + (rows.size() == 1 ? "" : "s") +
               (unlisted == 0
                    ? ""
                    : "; the paths of " + std::to_string(unlisted) + " could not be listed") +
               "\n";
    }
    return out;
}

std::string rawTable(const std::vector<DeviceRow>& rows) {
    // The table's size where nothing needs escaping, as a server's names
    // do not: made at once rather than copied as it doubles.
    size_t size = 0;
    // This follows the branches of the loop below. A line with a mark instead of a path adds three
    // bytes (blank, mark, line feed), one with a path adds two (blank, line feed). Names that need
    // escapes come out longer; the string then grows as usual, so a wrong size costs time but not
    // correctness.
    for (const DeviceRow& row : rows) {
        if (!row.error.empty() || row.paths.empty()) {
            size += row.device.size() + 3;
            continue;
        }
        for (const std::string& path : row.paths) {
            size += row.device.size() + path.size() + 2;
        }
    }
    std::string out;
    out.reserve(size);
    // Each row's device in one buffer, made again in place for the next.
    std::string device;
    for (const DeviceRow& row : rows) {
        device.clear();
        appendRawField(row.device, device);
        // As in deviceTable the error comes first: "?" says that the paths are unknown, "-" that
        // there are none.
        if (!row.error.empty()) {
            out.append(device).append(" ?\n");
            continue;
        }
        if (row.paths.empty()) {
            out.append(device).append(" -\n");
        }
        for (const std::string& path : row.paths) {
            out.append(device).append(1, ' ');
            appendRawField(path, out);
            out += '\n';
        }
    }
    return out;
}

// The raw form has no headings in any case, so noHeadings matters only to the table.
std::string listText(const Report& report, const Options& options) {
    return options.raw ? rawTable(report.rows)
                       : deviceTable(report.vendor, report.rows, !options.noHeadings);
}

std::string pathsText(const Report& report, const Options& options) {
    if (options.raw) {
        return rawTable(report.rows);
    }
    // Several devices: list's table of them.
    if (options.devices.size() > 1) {
        return deviceTable(report.vendor, report.rows, !options.noHeadings, "device");
    }
    std::string out;
    // One device asked about: its paths alone, one to a line. front() needs a row, so the report
    // must hold one by the time this view is called.
    for (const std::string& path : report.rows.front().paths) {
        out += printable(path) + "\n";
    }
    return out;
}

std::string conformText(const Report& report, const Options&) {
    return conformLines(report.conform, printable);
}

std::string isText(const Report& report, const Options&) {
    return printable(report.typed) +
           (report.multipath ? " is a multipath device\n" : " is not a multipath device\n");
}

std::string offlineText(const Report& report, const Options&) {
    return printable(report.typed) + " is offline\n";
}

std::string whyText(const Report& report, const Options&) {
    return printable(report.why.reason) + "\n";
}

std::string checksText(const Report& report, const Options&) {
    return checkLines(report.checks);
}

// The result of findSubcommand is used without a test, so report.subcommand must be the name of a
// known subcommand; probeMain sets it from the one it found.
std::string successView(const Report& report, const Options& options) {
    return options.json ? jsonView(report, options)
                        : findSubcommand(report.subcommand)->text(report, options);
}

// Must be applied before printable, which would turn the line feed into \x0A. Only one is dropped;
// line feeds further in stay and are shown escaped.
std::string shownError(const std::string& error) {
    if (!error.empty() && error.back() == '\n') {
        return error.substr(0, error.size() - 1);
    }
    // The plug-in's own form ends "...failed with error: 'TEXT\n'".
    const size_t size = error.size();
    // An ending of line feed and quote loses both and gets the quote back: "error: 'no disk\n'"
    // becomes "error: 'no disk'". The size test comes first so that neither index falls before the
    // start.
    if (size >= 2 && error[size - 1] == '\'' && error[size - 2] == '\n') {
        return error.substr(0, size - 2) + "'";
    }
    return error;
}

std::string rowFailureLines(const Report& report) {
    std::string out;
    for (const DeviceRow& row : report.rows) {
        if (!row.error.empty()) {
            out += "mpio-probe: cannot list the paths of " + printable(row.device) + ": " +
                   printable(shownError(row.error)) + "\n";
        }
    }
    for (const std::string& line : report.advice) {
        out += "mpio-probe: " + printable(line) + "\n";
    }
    if (!report.hint.empty()) {
        out += "mpio-probe: " + printable(report.hint) + "\n";
    }
    return out;
}

// Begins with the same four members as jsonView's document, so a script can read the version
// before it knows how the run went.
std::string jsonUsageError(const std::string& command, const std::string& problem) {
    Json document{{"version", kJsonVersion},
                  {"probe_version", MPIO_PROBE_VERSION},
                  {"string_abi", stringAbi()},
                  {"build", MPIO_PROBE_BUILD_KIND}};
    // Left out where the command line gave no subcommand before the error was met.
    if (!command.empty()) {
        document["command"] = jsonText(command);
    }
    document["error"] = jsonText(problem);
    return documentText(document);
}

std::string failureLines(const Report& report) {
    std::string out = "mpio-probe: " + printable(shownError(report.error)) + "\n";
    for (const std::string& line : report.advice) {
        // Advice that starts with two blanks continues the line above it and goes without the
        // prefix. A line shorter than two characters compares unequal and gets the prefix.
        out += line.compare(0, 2, "  ") == 0 ? printable(line) + "\n"
                                             : "mpio-probe: " + printable(line) + "\n";
    }
    if (!report.hint.empty()) {
        out += "mpio-probe: " + printable(report.hint) + "\n";
    }
    return out;
}

namespace {

// The device a subcommand was asked about.
void addDevice(const Report& report, Json& document) {
    // Assigning by key replaces a member that is already there, so a subcommand's view and
    // addFailure can both call this for one document without doubling anything.
    document["device"] = jsonText(report.device);
    document["typed"] = jsonText(report.typed);
}

// A failure says which device it was about (which devices, as typed,
// where it was asked about several), and the error with its advice.
void addFailure(const Subcommand& subcommand, const Report& report, const Options& options,
                Json& document) {
    if (options.devices.size() > 1) {
        document["asked"] = jsonList(options.devices);
    } else if (subcommand.takesDevice) {
        addDevice(report, document);
    }
    // Where the subcommand's own members stand in the document despite the failure, it has no
    // "error" added here; the error's text still goes to standard error through failureLines.
    if (!subcommand.textOnFailure) {
        // The error and its advice become one string with line feeds between them, the error
        // first. It is not cut by shownError: JSON keeps the exact text.
        std::vector<std::string> lines{report.error};
        lines.insert(lines.end(), report.advice.begin(), report.advice.end());
        document["error"] = jsonText(joined(lines));
    }
    if (!report.hint.empty()) {
        document["hint"] = jsonText(report.hint);
    }
}

}  // namespace

// Holds references only, so it must not outlive jsonView's document and options. What a view adds
// lands in that document at once, in the order of the calls.
struct JsonMembers {
    Json& document;
    const Options& options;
};

void listJson(const Report& report, JsonMembers& members) {
    Json& document = members.document;
    document["vendor"] = jsonText(report.vendor);
    document["devices"] = Json::array();
    for (const DeviceRow& row : report.rows) {
        Json device{{"device", jsonText(row.device)}};
        // Present only where the row says how the device was typed, so scripts must not count on
        // it.
        if (!row.typed.empty()) {
            device["typed"] = jsonText(row.typed);
        }
        // Written for a failed device too, so that "paths" is there for each device and "error"
        // tells a failed listing from an empty one.
        device["paths"] = jsonList(row.paths);
        if (!row.error.empty()) {
            device["error"] = jsonText(row.error);
        }
        document["devices"].push_back(device);
    }
    if (!report.hint.empty()) {
        document["hint"] = jsonText(report.hint);
    }
}

void pathsJson(const Report& report, JsonMembers& members) {
    // Several devices: list's document of them, each as typed too.
    if (members.options.devices.size() > 1) {
        listJson(report, members);
        return;
    }
    addDevice(report, members.document);
    // Needs a row, as pathsText does; jsonView calls this only for a run that did not fail.
    members.document["paths"] = jsonList(report.rows.front().paths);
}

void conformJson(const Report& report, JsonMembers& members) {
    Json& document = members.document;
    const ConformReport& conform = report.conform;
    document["vendor"] = jsonText(conform.vendor);
    document["backend"] = conform.backend;
    Json cases = Json::array();
    for (const CaseOutcome& outcome : conform.cases) {
        // Indexed by the enum's value, so the order here must be that of CaseOutcome::Result, and
        // a new result needs a name here.
        static const char* const kResults[] = {"pass", "fail", "skip"};
        Json entry{{"name", outcome.name},
                   {"result", kResults[static_cast<size_t>(outcome.result)]},
                   {"checks", outcome.checks},
                   {"seconds", outcome.seconds}};
        if (!outcome.detail.empty()) {
            entry["detail"] = jsonText(outcome.detail);
        }
        cases.push_back(entry);
    }
    document["cases"] = cases;
    document["summary"] = Json{{"passed", casesWith(conform, CaseOutcome::Result::pass)},
                               {"failed", casesWith(conform, CaseOutcome::Result::fail)},
                               {"skipped", casesWith(conform, CaseOutcome::Result::skip)}};
}

void isJson(const Report& report, JsonMembers& members) {
    addDevice(report, members.document);
    members.document["multipath"] = report.multipath;
}

void offlineJson(const Report& report, JsonMembers& members) {
    addDevice(report, members.document);
    members.document["offline"] = report.offline;
}

void whyJson(const Report& report, JsonMembers& members) {
    Json& document = members.document;
    addDevice(report, document);
    document["multipath"] = report.multipath;
    document["known"] = report.why.known;
    document["listed"] = report.why.listed;
    document["status"] = jsonText(report.why.status);
    // As list and paths give them.
    std::vector<std::string> paths;
    for (const std::string& path : report.why.paths) {
        // The report holds bare names: "sda" is given as "/dev/sda".
        paths.push_back("/dev/" + path);
    }
    document["paths"] = jsonList(paths);
    document["reason"] = jsonText(report.why.reason);
    // For an unknown device the reason is repeated as "error", the member a script looks for in
    // other documents too.
    if (!report.why.known) {
        document["error"] = jsonText(report.why.reason);
    }
}

void checksJson(const Report& report, JsonMembers& members) {
    bool ok = true;
    Json checks = Json::array();
    for (const Check& check : report.checks) {
        // A warning leaves "ok" true; a failed or a skipped check makes it false, as a skipped one
        // has shown nothing. No checks at all give true.
        ok = ok && check.result != Check::Result::failed && check.result != Check::Result::skipped;
        // The check's name goes in without jsonText, unlike the detail and advice, so it must be
        // valid UTF-8 or dump throws.
        checks.push_back({{"id", checkId(check.name)},
                          {"check", check.name},
                          {"result", resultName(check.result, true)},
                          {"detail", jsonText(check.detail)},
                          {"advice", jsonText(joined(check.advice))}});
    }
    members.document["ok"] = ok;
    members.document["checks"] = checks;
}

std::string jsonView(const Report& report, const Options& options) {
    const Subcommand& subcommand = *findSubcommand(report.subcommand);
    // ordered_json keeps members in the order they are added: these first, then the subcommand's,
    // the commands run, and the failure last.
    Json document{{"version", kJsonVersion},
                  {"probe_version", MPIO_PROBE_VERSION},
                  {"string_abi", stringAbi()},
                  {"build", MPIO_PROBE_BUILD_KIND},
                  {"command", report.subcommand}};
    JsonMembers members{document, options};
    // A report that failed may lack what a view reads, such as the first row in pathsJson, so the
    // view is skipped. One with textOnFailure is called even when the run stopped before the
    // plug-in was loaded, and must cope with a report that is still empty.
    if (!report.failed || subcommand.textOnFailure) {
        subcommand.json(report, members);
    }
    // With tracing on, "commands" is there even if none ran, as an empty list; with it off, the
    // member is absent.
    if (options.trace != TraceLevel::off) {
        document["commands"] = jsonCommands(report.commands, options.trace);
    }
    if (report.failed) {
        addFailure(subcommand, report, options, document);
    }
    return documentText(document);
}

}  // namespace probe
