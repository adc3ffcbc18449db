// SPDX-License-Identifier: Apache-2.0
// The end of the plug-in's host from a signal handler of the probe's.
#ifndef MPIO_PROBE_HOST_ENDING_H
#define MPIO_PROBE_HOST_ENDING_H

namespace probe {

// Ends the host's group and every process below the probe, as a time-out
// does; allocates nothing, for signal handlers.
void endHostNow();

}  // namespace probe

#endif
