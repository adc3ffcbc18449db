// SPDX-License-Identifier: Apache-2.0
#include "HostGroup.h"

#include <signal.h>

#include "ProcessTree.h"

namespace probe {
namespace {

// Keeps the host's process group in a variable signal handlers can read; endHostNow ends that
// group's process tree, or does nothing while it is 0.
volatile sig_atomic_t group = 0;

}  // namespace

void noteHostGroup(pid_t running) {
    group = static_cast<sig_atomic_t>(running);
}

pid_t hostGroup() {
    return static_cast<pid_t>(group);
}

void endHostNow() {
    const pid_t running = hostGroup();
    if (running > 0) {
        endProcessTree(running, 1, 5, -1, nullptr, nullptr);
    }
}

}  // namespace probe
