// SPDX-License-Identifier: Apache-2.0
// The probe's commands, one table: every command, doctor included, gets the
// same set-up (simulation, trace, time limit, signals, the plug-in in a
// process of its own) before its handler runs, and its exit status from
// the same place.
#ifndef MPIO_PROBE_COMMANDS_H
#define MPIO_PROBE_COMMANDS_H

#include <string>

#include "Options.h"
#include "PluginProcess.h"
#include "Report.h"

namespace probe {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Session {
    const Options& options;
    std::string pluginPath;  // as the user gave it, for messages
    std::string pluginFile;  // the same, absolute
    PluginProcess& host;
    // Under --replay, the capture every command is answered from.
    const common::Capture* replay = nullptr;
};

struct Command {
    const char* name;
    bool takesDevice;
    bool changesServer;  // refused without --yes
    int failureStatus;   // when the plug-in cannot answer
    // Fills `report`. Returns the exit status when nothing failed; on a
    // failure sets report.failed and the message.
    int (*run)(Session& session, Report& report);
};

// The entry of the command table called `name`, or null.
const Command* findCommand(const std::string& name);

// The name the device typed as `typed` has for the plug-in of `vendor`:
// this plug-in's reduction to /dev/vx/dmp/SHORTNAME, or, for any other
// plug-in, whose rule the probe does not know, the name as typed.
std::string resolvedDevice(const std::string& vendor, const std::string& typed);

// Fills report.failed, the error and its advice from `outcome`, with a
// hint where the volume manager's commands were not found.
void failWith(Report& report, const Outcome& outcome);

}  // namespace probe

#endif
