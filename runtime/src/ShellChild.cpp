// SPDX-License-Identifier: Apache-2.0
#include "ShellChild.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "InheritedDescriptors.h"
#include "Pipe.h"
#include "SystemError.h"

extern char** environ;

namespace pemra {
namespace {

constexpr int kStatusDescriptor = 3;
constexpr int kSignalResultBase = 128;

// The nested shell receives the command as its own `-c` argument, unchanged,
// with the standard error it was given; the outer one only reports the
// nested shell's status on descriptor 3. What the outer one would say
// itself, a "Killed" when the command dies of a signal, goes where its own
// standard error goes, nowhere: a shell writes it through the standard
// error of the command as the outer one sees it, so the command's own
// redirections are made inside a subshell that becomes it. The command's
// error text is its own.
constexpr const char* kStatusReportingScript =
    "exec 4>&2 2>/dev/null; (exec /bin/sh -c \"$1\" 2>&4 3>&- 4>&-); echo $? >&3";

// Owns the attributes and file actions that posix_spawn reads.
class SpawnSetup {
  public:
    SpawnSetup() {
        attrError_ = ::posix_spawnattr_init(&attr_);
        actionsError_ = ::posix_spawn_file_actions_init(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (attrError_ == 0) {
            ::posix_spawnattr_destroy(&attr_);
        }
        if (actionsError_ == 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }

    // The child must not inherit the calling thread's blocked signals, nor
    // dispositions a host set to "ignore" (exec keeps those): an ignored
    // SIGCHLD would break the shell's own waiting, an ignored SIGPIPE would
    // change how pipelines end.
    // Returns 0, or an error number with `failedCall` naming the call.
    int configure(int stdoutFd, int stderrFd, int statusFd, CloseFromAction closeFrom,
                  const char*& failedCall) {
        if (attrError_ != 0) {
            failedCall = "posix_spawnattr_init";
            return attrError_;
        }
        if (actionsError_ != 0) {
            failedCall = "posix_spawn_file_actions_init";
            return actionsError_;
        }
        sigset_t none;
        sigemptyset(&none);
        // Every signal: whatever a host ignores, its commands do not.
        sigset_t defaults;
        sigfillset(&defaults);
        const int firstInherited = statusFd >= 0 ? kStatusDescriptor + 1 : kStatusDescriptor;
        // Each step in turn; the first that fails ends the set-up.
        int error = 0;
        const auto step = [&](const char* call, const auto& action) {
            if (error == 0 && (error = action()) != 0) {
                failedCall = call;
            }
        };
        step("posix_spawnattr_setsigmask",
             [&] { return ::posix_spawnattr_setsigmask(&attr_, &none); });
        step("posix_spawnattr_setsigdefault",
             [&] { return ::posix_spawnattr_setsigdefault(&attr_, &defaults); });
        step("posix_spawnattr_setflags", [&] {
            return ::posix_spawnattr_setflags(&attr_,
                                              POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        });
        step("posix_spawn_file_actions_addopen", [&] {
            return ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null",
                                                      O_RDONLY, 0);
        });
        step("posix_spawn_file_actions_adddup2", [&] {
            return ::posix_spawn_file_actions_adddup2(&actions_, stdoutFd, STDOUT_FILENO);
        });
        step("posix_spawn_file_actions_adddup2", [&] {
            return ::posix_spawn_file_actions_adddup2(&actions_, stderrFd, STDERR_FILENO);
        });
        if (statusFd >= 0) {
            step("posix_spawn_file_actions_adddup2", [&] {
                return ::posix_spawn_file_actions_adddup2(&actions_, statusFd, kStatusDescriptor);
            });
        }
        step("posix_spawn_file_actions_addclose",
             [&] { return addCloseInherited(&actions_, firstInherited, closeFrom); });
        return error;
    }

    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

  private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
    int attrError_;
    int actionsError_;
};

// Returns false when the kernel no longer holds the child's status (ECHILD).
bool waitForChild(pid_t pid, int& waitStatus) {
    for (;;) {
        if (::waitpid(pid, &waitStatus, 0) == pid) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

int resultFromWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return kSignalResultBase + WTERMSIG(waitStatus);
    }
    return kNoResult;
}

// The report is the decimal status that `echo $?` printed, then a line feed.
bool parseStatusReport(const std::string& report, int& result) {
    if (report.empty() || report.back() != '\n') {
        return false;
    }
    char* end = nullptr;
    const long value = std::strtol(report.c_str(), &end, 10);
    if (end == report.c_str() || *end != '\n' || value < 0 || value > 255) {
        return false;
    }
    result = static_cast<int>(value);
    return true;
}

}  // namespace

ChildStatuses childStatuses() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0) {
        return ChildStatuses::keptForTheirWaiter;
    }
    if (current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT) != 0) {
        return ChildStatuses::discarded;
    }
    return current.sa_handler == SIG_DFL ? ChildStatuses::keptForTheirWaiter
                                         : ChildStatuses::handledByTheHost;
}

bool ShellChild::start(const char* command, bool statusThroughPipe, std::string& problem,
                       CloseFromAction closeFrom) {
    Pipe out;
    Pipe err;
    Pipe status;
    if (!makePipe(out, problem) || !makePipe(err, problem) ||
        (statusThroughPipe && !makePipe(status, problem))) {
        return false;
    }

    SpawnSetup setup;
    const char* failedCall = "";
    int error =
        setup.configure(out.writeEnd.get(), err.writeEnd.get(),
                        statusThroughPipe ? status.writeEnd.get() : -1, closeFrom, failedCall);
    if (error != 0) {
        problem = systemError("PemraProcess: cannot prepare /bin/sh", failedCall, error);
        return false;
    }

    const char* plainArgs[] = {"/bin/sh", "-c", command, nullptr};
    const char* reportingArgs[] = {"/bin/sh", "-c", kStatusReportingScript, "sh", command, nullptr};
    const char** args = statusThroughPipe ? reportingArgs : plainArgs;
    pid_t pid = -1;
    error = ::posix_spawn(&pid, "/bin/sh", setup.actions(), setup.attr(),
                          const_cast<char* const*>(args), environ);
    if (error != 0) {
        problem = systemError("PemraProcess: cannot start /bin/sh", "posix_spawn", error);
        return false;
    }

    pid_ = pid;
    statusThroughPipe_ = statusThroughPipe;
    stdout_ = std::move(out.readEnd);
    stderr_ = std::move(err.readEnd);
    status_ = std::move(status.readEnd);
    return true;
}

int ShellChild::finish(const std::string& statusReport, std::string& problem) {
    // Closing first means a child still writing gets EPIPE instead of
    // blocking forever on a runner that stopped reading.
    stdout_.reset();
    stderr_.reset();
    status_.reset();
    if (pid_ < 0) {
        return kNoResult;
    }
    int waitStatus = 0;
    const bool reaped = waitForChild(pid_, waitStatus);
    pid_ = -1;

    int result = kNoResult;
    if (statusThroughPipe_ && parseStatusReport(statusReport, result)) {
        return result;
    }
    if (reaped) {
        result = resultFromWaitStatus(waitStatus);
        // The reporting shell exits 0 after reporting; without a report its
        // zero status says nothing about the command.
        if (!(statusThroughPipe_ && result == 0)) {
            return result;
        }
    }
    problem = childStatuses() == ChildStatuses::handledByTheHost
                  ? "PemraProcess: the exit status of /bin/sh is unavailable (another part of "
                    "the process collected it)"
                  : "PemraProcess: the exit status of /bin/sh is unavailable (the calling "
                    "process discards its children's exit statuses)";
    return kNoResult;
}

ShellChild::~ShellChild() {
    if (pid_ >= 0) {
        std::string ignored;
        finish(std::string(), ignored);
    }
}

}  // namespace pemra
