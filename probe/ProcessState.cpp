// SPDX-License-Identifier: Apache-2.0
#include "ProcessState.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace probe {
namespace {

volatile sig_atomic_t group = 0;
volatile sig_atomic_t shown = 0;
int signalPipe[2] = {-1, -1};
// The part of the plug-in that runs, and on how many threads: under
// --jobs, one request's calls run on several at once.
std::atomic<const char*> running{nullptr};
std::atomic<int> runningCalls{0};

}  // namespace

void noteHostGroup(pid_t running) {
    group = static_cast<sig_atomic_t>(running);
}

pid_t hostGroup() {
    return static_cast<pid_t>(group);
}

void setProgressShown(bool isShown) {
    shown = isShown ? 1 : 0;
}

bool progressShown() {
    return shown != 0;
}

bool childSignals(int& readEnd, int& writeEnd) {
    if (signalPipe[0] < 0 && pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    readEnd = signalPipe[0];
    writeEnd = signalPipe[1];
    return true;
}

RunningCall::RunningCall(const char* name) {
    running.store(name);
    ++runningCalls;
}

RunningCall::~RunningCall() {
    --runningCalls;
}

const char* runningEntryPoint() {
    return runningCalls.load() > 0 ? running.load() : nullptr;
}

}  // namespace probe
