// SPDX-License-Identifier: Apache-2.0
// Which part of the plug-in is running, for a handler of a fatal signal or
// of exit() to say what the plug-in did: an entry point, or its
// initialisers inside dlopen.
#ifndef MPIO_PROBE_RUNNING_CALL_H
#define MPIO_PROBE_RUNNING_CALL_H

#include <atomic>

namespace probe {

// How the probe's messages begin when the plug-in breaks its interface.
constexpr char kInterfaceBroken[] = "the plug-in broke the interface: ";

// Names the running part of the plug-in for as long as the object lives.
class RunningCall {
  public:
    explicit RunningCall(const char* name);
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
    ~RunningCall();
};

// The part of the plug-in running on some thread, or null. Reads an atomic
// pointer only: safe in a signal handler.
const char* runningEntryPoint();

}  // namespace probe

#endif
