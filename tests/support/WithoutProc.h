// SPDX-License-Identifier: Apache-2.0
// A mount namespace of the caller's own without /proc, as on a server where
// it is not mounted. /proc may be mounted more than once, one over another
// (a process namespace's own over the host's, as in a sandbox): each is
// detached until none is left.
#ifndef VXDMP_TESTS_WITHOUT_PROC_H
#define VXDMP_TESTS_WITHOUT_PROC_H

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// In a child process only: false when the namespace cannot be made or a
// /proc stays.
inline bool leaveProcBehind() {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    while (access("/proc/self", F_OK) == 0) {
        if (umount2("/proc", MNT_DETACH) != 0) {
            return false;
        }
    }
    return true;
}

// The same as a shell command, to run before others in `sh -c` under
// `unshare --mount`.
constexpr char kDetachEveryProc[] =
    "while [ -e /proc/self ]; do umount -l /proc || exit 99; done; ";

#endif
