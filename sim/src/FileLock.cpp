// SPDX-License-Identifier: Apache-2.0
#include "FileLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vxsim {

// Opens or creates the topology's ".lock" file and waits for an exclusive flock on it; failure
// leaves fd_ at -1 with the reason in problem_.
FileLock::FileLock(const HeldTopology& topology) {
    fd_ = openSideFile(topology, ".lock", problem_);
    if (fd_ < 0) {
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        // A signal only interrupts the wait, so try again.
        if (errno != EINTR) {
            problem_ = "cannot lock " + topology.real + ".lock: " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

}  // namespace vxsim
