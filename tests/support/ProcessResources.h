// SPDX-License-Identifier: Apache-2.0
// What a run of the runner may leave behind in the test process: open
// descriptors and unreaped children.
#ifndef VXDMP_TESTS_PROCESS_RESOURCES_H
#define VXDMP_TESTS_PROCESS_RESOURCES_H

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>

inline int openDescriptors() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) {
            ++count;
        }
        closedir(d);
    }
    return count;
}

inline bool noChildLeft() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

#endif
