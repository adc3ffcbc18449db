// SPDX-License-Identifier: Apache-2.0
// The state that belongs to a whole process, in the probe and in the
// plug-in's host, and which handlers may read it. Everything else lives in
// objects. What a signal or exit handler reads is plain data or an atomic,
// and none of it allocates.
//
// In the probe:
//   hostGroup         written by PluginProcess; read by the handler of
//                     SIGINT, SIGTERM, SIGHUP, SIGPIPE and the fatal
//                     signals (cli/Signals.cpp), which ends the group and
//                     every process below the probe before the probe goes
//   progressShown     written by CommandReport; read by the same handler,
//                     which clears the line
//   childSignals      the pipe the SIGCHLD handler writes a byte to, and
//                     PluginProcess polls
//   also read by that handler: the registered private folder
//   (sim/server/SimulatedServer.h, removeOnSignal) and the process tree's
//   buffers (hostprocess/ProcessTree.cpp), which one ending at a time uses:
//   a handler that takes them over ends the probe.
//
// In the plug-in's host:
//   runningEntryPoint set around each call of the plug-in (RunningCall);
//                     read by the exit handler, so that an exit() is told
//   also there: the runner hop's sink and the runtime's definitions
//   (runner/RunnerHop.cpp), read by PemraProcess::system on any thread,
//   and the channel the exit handler reports on (hostprocess/HostMain.cpp).
#ifndef MPIO_PROBE_PROCESS_STATE_H
#define MPIO_PROBE_PROCESS_STATE_H

#include <sys/types.h>

namespace probe {

// 0 when no host runs.
void noteHostGroup(pid_t running);
pid_t hostGroup();

void setProgressShown(bool shown);
bool progressShown();

// The read and write ends of the SIGCHLD pipe, made at the first call;
// false when they cannot be.
bool childSignals(int& readEnd, int& writeEnd);

// Names the running part of the plug-in for as long as the object lives.
class RunningCall {
  public:
    explicit RunningCall(const char* name);
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
    ~RunningCall();
};

// The part of the plug-in running on some thread, or null.
const char* runningEntryPoint();

}  // namespace probe

#endif
