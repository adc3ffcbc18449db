// SPDX-License-Identifier: Apache-2.0
#include "HostStart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "HostMain.h"

extern char** environ;

// Under AddressSanitizer the probe's program carries its runtime, which
// would catch a plug-in's SIGSEGV in the host process and abort; a host
// dies of the signal itself, and so is the host process made to.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MPIO_PROBE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MPIO_PROBE_UNDER_ASAN 1
#endif

namespace probe {
namespace {

// The host process's environment: the probe's own, but under the sanitizer
// its options, so that the plug-in's signals end the host as they would.
std::vector<std::string> hostEnvironment() {
    std::vector<std::string> variables;
    std::string asan;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        if (text.compare(0, 13, "ASAN_OPTIONS=") == 0) {
            asan = text.substr(13);
        } else {
            variables.push_back(text);
        }
    }
#ifdef MPIO_PROBE_UNDER_ASAN
    asan += (asan.empty() ? "" : ":") +
            std::string(
                "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                "handle_abort=0:use_sigaltstack=0");
#endif
    if (!asan.empty()) {
        variables.push_back("ASAN_OPTIONS=" + asan);
    }
    return variables;
}

// Where the child keeps the program while it arranges the rest.
constexpr int kProgramFd = kHostChannelFd + 1;

// The child's steps, each safe between fork and exec in a process whose
// parent holds every signal: what fails is written to `report` (a pipe
// that closes on exec) as its errno, and the child ends.
[[noreturn]] void becomeHost(pid_t probe, int program, int channel, int printed, int report,
                             char* const* environment) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    // The probe's handlers, which remove its private folder, never run here;
    // what the probe ignores, the host does not.
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &fallback, nullptr);
    }
    setpgid(0, 0);
    // Should the probe die, so does its host, and what it runs is then the
    // business of the probe's own parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int error = getppid() == probe ? 0 : ESRCH;
    int reportFd = report;
    // Each moved above the numbers it must take, then into place.
    const int highReport = fcntl(report, F_DUPFD_CLOEXEC, 10);
    const int highProgram = fcntl(program, F_DUPFD_CLOEXEC, 10);
    const int highChannel = fcntl(channel, F_DUPFD_CLOEXEC, 10);
    const int highPrinted = fcntl(printed, F_DUPFD_CLOEXEC, 10);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (error == 0 &&
        (highReport < 0 || highProgram < 0 || highChannel < 0 || highPrinted < 0 || nothing < 0 ||
         dup2(nothing, 0) < 0 || dup2(highPrinted, 1) < 0 || dup2(highPrinted, 2) < 0 ||
         dup2(highChannel, kHostChannelFd) < 0 || dup3(highProgram, kProgramFd, O_CLOEXEC) < 0 ||
         dup3(highReport, kProgramFd + 1, O_CLOEXEC) < 0)) {
        error = errno;
    }
    if (error == 0) {
        reportFd = kProgramFd + 1;
        common::closeFrom(kProgramFd + 2);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const argv[] = {const_cast<char*>("mpio-probe"), const_cast<char*>(kHostArgument),
                              nullptr};
        fexecve(kProgramFd, argv, environment);
        error = errno;
    }
    (void)!write(reportFd, &error, sizeof error);
    _exit(127);
}

}  // namespace

pid_t startHostProcess(int program, int channel, int printed, std::string& problem) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        problem = std::string("cannot start the plug-in's process: pipe: ") + std::strerror(errno);
        return -1;
    }
    // Made before the fork: the child only hands it on.
    const std::vector<std::string> variables = hostEnvironment();
    std::vector<char*> environment;
    environment.reserve(variables.size() + 1);
    for (const std::string& variable : variables) {
        environment.push_back(const_cast<char*>(variable.c_str()));
    }
    environment.push_back(nullptr);
    // Every signal held until the child has its own dispositions: none of
    // the probe's handlers may run there.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const pid_t probe = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        becomeHost(probe, program, channel, printed, report[1], environment.data());
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    if (pid < 0) {
        problem = std::string("cannot start the plug-in's process: fork: ") + std::strerror(errno);
        close(report[0]);
        return -1;
    }
    // Nothing to read once the program runs: the pipe closed on exec.
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        problem = std::string(
                      "cannot start the plug-in's process: exec of the probe's own "
                      "program: ") +
                  std::strerror(error);
        return -1;
    }
    return pid;
}

}  // namespace probe
