// SPDX-License-Identifier: Apache-2.0
// Sees every command the plug-in runs, with any host runtime. The probe
// defines PemraProcess::system itself, in both string ABIs, and exports it;
// the loader binds the plug-in to the executable's definition first, as
// with LD_PRELOAD. Each call is recorded and forwarded to the definition of
// the same ABI in the runtime that the plug-in itself loaded, found through
// its link map. Calls may come from several threads at once.
#ifndef MPIO_PROBE_RUNNER_INTERPOSER_H
#define MPIO_PROBE_RUNNER_INTERPOSER_H

#include <cstdint>
#include <string>
#include <vector>

#include "Watchdog.h"

namespace probe {

struct CommandRecord {
    int number = 0;  // from 1, in the order the plug-in started them
    std::string command;
    double seconds = 0;
    int32_t result = 0;
    std::string output;
    std::string errorOutput;
    bool timedOut = false;  // it ran past the time limit
    bool ended = false;     // its processes were ended, for its own timeout or another's
};

// Told of every command the plug-in runs; called on the plug-in's thread,
// one call at a time.
class CommandObserver {
  public:
    virtual ~CommandObserver() = default;
    virtual void started(int number, const std::string& command) = 0;
    virtual void finished(const CommandRecord& record) = 0;
};

// After the plug-in at `pluginPath` is loaded: finds the runtime's
// PemraProcess::system of each string ABI among the libraries loaded with
// it. False when one that the plug-in needs is missing, or the probe's own
// definitions are not exported (nothing can be seen then); `runtimePath`
// names the runtime found.
bool bindRunner(void* pluginHandle, const std::string& pluginPath, std::string& runtimePath,
                std::string& problem);

void setObserver(CommandObserver* observer);

// From now on a command that runs longer than `seconds` is stopped: its
// processes are ended, its call fails, and so does every later call. False,
// with the reason, when commands cannot be watched.
bool watchCommands(double seconds, Watchdog::GiveUp giveUp, std::string& problem);

struct TimeoutReport {
    double seconds = 0;
    std::vector<std::string> timedOut;  // the commands that ran past the limit
    std::vector<std::string> ended;     // others whose processes were ended with them
};

// Whether a command was stopped for running too long, and which.
bool timedOut(TimeoutReport& report);

}  // namespace probe

#endif
