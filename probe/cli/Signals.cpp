// SPDX-License-Identifier: Apache-2.0
#include "Signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "RunningCall.h"
#include "SimulatedServer.h"

namespace probe {
namespace {

volatile sig_atomic_t exitStatus = 1;
volatile sig_atomic_t progressShown = 0;
// A stack of its own for the handlers: a plug-in that overflows its stack
// leaves none to run them on.
alignas(16) char alternateStack[64 * 1024];

void writeText(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void clearProgress() {
    if (progressShown != 0) {
        writeText("\r\033[K");
    }
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "SIGSYS";
    }
}

[[noreturn]] void endBy(int signal) {
    vxsim::removeOnSignal();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

void onTermination(int signal) {
    clearProgress();
    endBy(signal);
}

// Says what the running part of the plug-in did, removes the private
// folder and exits with the failure status.
[[noreturn]] void endByBreach(const char* entryPoint, const char* what, const char* detail) {
    clearProgress();
    writeText("mpio-probe: ");
    writeText(kInterfaceBroken);
    writeText(entryPoint);
    writeText(what);
    writeText(detail);
    writeText("\n");
    vxsim::removeOnSignal();
    _exit(exitStatus);
}

void onFault(int signal) {
    const char* entryPoint = runningEntryPoint();
    if (entryPoint == nullptr) {
        endBy(signal);
    }
    endByBreach(entryPoint, " crashed with ", signalName(signal));
}

// A plug-in that calls exit() would end the probe with its own status and
// leave the private folder behind.
void onExit() {
    const char* entryPoint = runningEntryPoint();
    if (entryPoint != nullptr) {
        endByBreach(entryPoint, " called exit()", "");
    }
    vxsim::removeOnSignal();
}

void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

void installSignalHandlers(int failureStatus) {
    exitStatus = failureStatus;
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        handle(signal, onTermination);
    }
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) {
        handle(signal, onFault);
    }
    std::atexit(onExit);
}

void setProgressShown(bool shown) {
    progressShown = shown ? 1 : 0;
}

void endProbe(const char* message) {
    clearProgress();
    writeText(message);
    vxsim::removeOnSignal();
    _exit(exitStatus);
}

}  // namespace probe
