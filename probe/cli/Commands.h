// SPDX-License-Identifier: Apache-2.0
// The probe's commands, one table: every command, doctor included, gets the
// same set-up (simulation, trace, watchdog, signals) before its handler
// runs, and its exit status from the same place.
#ifndef MPIO_PROBE_COMMANDS_H
#define MPIO_PROBE_COMMANDS_H

#include <string>

#include "Options.h"
#include "Plugin.h"
#include "Report.h"

namespace probe {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Session {
    const Options& options;
    std::string pluginPath;
    Plugin plugin;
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

// The device the plug-in acts on for a typed device path, as it reduces it.
std::string resolvedDevice(const std::string& typed);

}  // namespace probe

#endif
