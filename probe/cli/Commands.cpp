// SPDX-License-Identifier: Apache-2.0
#include "Commands.h"

#include <sstream>

#include "DeviceShortName.h"
#include "Doctor.h"
#include "HostedCalls.h"
#include "Plugin.h"

namespace probe {
namespace {

// The vendor name of this plug-in, whose naming rule the probe knows.
constexpr char kOwnVendor[] = "VeritasDMP";

// A text of the shell's when a program is not on PATH ("vxdisk: not
// found", "vxdisk: command not found").
bool volumeManagerMissing(const std::string& error) {
    return error.find("not found") != std::string::npos &&
           (error.find("vxdisk") != std::string::npos ||
            error.find("vxdmpadm") != std::string::npos);
}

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
        failWithLines(report,
                      loadFailure(session.pluginPath, session.pluginFile, loaded.loaderError));
        return false;
    }
    if (!loaded.missing.empty()) {
        failWithLines(report, missingEntryPoints(loaded.missing));
        return false;
    }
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

int list(Session& session, Report& report) {
    if (!load(session, report)) {
        return kExitFailed;
    }
    std::vector<std::string> devices;
    Outcome outcome = listDevices(session.host, devices);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    // One device whose paths cannot be listed hides no other: its row
    // says why, and the run fails at the end.
    std::vector<DevicePaths> each;
    outcome = listEachPaths(session.host, devices, each);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    bool partial = false;
    for (size_t i = 0; i < devices.size(); ++i) {
        const Outcome& paths = each[i].outcome;
        if (!paths.ok && paths.brokeInterface) {
            failWith(report, paths);
            return kExitFailed;
        }
        DeviceRow row{devices[i], each[i].paths, paths.ok ? "" : paths.error};
        if (!paths.ok) {
            row.paths.clear();
            partial = true;
        }
        report.rows.push_back(row);
    }
    if (!finish(session, report)) {
        return kExitFailed;
    }
    return partial ? kExitFailed : kExitOk;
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
    DeviceRow row{report.device, {}, ""};
    const Outcome outcome = listPaths(session.host, session.options.device, row.paths);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    report.rows.push_back(row);
    return finish(session, report) ? kExitOk : kExitFailed;
}

int offline(Session& session, Report& report) {
    describeDevice(session, report);
    if (!load(session, report)) {
        return kExitFailed;
    }
    describeDevice(session, report);
    const Outcome outcome = takeOffline(session.host, session.options.device);
    if (!outcome.ok) {
        failWith(report, outcome);
        return kExitFailed;
    }
    report.offline = true;
    return finish(session, report) ? kExitOk : kExitFailed;
}

int doctor(Session& session, Report& report) {
    report.checks = runChecks(session.pluginPath, session.pluginFile, session.host);
    // A time-out or a breach ends the plug-in's process: the checks stand,
    // and the reason follows them.
    if (session.host.ended()) {
        failWith(report, session.host.ending());
    }
    return allPassed(report.checks) ? kExitOk : kExitFailed;
}

const Command kCommands[] = {
    {"list", false, false, kExitFailed, list},     {"is", true, false, kExitUsage, is},
    {"paths", true, false, kExitFailed, paths},    {"offline", true, true, kExitFailed, offline},
    {"doctor", false, false, kExitFailed, doctor},
};

}  // namespace

const Command* findCommand(const std::string& name) {
    for (const Command& command : kCommands) {
        if (name == command.name) {
            return &command;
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
        report.advice.push_back(
            "is the volume manager installed? 'mpio-probe doctor' checks what the plug-in "
            "needs; '--simulate' tries it without one");
    }
}

}  // namespace probe
