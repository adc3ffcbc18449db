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
std::atomic<const char*> running{nullptr};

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
}

RunningCall::~RunningCall() {
    running.store(nullptr);
}

const char* runningEntryPoint() {
    return running.load();
}

}  // namespace probe
