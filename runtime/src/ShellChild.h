// SPDX-License-Identifier: Apache-2.0
// One `/bin/sh -c` child of the runner, from its start to its reaping.
#ifndef PEMRA_SHELL_CHILD_H
#define PEMRA_SHELL_CHILD_H

#include <sys/types.h>

#include <string>

#include "InheritedDescriptors.h"
#include "UniqueFd.h"

namespace pemra {

// The runner's result when no exit status could be had.
constexpr int kNoResult = -1;

class ShellChild {
  public:
    ShellChild() = default;
    ShellChild(const ShellChild&) = delete;
    ShellChild& operator=(const ShellChild&) = delete;
    // Reaps the child if `finish` was never reached, so that no path through
    // the runner (an exception while output grows included) leaves a zombie.
    ~ShellChild();

    // Starts `/bin/sh -c command` with standard input from /dev/null and
    // standard output and error on pipes. When `statusThroughPipe` is set the
    // shell runs the command in a nested shell and writes its exit status to
    // a third pipe, for callers whose children's statuses may not reach the
    // runner (see childStatuses). The shell inherits no other descriptor of the caller's;
    // `closeFrom` is how they are closed (see InheritedDescriptors.h). On
    // failure returns false and sets `problem`.
    bool start(const char* command, bool statusThroughPipe, std::string& problem,
               CloseFromAction closeFrom = closeFromAction());

    UniqueFd& stdoutPipe() { return stdout_; }
    UniqueFd& stderrPipe() { return stderr_; }
    UniqueFd& statusPipe() { return status_; }

    // Closes the pipes, waits for the child and returns the runner's result:
    // 0 for exit status 0, the exit status, or 128 plus the signal number.
    // `statusReport` is what the status pipe delivered, if it was used. When
    // no status can be had, returns kNoResult and sets `problem`.
    int finish(const std::string& statusReport, std::string& problem);

  private:
    pid_t pid_ = -1;
    bool statusThroughPipe_ = false;
    UniqueFd stdout_;
    UniqueFd stderr_;
    UniqueFd status_;
};

// What becomes of the exit statuses of the calling process's children, as
// its handling of SIGCHLD decides: kept for whoever waits for the child
// (SIG_DFL); discarded by the kernel (SIG_IGN, or SA_NOCLDWAIT); or left to a
// handler of the host's own, which may collect any child's status, the
// runner's included.
enum class ChildStatuses { keptForTheirWaiter, discarded, handledByTheHost };
ChildStatuses childStatuses();

}  // namespace pemra

#endif
