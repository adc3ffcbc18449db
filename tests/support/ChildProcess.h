// SPDX-License-Identifier: Apache-2.0
// Part of a test run in a child process of its own: a wait that could last
// forever then ends by alarm, as a failure, and what the part changes (a
// limit, a mount) ends with it.
#ifndef VXDMP_TESTS_CHILD_PROCESS_H
#define VXDMP_TESTS_CHILD_PROCESS_H

#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a child that SIGALRM ends after `seconds`; the child exits
// with what `body` returns. Returns the child's wait status, or -1 when the
// child could not be started or waited for.
template <typename Body>
int waitStatusOfChild(unsigned seconds, const Body& body) {
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        alarm(seconds);
        _exit(body());
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

#endif
