// SPDX-License-Identifier: Apache-2.0
// The probe's descendants, read from /proc, and their ending. Nothing here
// allocates: a signal handler ends them too, and memory may be exhausted.
// The probe is a child subreaper, so processes orphaned below it are
// reparented to it and stay within its reach.
#ifndef MPIO_PROBE_PROCESS_TREE_H
#define MPIO_PROBE_PROCESS_TREE_H

#include <sys/types.h>

#include <cstddef>

namespace probe {

// How many descendants one pass over /proc collects; more are met on the
// passes after, as these end.
constexpr size_t kMaxDescendants = 4096;

// Fills `live` with the processes descended from this one that have not
// ended (zombies are left out: they only wait to be reaped) and returns
// their number, at most `capacity`; -1 when /proc cannot be read (not
// mounted, say).
long liveDescendants(pid_t* live, size_t capacity);

enum class TreeEnding {
    ended,     // nothing is left
    unseen,    // no /proc: the group ended, but children that left it live on
    survived,  // some did not end even on SIGKILL
};

// Ends the process group `group` and every descendant: SIGTERM, from
// `graceSeconds` on SIGKILL, again and again until none is left or
// `lingerSeconds` more have passed. Reaps whatever ends; when `watched`
// is reaped, its wait status goes to `watchedStatus` and `watchedReaped`
// is set.
TreeEnding endProcessTree(pid_t group, double graceSeconds, double lingerSeconds, pid_t watched,
                          int* watchedStatus, bool* watchedReaped);

}  // namespace probe

#endif
