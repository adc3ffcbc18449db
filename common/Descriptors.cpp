// SPDX-License-Identifier: Apache-2.0
#include "Descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Older C libraries (glibc before 2.34) do not name the call; its number
// is the same on every architecture.
#ifndef SYS_close_range
#define SYS_close_range 436
#endif

namespace common {

void closeFrom(int lowest) {
    if (syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0U, 0U) == 0) {
        return;
    }
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0' && fd >= lowest && fd != own) {
                close(static_cast<int>(fd));
            }
        }
        closedir(folder);
        return;
    }
    rlimit limit{};
    const rlim_t wanted = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : kHighestScanned;
    const rlim_t top = wanted < static_cast<rlim_t>(kHighestScanned) ? wanted : kHighestScanned;
    for (rlim_t fd = static_cast<rlim_t>(lowest); fd < top; ++fd) {
        close(static_cast<int>(fd));
    }
}

int openClosedStandardDescriptors() {
    int closed = 0;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one: those below it are open.
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
            return -1;
        }
        closed |= 1 << fd;
    }
    return closed;
}

}  // namespace common
