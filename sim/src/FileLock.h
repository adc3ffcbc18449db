#ifndef VXSIM_FILE_LOCK_H
#define VXSIM_FILE_LOCK_H

#include <string>

namespace vxsim {

// An exclusive flock on a lock file beside the topology, held for the
// object's life: serialises the read-modify-write of offline and of the
// invocation counter across concurrent simulator processes.
class FileLock {
  public:
    explicit FileLock(const std::string& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

}  // namespace vxsim

#endif
