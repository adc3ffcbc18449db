// SPDX-License-Identifier: Apache-2.0
#include "BareSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program or shell command with its standard output on /dev/null and blocks until it
// ends. Results are raw wait statuses, so an exit code of 3 comes back as 768; -1 means no process
// was started.
extern char** environ;

namespace {

int waitFor(pid_t pid) {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

}  // namespace

int bareSpawnProgram(const char* path, const char* const* argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns its error number directly; `pid` counts only when that is 0.
    const int error =
        posix_spawn(&pid, path, &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error != 0 ? -1 : waitFor(pid);
}

int bareSpawn(const std::string& command) {
    const char* args[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    return bareSpawnProgram(args[0], args);
}

int forkSpawn(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // _exit leaves alone the stdio buffers copied from the parent, which exit would write out
        // a second time.
        _exit(127);
    }
    return pid < 0 ? -1 : waitFor(pid);
}
