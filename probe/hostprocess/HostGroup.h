// SPDX-License-Identifier: Apache-2.0
// The process group of the plug-in's host, for the probe's signal handlers:
// whatever ends the probe ends the host and all it started first.
#ifndef MPIO_PROBE_HOST_GROUP_H
#define MPIO_PROBE_HOST_GROUP_H

#include <sys/types.h>

namespace probe {

void noteHostGroup(pid_t running);
// 0 when no host runs. Async-signal-safe.
pid_t hostGroup();

// Ends the host's group and every process below the probe, as a time-out
// does; allocates nothing, for signal handlers.
void endHostNow();

}  // namespace probe

#endif
