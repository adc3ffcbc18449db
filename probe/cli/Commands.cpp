// SPDX-License-Identifier: Apache-2.0
#include "Commands.h"

#include <sstream>

#include "DeviceShortName.h"
#include "HostCalls.h"
#include "RunnerInterposer.h"

namespace probe {
namespace {

// A text of the shell's when a program is not on PATH ("vxdisk: not
// found", "vxdisk: command not found").
bool volumeManagerMissing(const std::string& error) {
    return error.find("not found") != std::string::npos &&
           (error.find("vxdisk") != std::string::npos ||
            error.find("vxdmpadm") != std::string::npos);
}

void fail(Report& report, const Outcome& outcome) {
    report.failed = true;
    report.error = outcome.error;
    if (volumeManagerMissing(outcome.error)) {
        report.advice.push_back(
            "is the volume manager installed? 'mpio-probe doctor' checks what the plug-in "
            "needs; '--simulate' tries it without one");
    }
}

// Loads the plug-in as a host does. A load failure's first line is the
// message; the lines after it are advice.
bool load(Session& session, Report& report) {
    std::string problem;
    if (!loadPlugin(session.pluginPath, session.plugin, problem)) {
        report.failed = true;
        std::istringstream lines(problem);
        std::getline(lines, report.error);
        for (std::string line; std::getline(lines, line);) {
            report.advice.push_back(line);
        }
        return false;
    }
    std::string runtime;
    // A plug-in that never calls the runtime needs no forwarding; one that
    // does and has none fails each command with the reason.
    bindRunner(session.plugin.handle, session.plugin.path, runtime, problem);
    return true;
}

void describeDevice(const Session& session, Report& report) {
    report.typed = session.options.device;
    report.device = resolvedDevice(session.options.device);
}

int list(Session& session, Report& report) {
    if (!load(session, report)) {
        return kExitFailed;
    }
    std::vector<std::string> devices;
    Outcome outcome = listDevices(session.plugin, devices);
    for (const std::string& device : devices) {
        if (!outcome.ok) {
            break;
        }
        DeviceRow row{device, {}};
        outcome = listPaths(session.plugin, device, row.paths);
        report.rows.push_back(row);
    }
    if (!outcome.ok) {
        fail(report, outcome);
        return kExitFailed;
    }
    outcome = vendorName(session.plugin, report.vendor);
    if (!outcome.ok) {
        fail(report, outcome);
        return kExitFailed;
    }
    return kExitOk;
}

int is(Session& session, Report& report) {
    if (!load(session, report)) {
        return kExitFailed;
    }
    const Outcome outcome = askMultipath(session.plugin, session.options.device, report.multipath);
    if (!outcome.ok) {
        fail(report, outcome);
        return kExitFailed;
    }
    describeDevice(session, report);
    // As multipath -c and grep answer scripts.
    return report.multipath ? kExitOk : kExitFailed;
}

int paths(Session& session, Report& report) {
    if (!load(session, report)) {
        return kExitFailed;
    }
    describeDevice(session, report);
    DeviceRow row{report.device, {}};
    const Outcome outcome = listPaths(session.plugin, session.options.device, row.paths);
    if (!outcome.ok) {
        fail(report, outcome);
        return kExitFailed;
    }
    report.rows.push_back(row);
    return kExitOk;
}

int offline(Session& session, Report& report) {
    if (!load(session, report)) {
        return kExitFailed;
    }
    const Outcome outcome = takeOffline(session.plugin, session.options.device);
    if (!outcome.ok) {
        fail(report, outcome);
        return kExitFailed;
    }
    describeDevice(session, report);
    report.offline = true;
    return kExitOk;
}

int doctor(Session& session, Report& report) {
    report.checks = runChecks(session.pluginPath);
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

std::string resolvedDevice(const std::string& typed) {
    return "/dev/vx/dmp/" + vxdmp::deviceShortName(typed);
}

}  // namespace probe
