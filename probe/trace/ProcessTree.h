// SPDX-License-Identifier: Apache-2.0
// The probe's descendants, read from /proc without allocating: the
// watchdog reads them while memory may be exhausted.
#ifndef MPIO_PROBE_PROCESS_TREE_H
#define MPIO_PROBE_PROCESS_TREE_H

#include <sys/types.h>

#include <cstddef>

namespace probe {

constexpr size_t kMaxDescendants = 4096;

// Fills `live` with the processes descended from this one that have not
// ended (zombies are left out: they only wait to be reaped) and returns
// their number, at most `capacity`; -1 when /proc cannot be read (not
// mounted, say).
long liveDescendants(pid_t* live, size_t capacity);

}  // namespace probe

#endif
