// SPDX-License-Identifier: Apache-2.0
#include "SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TrustedPath.h"

namespace vxsim {

// Resolves a topology path once into a folder descriptor, a name and the file's owner, and opens
// the files beside the topology from these. holdTopology has to succeed first; openSideFile then
// appends a suffix to the name, opens or creates that file through the same descriptor, and hands
// it to trustedSideFile before returning it. Renaming the folder meanwhile does not lead later
// opens elsewhere.
bool holdTopology(const std::string& path, HeldTopology& topology, std::string& problem) {
    common::TrustedFile file;
    if (!common::resolveTrusted(path, file, problem)) {
        problem = file.refused || file.error == 0
                      ? problem
                      : "cannot read topology file " + path + ": " + std::strerror(file.error);
        return false;
    }
    struct stat info {};
    if (::fstatat(file.folder.get(), file.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        problem = "cannot read topology file " + file.real + ": " + std::strerror(errno);
        return false;
    }
    topology.folder = std::move(file.folder);
    topology.name = file.name;
    topology.real = file.real;
    topology.owner = info.st_uid;
    return true;
}

// A link count other than 1 means the file also goes by another name, or by none any more, so
// writing here could change a file elsewhere.
bool trustedSideFile(const HeldTopology& topology, const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_nlink == 1 &&
           (info.st_uid == topology.owner || info.st_uid == 0 || info.st_uid == ::geteuid());
}

// The caller owns the returned descriptor and closes it; -1 comes with `problem` set.
int openSideFile(const HeldTopology& topology, const char* suffix, std::string& problem) {
    const std::string name = topology.name + suffix;
    const std::string shown = topology.real + suffix;
    const int folder = topology.folder.get();
    int fd = -1;
    // Another invocation may make it between the two opens: then it is
    // there to open.
    for (int attempt = 0; fd < 0 && attempt < 3; ++attempt) {
        // Only ENOENT leads on to creating the file; other errors end the loop.
        fd = ::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) {
            break;
        }
        // Made here: its mode is the one asked for, whatever the umask.
        fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644);
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int error = errno;
        // The kernel refuses a link with ELOOP, or in a sticky folder with
        // EACCES; either way, say what stands there.
        struct stat link {};
        const bool isLink = ::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISLNK(link.st_mode);
        problem = "cannot open " + shown + ": " +
                  (isLink ? std::string("it is a symbolic link") : std::strerror(error));
        return -1;
    }
    struct stat info {};
    // Looks at the open descriptor, so the answer is about the file that will be used, not one put
    // under the name since.
    if (::fstat(fd, &info) != 0 || !trustedSideFile(topology, info)) {
        ::close(fd);
        problem = "refusing " + shown +
                  ": not a regular file of one link owned by the topology's owner, root or the "
                  "caller";
        return -1;
    }
    return fd;
}

}  // namespace vxsim
