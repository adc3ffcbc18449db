// SPDX-License-Identifier: Apache-2.0
#include "RunningCall.h"

namespace probe {
namespace {

std::atomic<const char*> running{nullptr};

}  // namespace

RunningCall::RunningCall(const char* name) {
    // Only the pointer is kept, so the text must stay valid for as long as this object lives.
    running.store(name);
}

RunningCall::~RunningCall() {
    running.store(nullptr);
}

const char* runningEntryPoint() {
    return running.load();
}

}  // namespace probe
