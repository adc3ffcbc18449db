// SPDX-License-Identifier: Apache-2.0
#include "HostEnding.h"

#include "ProcessState.h"
#include "ProcessTree.h"

namespace probe {

// Reads the noted group once, and ends its process tree only when it is positive.
void endHostNow() {
    const pid_t running = hostGroup();
    if (running > 0) {
        endProcessTree(running, 1, 5, -1, nullptr, nullptr);
    }
}

}  // namespace probe
