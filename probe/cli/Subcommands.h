// SPDX-License-Identifier: Apache-2.0
// The probe's subcommands, one table: each row is all there is to know of
// one (its words in --help, whether it takes a device or changes the
// server, the options it takes and refuses, what it does, how it shows on
// standard output and in JSON). Every subcommand, doctor included, gets
// the same set-up (simulation, trace, time limit, signals, the plug-in in
// a process of its own) before its handler runs, and its exit status from
// the same place.
#ifndef MPIO_PROBE_SUBCOMMANDS_H
#define MPIO_PROBE_SUBCOMMANDS_H

#include <string>
#include <vector>

#include "Options.h"
#include "PluginProcess.h"
#include "Progress.h"
#include "Report.h"
#include "Views.h"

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
    // Where the run stands, for the progress line.
    Progress& progress;
    // What a host process of the run is started with; for conform, which
    // starts one for each case.
    const PluginProcess::Settings* hostSettings = nullptr;
    // The simulator installed with the probe, and the server conform runs
    // its cases on.
    std::string simulatorDir;
    std::string conformTopology;
};

// An option a subcommand refuses, and the reason it gives.
struct Refusal {
    const char* option;  // its long name
    const char* reason;
};

struct Subcommand {
    const char* name;
    const char* synopsis;  // as --help shows it: "is DEVICE"
    const char* summary;   // its description in --help, lines apart by "\n"
    bool takesDevice;
    bool takesSeveral;   // one DEVICE or more
    bool changesServer;  // refused without --yes
    int failureStatus;   // when the plug-in cannot answer
    // The options that only some subcommands take, by long name, that
    // this one takes; and the options every other one takes that it
    // refuses.
    std::vector<const char*> takes;
    std::vector<Refusal> refuses;
    // Fills `report`. Returns the exit status when nothing failed; on a
    // failure sets report.failed and the message.
    int (*run)(Session& session, Report& report);
    // Its standard output, and its members of the JSON document.
    TextView text;
    JsonView json;
    // A failed run still shows its text view, before the reason (doctor's
    // checks).
    bool textOnFailure;
};

// Every subcommand, in the order --help gives them.
const std::vector<Subcommand>& subcommands();

// The row called `name`, or null.
const Subcommand* findSubcommand(const std::string& name);

// The name the device typed as `typed` has for the plug-in of `vendor`:
// this plug-in's reduction to /dev/vx/dmp/SHORTNAME, or, for any other
// plug-in, whose rule the probe does not know, the name as typed.
std::string resolvedDevice(const std::string& vendor, const std::string& typed);

// Fills report.failed, the error and its advice from `outcome`, with a
// hint where the volume manager's commands were not found.
void failWith(Report& report, const Outcome& outcome);

}  // namespace probe

#endif
