// SPDX-License-Identifier: Apache-2.0
#include "Signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "CaptureOutput.h"
#include "HostEnding.h"
#include "ProcessState.h"
#include "SimulatedServer.h"

namespace probe {
namespace {

// A stack of its own for the handlers, should the probe's own overflow.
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

void onSignal(int signal) {
    if (progressShown()) {
        writeText("\r\033[K");
    }
    endHostNow();
    vxsim::removeOnSignal();
    removePartialCaptureOnSignal();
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

}  // namespace

void installSignalHandlers() {
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_ONSTACK;
    // One handler at a time: a second signal waits for the first to end
    // the probe.
    sigemptyset(&action.sa_mask);
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS}) {
        // What the probe was started ignoring stays ignored, as nohup and
        // a shell's background jobs expect; the faults are never ignored.
        struct sigaction inherited {};
        const bool request =
            signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGPIPE;
        if (request && sigaction(signal, nullptr, &inherited) == 0 &&
            inherited.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal, &action, nullptr);
    }
}

RequestSignalsHeld::RequestSignalsHeld() {
    sigset_t requests;
    sigemptyset(&requests);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&requests, signal);
    }
    sigprocmask(SIG_BLOCK, &requests, &before_);
}

RequestSignalsHeld::~RequestSignalsHeld() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace probe
