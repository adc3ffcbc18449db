// SPDX-License-Identifier: Apache-2.0
#include "InheritedDescriptors.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <cstdlib>

#if defined(__GLIBC__) && defined(__x86_64__)
// The oldest dlsym, which every glibc keeps: built on glibc 2.34 or later,
// the runtime would otherwise need 2.34 to load at all.
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
#endif

namespace pemra {
namespace {

// Probing every possible descriptor is the last resort; a limit in the
// millions would make each command cost seconds.
constexpr int kMaxProbedDescriptors = 65536;

const CloseFromAction kCloseFrom = reinterpret_cast<CloseFromAction>(
    ::dlsym(RTLD_DEFAULT, "posix_spawn_file_actions_addclosefrom_np"));

bool inheritable(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) == 0;
}

// Returns false when /proc/self/fd cannot be read.
bool closeListedDescriptors(posix_spawn_file_actions_t* actions, int lowest, int& error) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return false;
    }
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < lowest || fd == own ||
            !inheritable(static_cast<int>(fd))) {
            continue;
        }
        error = ::posix_spawn_file_actions_addclose(actions, static_cast<int>(fd));
        if (error != 0) {
            break;
        }
    }
    ::closedir(dir);
    return true;
}

int closeProbedDescriptors(posix_spawn_file_actions_t* actions, int lowest) {
    rlimit limit{};
    const int highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? probedDescriptors(limit.rlim_cur)
                                                                : kMaxProbedDescriptors;
    for (int fd = lowest; fd < highest; ++fd) {
        if (inheritable(fd)) {
            if (const int error = ::posix_spawn_file_actions_addclose(actions, fd)) {
                return error;
            }
        }
    }
    return 0;
}

}  // namespace

int probedDescriptors(rlim_t softLimit) {
    return softLimit < rlim_t{kMaxProbedDescriptors} ? static_cast<int>(softLimit)
                                                     : kMaxProbedDescriptors;
}

CloseFromAction closeFromAction() {
    return kCloseFrom;
}

int addCloseInherited(posix_spawn_file_actions_t* actions, int lowest, CloseFromAction closeFrom) {
    if (closeFrom != nullptr) {
        return closeFrom(actions, lowest);
    }
    int error = 0;
    if (closeListedDescriptors(actions, lowest, error)) {
        return error;
    }
    return closeProbedDescriptors(actions, lowest);
}

}  // namespace pemra
