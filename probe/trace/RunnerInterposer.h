// Sees every command the plug-in runs, with any host runtime. The probe
// defines PemraProcess::system itself and exports it; the loader binds the
// plug-in to the executable's definition first, as with LD_PRELOAD. Each
// call is recorded and forwarded to the definition in the runtime that the
// plug-in itself loaded, found through the plug-in's link map.
#ifndef MPIO_PROBE_RUNNER_INTERPOSER_H
#define MPIO_PROBE_RUNNER_INTERPOSER_H

#include <cstdint>
#include <string>

namespace probe {

struct CommandRecord {
    int number = 0;  // from 1, in the order the plug-in ran them
    std::string command;
    double seconds = 0;
    int32_t result = 0;
    std::string output;
    std::string errorOutput;
    bool timedOut = false;
};

// Told of every command the plug-in runs; called on the plug-in's thread.
class CommandObserver {
  public:
    virtual ~CommandObserver() = default;
    virtual void started(int number, const std::string& command) = 0;
    virtual void finished(const CommandRecord& record) = 0;
};

// After the plug-in is loaded: finds the runtime's PemraProcess::system
// among the libraries the plug-in loaded. Returns false when the plug-in is
// not bound to the probe's definition (nothing can be seen then) or no
// runtime defines it; `runtimePath` names the runtime found.
bool bindRunner(void* pluginHandle, std::string& runtimePath, std::string& problem);

void setObserver(CommandObserver* observer);

// A command that runs longer than `seconds` (0: no limit) is stopped: its
// processes are ended, the call fails, and so does every later call.
void setTimeout(double seconds);

// The command that was stopped for running too long, if any.
bool timedOutCommand(std::string& command, double& limit);

}  // namespace probe

#endif
