// SPDX-License-Identifier: Apache-2.0
#include "SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "TrustedPath.h"

namespace vxsim {

bool realTopology(const std::string& path, std::string& real, uid_t& owner, std::string& problem) {
    common::TrustedFile file;
    if (!common::resolveTrusted(path, file, problem)) {
        problem = file.error != 0
                      ? "cannot read topology file " + path + ": " + std::strerror(file.error)
                      : problem;
        return false;
    }
    struct stat info {};
    const bool found = ::fstatat(file.folderFd, file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = errno;
    ::close(file.folderFd);
    if (!found) {
        problem = "cannot read topology file " + file.real + ": " + std::strerror(error);
        return false;
    }
    real = file.real;
    owner = info.st_uid;
    return true;
}

int openSideFile(const std::string& path, uid_t owner, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        // The kernel refuses a link with ELOOP, or in a sticky folder with
        // EACCES; either way, say what stands there.
        struct stat link {};
        const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        problem = "cannot open " + path + ": " +
                  (isLink ? std::string("it is a symbolic link") : std::strerror(error));
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        (info.st_uid != owner && info.st_uid != 0 && info.st_uid != ::geteuid())) {
        ::close(fd);
        problem = "refusing " + path +
                  ": not a regular file of one link owned by the topology's owner, root or the "
                  "caller";
        return -1;
    }
    return fd;
}

}  // namespace vxsim
