// SPDX-License-Identifier: Apache-2.0
// How the probe ends on a signal: never with the plug-in's process or
// anything it started left running, and never with the private folder
// left behind.
#ifndef MPIO_PROBE_SIGNALS_H
#define MPIO_PROBE_SIGNALS_H

#include <signal.h>

namespace probe {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE end the plug-in's process and every
// process below the probe, remove the private folder, then end the probe
// by the same signal, as a shell or a pipeline expects. A fatal signal of
// the probe's own (SIGSEGV and the like) does the same: the plug-in runs
// elsewhere and cannot raise one here.
void installSignalHandlers();

// Holds SIGINT, SIGTERM, SIGHUP and SIGPIPE for its lifetime, so that a
// folder made and registered for removal within it is never left between
// the two; a signal that came meanwhile arrives at its end.
class RequestSignalsHeld {
  public:
    RequestSignalsHeld();
    RequestSignalsHeld(const RequestSignalsHeld&) = delete;
    RequestSignalsHeld& operator=(const RequestSignalsHeld&) = delete;
    ~RequestSignalsHeld();

  private:
    sigset_t before_;
};

}  // namespace probe

#endif
