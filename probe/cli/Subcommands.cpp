// SPDX-License-Identifier: Apache-2.0
#include "Subcommands.h"

#include <algorithm>
#include <sstream>

#include "CaptureRecord.h"
#include "DeviceShortName.h"
#include "Doctor.h"
#include "HostedCalls.h"
#include "Plugin.h"
#include "ReplaceFile.h"
#include "ShellQuoting.h"
#include "SimulatedServer.h"
#include "Views.h"
#include "VolumeManagerText.h"

namespace probe {
namespace {

// Seconds a command or a stretch of the plug-in's own code may take in a
// conformance case, unless --timeout says otherwise.
constexpr double kConformTimeout = 60;

// The vendor name of this plug-in, whose naming rule the probe knows.
constexpr char kOwnVendor[] = "VeritasDMP";

// A text of the shell's when a program is not on PATH ("vxdisk: not
// found", "vxdisk: command not found").
bool volumeManagerMissing(const std::string& error) {
    return error.find("not found") != std::string::npos &&
           (error.find("vxdisk") != std::string::npos ||
            error.find("vxdmpadm") != std::string::npos);
}

constexpr char kVolumeManagerHint[] =
    "is the volume manager installed? 'mpio-probe doctor' checks what the plug-in needs; "
    "'--simulate' tries it without one";

// A message's first line is the error; the lines after it are advice.
void failWithLines(Report& report, const std::string& lines) {
    report.failed = true;
    std::istringstream in(lines);
    std::getline(in, report.error);
    for (std::string line; std::getline(in, line);) {
        report.advice.push_back(line);
    }
}

// Starts the plug-in's process and loads the plug-in in it as a host
// does, then asks its vendor's name, as a host does first.
bool load(Session& session, Report& report) {
    std::string problem;
    if (!session.host.start(problem)) {
        failWithLines(report, problem);
        return false;
    }
    wire::LoadReport loaded;
    if (!session.host.load(loaded)) {
        failWith(report, session.host.ending());
        return false;
    }
    if (!loaded.loaded) {
        // A refusal names the file and the rule itself.
        failWithLines(report, loaded.refused ? loaded.loaderError
                                             : loadFailure(session.pluginPath, session.pluginFile,
                                                           loaded.loaderError));
        report.refused = loaded.refused;
        return false;
    }
    if (!loaded.missing.empty()) {
        failWithLines(report, missingEntryPoints(loaded.missing));
        return false;
    }
    report.runtime = loaded.runtime;
    const Outcome outcome = vendorName(session.host, report.vendor);
    if (!outcome.ok) {
        failWith(report, outcome);
        return false;
    }
    return true;
}

// Ends the plug-in's process as asked; what it left running is a breach.
bool finish(Session& session, Report& report) {
    if (!session.host.finish()) {
        failWith(report, session.host.ending());
        return false;
    }
    return true;
}

void describeDevice(const Session& session, Report& report) {
    report.typed = session.options.device;
    report.device = resolvedDevice(report.vendor, session.options.device);
}

// The rows of `devices` and their paths from `each`: a device whose paths
// cannot be listed hides no other; its row says why, and the run fails at
// the end. kExitFailed with the report failed on a breach of the interface.
int deviceRows(std::vector<std::string> devices, std::vector<std::string> typed,
               std::vector<DevicePaths>& each, Report& report) {
    bool partial = false;
    // Made whole at once: rows moved as the vector doubles cost a server of
    // many devices a page fault for each few rows.
    report.rows.reserve(report.rows.size() + devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const Outcome& paths = each[i].outcome;
        if (!paths.ok && paths.brokeInterface) {
            failWith(report, paths);
            return kExitFailed;
        }
        DeviceRow row{std::move(devices[i]), std::move(each[i].paths), paths.ok ? "" : paths.error,
                      i < typed.size() ? typed[i] : ""};
        if (!paths.ok) {
            row.paths.clear();
            partial = true;
            // vxdisk alone found: the hint once, after the rows' failures.
            if (volumeManagerMissing(paths.error)) {
                report.hint = kVolumeManagerHint;
            }
        }
        report.rows.push_back(std::move(row));
    }
    return partial ? kExitFailed : kExitOk;
}

// list's calls, leaving the plug-in's process running, as step `step` of
// `steps` on: the exit status, or kExitFailed with the report failed.
int listDevicesAndPaths(Session& session, Report& report, int step, int steps) {
    if (!load(session, report)) {
        return kExitFailed;
    }
    session.progress.phase(step, steps, nullptr, 0);
    std::vector<std::string> devices;
    Outcome outcome = listDevices(session.host, devices);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    session.progress.phase(step + 1, steps, "paths of %zu of %zu devices", devices.size());
    std::vector<DevicePaths> each;
    outcome = listEachPaths(session.host, devices, each, session.options.jobs, session.progress);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    return deviceRows(std::move(devices), {}, each, report);
}

int list(Session& session, Report& report) {
    const int status = listDevicesAndPaths(session, report, 1, 2);
    if (report.failed) {
        return status;
    }
    return finish(session, report) ? status : kExitFailed;
}

int is(Session& session, Report& report) {
    describeDevice(session, report);
    if (!load(session, report)) {
        return kExitFailed;
    }
    describeDevice(session, report);
    const Outcome outcome = askMultipath(session.host, session.options.device, report.multipath);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    if (!finish(session, report)) {
        return kExitFailed;
    }
    // As multipath -c and grep answer scripts.
    return report.multipath ? kExitOk : kExitFailed;
}

int paths(Session& session, Report& report) {
    describeDevice(session, report);
    if (!load(session, report)) {
        return kExitFailed;
    }
    describeDevice(session, report);
    const std::vector<std::string>& typed = session.options.devices;
    if (typed.size() <= 1) {
        DeviceRow row{report.device, {}, "", report.typed};
        const Outcome outcome = listPaths(session.host, session.options.device, row.paths);
        if (!outcome.ok) {
            failWith(report, outcome);
            return kExitFailed;
        }
        report.rows.push_back(row);
        return finish(session, report) ? kExitOk : kExitFailed;
    }
    // Several devices: as list shows them, each asked by the name typed.
    std::vector<std::string> devices;
    devices.reserve(typed.size());
    for (const std::string& device : typed) {
        devices.push_back(resolvedDevice(report.vendor, device));
    }
    session.progress.phase(1, 1, "paths of %zu of %zu devices", typed.size());
    std::vector<DevicePaths> each;
    const Outcome outcome =
        listEachPaths(session.host, typed, each, session.options.jobs, session.progress);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    const int status = deviceRows(std::move(devices), typed, each, report);
    if (report.failed) {
        return status;
    }
    return finish(session, report) ? status : kExitFailed;
}

int offline(Session& session, Report& report) {
    describeDevice(session, report);
    if (!load(session, report)) {
        return kExitFailed;
    }
    describeDevice(session, report);
    // The administrator's guard: offline is for multipath devices, and a
    // local disk taken offline by a slip of the keyboard is an outage.
    if (!session.options.force) {
        bool multipath = false;
        const Outcome asked = askMultipath(session.host, session.options.device, multipath);
        if (session.host.ended()) {
            failWith(report, session.host.ending());
            return kExitFailed;
        }
        if (!asked.ok || !multipath) {
            const std::string name = vxdmp::deviceShortName(session.options.device);
            failWithLines(report,
                          (asked.ok ? name + " is not a multipath device (isMPIODevice answers 0)"
                                    : "cannot tell whether " + name +
                                          " is a multipath device: " + shownError(asked.error)) +
                              "; refusing to take it offline\nadd --force to take it offline "
                              "all the same");
            report.refused = true;
            finish(session, report);
            return kExitUsage;
        }
    }
    const Outcome outcome = takeOffline(session.host, session.options.device);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    report.offline = true;
    return finish(session, report) ? kExitOk : kExitFailed;
}

// The probe's own read-only listing, through the runtime the plug-in bound,
// traced like the plug-in's commands: "" when it failed, with `error`.
bool listing(Session& session, const std::string& command, std::string& output,
             std::string& error) {
    wire::RunAnswer answer;
    if (!session.host.run(command, answer)) {
        error = session.host.ending().error;
        return false;
    }
    output = answer.output;
    error = answer.error;
    return answer.result == 0 && answer.error.empty();
}

std::string pathCount(const std::vector<std::string>& paths) {
    std::string names;
    for (const std::string& path : paths) {
        names += (names.empty() ? "" : ", ") + path;
    }
    return std::to_string(paths.size()) + (paths.size() == 1 ? " path" : " paths") +
           (paths.empty() ? "" : " (" + names + ")");
}

std::string whyReason(const std::string& name, const Report& report) {
    const Report::Why& why = report.why;
    const bool online = why.status.compare(0, 6, "online") == 0;
    if (why.listed && report.multipath) {
        return name + " is a multipath device: " + why.status + ", " + pathCount(why.paths);
    }
    if (why.listed) {
        return name + " is listed as a multipath device, but isMPIODevice answers 0 for it";
    }
    if (why.status.empty()) {
        return name +
               " is not listed: the volume manager's listing does not name it, though it "
               "knows it with " +
               pathCount(why.paths);
    }
    if (!online) {
        // "offline", or a state of its own: "in the error state".
        const std::string state = why.status.compare(0, 7, "offline") == 0
                                      ? why.status
                                      : "in the " + why.status + " state";
        return name + " is not listed: the volume manager reports it " + state +
               (report.multipath ? "; is reports it as a multipath device because it counts paths"
                                 : ", with " + pathCount(why.paths));
    }
    if (!report.multipath) {
        return name + " is not: it is " + why.status + " with " + pathCount(why.paths);
    }
    return name + " is not listed, though the volume manager reports it " + why.status + " with " +
           pathCount(why.paths) +
           (name.find("DEVICE") != std::string::npos
                ? "; its name holds DEVICE, which the plug-in's listing leaves out"
                : "");
}

int why(Session& session, Report& report) {
    describeDevice(session, report);
    if (!load(session, report)) {
        return kExitFailed;
    }
    describeDevice(session, report);
    const std::string name = vxdmp::deviceShortName(session.options.device);
    std::string output;
    std::string error;
    const std::string detail = "vxdisk list " + vxdmp::quotedShellWord(name);
    if (listing(session, "vxdisk list", output, error)) {
        for (const auto& disk : listedDisks(output)) {
            report.why.status = disk.first == name ? disk.second : report.why.status;
        }
    }
    if (session.host.ended()) {
        failWith(report, session.host.ending());
        return kExitFailed;
    }
    if (!listing(session, detail, output, error)) {
        if (session.host.ended()) {
            failWith(report, session.host.ending());
            return kExitFailed;
        }
        // A path is no disk of its own: which multipath device it is a
        // path of says more than that the disk is unknown.
        std::string paths;
        std::string pathsError;
        const std::string owner = listing(session, "vxdmpadm getsubpaths", paths, pathsError)
                                      ? pathOwner(paths, name)
                                      : "";
        if (!owner.empty()) {
            report.why.known = true;
            report.why.reason = name + " is a path of the multipath device " + owner +
                                ", not a device of its own; why " + owner +
                                " says why that device is listed or not";
            finish(session, report);
            return kExitFailed;
        }
        report.why.reason = name + " is not known to the volume manager: " + detail +
                            " failed with " + shownError(error);
        // As is answers for a device the volume manager does not know.
        return finish(session, report) ? kExitUsage : kExitFailed;
    }
    report.why.known = true;
    report.why.paths = detailPaths(output);
    Outcome outcome = askMultipath(session.host, session.options.device, report.multipath);
    std::vector<std::string> devices;
    if (outcome.ok) {
        outcome = listDevices(session.host, devices);
    }
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    report.why.listed = std::find(devices.begin(), devices.end(), report.device) != devices.end();
    report.why.reason = whyReason(name, report);
    if (!finish(session, report)) {
        return kExitFailed;
    }
    return report.multipath ? kExitOk : kExitFailed;
}

// The probe's own listings of `commands`, `jobs` at once, traced and
// captured like the plug-in's; false when the host answers no more.
bool listings(Session& session, const std::vector<std::string>& commands) {
    size_t done = 0;
    for (size_t first = 0; first < commands.size();) {
        const auto from = commands.begin() + static_cast<std::ptrdiff_t>(first);
        const std::vector<std::string> batch(
            from, from + static_cast<std::ptrdiff_t>(wire::itemsInOneRequest(commands, first)));
        if (!session.host.runEach(batch, session.options.jobs, [&](size_t, wire::RunAnswer&) {
                session.progress.advanced(++done);
            })) {
            return false;
        }
        first += batch.size();
    }
    return true;
}

// Where the plug-in's process ended before the capture was done: a time
// limit is the server's doing, and the capture holds it; anything else
// leaves no capture to replay, and fails.
int capturedUntil(Session& session, Report& report) {
    if (!report.failed && session.host.ended() && !session.host.ending().ok) {
        failWith(report, session.host.ending());
    }
    if (report.failed && session.host.ended() && session.host.ending().timedOut) {
        report.held.push_back(report.error);
        report.held.insert(report.held.end(), report.advice.begin(), report.advice.end());
        report.held.emplace_back("the capture ends there: the plug-in's process was ended");
        report.failed = false;
    }
    return report.failed ? kExitFailed : kExitOk;
}

// Everything a replay needs of this server: the plug-in's read-only calls
// as list makes them, then isMPIODevice and getUnderlyingDevices for
// every disk the volume manager lists, its own listings of each, and the
// doctor's view of the server's tools and locale.
int capture(Session& session, Report& report) {
    constexpr int kSteps = 6;
    report.checks = environmentChecks();
    listDevicesAndPaths(session, report, 1, kSteps);
    // Without a plug-in that loads and answers there is nothing to replay.
    if (report.failed && (session.host.ended() || report.vendor.empty())) {
        return capturedUntil(session, report);
    }
    // A plug-in that reports a failure is worth capturing all the more:
    // the rest is recorded too.
    if (report.failed) {
        report.held.push_back("the plug-in reported: " + report.error);
        report.held.insert(report.held.end(), report.advice.begin(), report.advice.end());
        report.failed = false;
        report.error.clear();
        report.advice.clear();
    }
    session.progress.phase(3, kSteps, "the volume manager's listing", 0);
    std::string output;
    std::string error;
    listing(session, "vxdisk list", output, error);
    std::vector<std::string> names;
    for (const auto& disk : listedDisks(output)) {
        names.push_back(disk.first);
    }
    std::vector<std::string> details;
    for (const std::string& name : names) {
        details.push_back("vxdisk list " + vxdmp::quotedShellWord(name));
        details.push_back("vxdmpadm getsubpaths dmpnodename=" + vxdmp::quotedShellWord(name));
    }
    std::vector<DeviceMultipath> multipath;
    std::vector<DevicePaths> each;
    if (!session.host.ended()) {
        session.progress.phase(4, kSteps, "isMPIODevice of %zu of %zu disks", names.size());
        askEachMultipath(session.host, names, multipath, session.options.jobs, session.progress);
    }
    if (!session.host.ended()) {
        session.progress.phase(5, kSteps, "%zu of %zu listings of the disks", details.size());
        listings(session, details);
    }
    if (!session.host.ended()) {
        session.progress.phase(6, kSteps, "paths of %zu of %zu disks", names.size());
        if (listEachPaths(session.host, names, each, session.options.jobs, session.progress).ok) {
            listing(session, "vxdmpadm getsubpaths", output, error);
        }
    }
    if (!session.host.ended()) {
        finish(session, report);
    }
    return capturedUntil(session, report);
}

int conform(Session& session, Report& report) {
    ConformSettings settings;
    settings.host = *session.hostSettings;
    // A plug-in that hangs must not hang a CI job: each command and each
    // stretch of the plug-in's own code is bounded unless --timeout says.
    if (settings.host.timeoutSeconds <= 0) {
        settings.host.timeoutSeconds = kConformTimeout;
        settings.host.host.timeoutSeconds = kConformTimeout;
    }
    settings.simulatorDir = session.simulatorDir;
    std::string problem;
    if (!session.options.live &&
        !vxsim::readTopologyFile(session.conformTopology, settings.topologyText, problem)) {
        failWithLines(report, problem +
                                  "; the conformance server installed with the probe is "
                                  "needed, or --live");
        return kExitFailed;
    }
    settings.live = session.options.live;
    settings.allowOffline = session.options.allowOffline;
    settings.only = session.options.only;
    settings.skip = session.options.skip;
    report.conform = runConformance(settings, session.progress);
    report.vendor = report.conform.vendor;
    if (!session.options.junit.empty() &&
        !common::replaceFileTrusted(session.options.junit, junitDocument(report.conform), 0644,
                                    problem, report.refused)) {
        failWithLines(report, "cannot write " + session.options.junit + ": " + problem);
        return kExitFailed;
    }
    return report.conform.failed() ? kExitFailed : kExitOk;
}

int doctor(Session& session, Report& report) {
    report.checks = runChecks(
        session.pluginPath, session.pluginFile, session.host,
        session.replay != nullptr ? replayedChecks(*session.replay) : std::vector<Check>{});
    // A time-out or a breach ends the plug-in's process: the checks stand,
    // and the reason follows them.
    if (session.host.ended()) {
        failWith(report, session.host.ending());
    }
    return allPassed(report.checks) ? kExitOk : kExitFailed;
}

const std::vector<Subcommand>& table() {
    static const std::vector<Subcommand> rows = {
        {"list",
         "list",
         "the vendor, every multipath device and its paths",
         false,
         false,
         false,
         kExitFailed,
         {"jobs"},
         {},
         list,
         listText,
         listJson,
         false},
        {"is",
         "is DEVICE",
         "whether DEVICE is a multipath device (exit status 0 if\nit is, 1 if not, 2 on failure)",
         true,
         false,
         false,
         kExitUsage,
         {},
         {},
         is,
         isText,
         isJson,
         false},
        {"paths",
         "paths DEVICE...",
         "the paths beneath each DEVICE",
         true,
         true,
         false,
         kExitFailed,
         {"jobs"},
         {},
         paths,
         pathsText,
         pathsJson,
         false},
        {"offline",
         "offline DEVICE",
         "take DEVICE offline in the volume manager (needs --yes)",
         true,
         false,
         true,
         kExitFailed,
         {"force"},
         {{"replay", "offline cannot be replayed: there is no server to change"}},
         offline,
         offlineText,
         offlineJson,
         false},
        {"doctor",
         "doctor",
         "check, step by step, what the plug-in needs to work",
         false,
         false,
         false,
         kExitFailed,
         {},
         {},
         doctor,
         checksText,
         checksJson,
         true},
        {"why",
         "why DEVICE",
         "say why the plug-in reports DEVICE as multipath or not",
         true,
         false,
         false,
         kExitUsage,
         {},
         {},
         why,
         whyText,
         whyJson,
         false},
        {"capture",
         "capture",
         "record every command the plug-in and the volume manager\nanswer, in a file to replay "
         "anywhere (--replay=FILE)",
         false,
         false,
         false,
         kExitFailed,
         {"output", "hostname", "no-mask", "mask-names", "jobs"},
         {{"replay", "a replay cannot be captured again"},
          {"json", "capture writes its own format; --json and --raw do not go with it"},
          {"raw", "capture writes its own format; --json and --raw do not go with it"}},
         capture,
         checksText,
         checksJson,
         false},
        {"conform",
         "conform",
         "check the plug-in against its interface, case by case\n(see CONFORMANCE in "
         "mpio-probe(1))",
         false,
         false,
         false,
         kExitFailed,
         {"only", "skip", "junit", "live", "allow-offline"},
         {{"replay", "conform runs on a server of its own, or with --live on this one"},
          {"simulate", "conform brings its own simulated server; --live runs on this one"},
          {"topology", "conform brings its own simulated server; --live runs on this one"},
          {"raw", "conform writes one line per case; --raw does not go with it"}},
         conform,
         conformText,
         conformJson,
         true},
    };
    return rows;
}

}  // namespace

const std::vector<Subcommand>& subcommands() {
    return table();
}

const Subcommand* findSubcommand(const std::string& name) {
    for (const Subcommand& subcommand : table()) {
        if (name == subcommand.name) {
            return &subcommand;
        }
    }
    return nullptr;
}

std::string resolvedDevice(const std::string& vendor, const std::string& typed) {
    return vendor == kOwnVendor ? "/dev/vx/dmp/" + vxdmp::deviceShortName(typed) : typed;
}

void failWith(Report& report, const Outcome& outcome) {
    report.failed = true;
    report.error = outcome.error;
    report.advice = outcome.advice;
    if (volumeManagerMissing(outcome.error)) {
        report.hint = kVolumeManagerHint;
    }
}

}  // namespace probe
