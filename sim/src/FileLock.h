// SPDX-License-Identifier: Apache-2.0
#ifndef VXSIM_FILE_LOCK_H
#define VXSIM_FILE_LOCK_H

#include <string>

#include "SideFiles.h"

namespace vxsim {

// An exclusive flock on the lock file beside a topology (see SideFiles.h),
// held for the object's life: serialises the read-modify-write of offline,
// of the invocation counter and of the index across concurrent simulator
// processes.
class FileLock {
  public:
    explicit FileLock(const HeldTopology& topology);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool held() const { return fd_ >= 0; }
    // Why the lock is not held.
    const std::string& problem() const { return problem_; }

  private:
    int fd_ = -1;
    std::string problem_;
};

}  // namespace vxsim

#endif
