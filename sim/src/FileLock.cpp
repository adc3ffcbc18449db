// SPDX-License-Identifier: Apache-2.0
#include "FileLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SideFiles.h"

namespace vxsim {

FileLock::FileLock(const std::string& topology, uid_t owner) {
    const std::string path = topology + ".lock";
    fd_ = openSideFile(path, owner, problem_);
    if (fd_ < 0) {
        return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            problem_ = "cannot lock " + path + ": " + std::strerror(errno);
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
