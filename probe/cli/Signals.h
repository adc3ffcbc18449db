// SPDX-License-Identifier: Apache-2.0
// How the probe ends on a signal: never with its private folder left
// behind, and never by a fault of the plug-in's.
#ifndef MPIO_PROBE_SIGNALS_H
#define MPIO_PROBE_SIGNALS_H

namespace probe {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the private folder, then end
// the probe by the same signal, as a shell or a pipeline expects.
// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS) during
// a call of the plug-in is the plug-in's fault: it is reported, the folder
// removed, and the probe exits with `failureStatus`. Outside such a call it
// is the probe's own: the folder goes and the signal ends the probe. So
// does exit() called by the plug-in.
void installSignalHandlers(int failureStatus);

// Whether a progress line may stand on standard error, to be cleared
// before a last message.
void setProgressShown(bool shown);

// Writes `message` to standard error, removes the private folder and exits
// with the failure status; allocates nothing. For the watchdog when it
// cannot end a command's processes.
[[noreturn]] void endProbe(const char* message);

}  // namespace probe

#endif
