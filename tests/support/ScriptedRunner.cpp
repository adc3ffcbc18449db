// SPDX-License-Identifier: Apache-2.0
#include "ScriptedRunner.h"

#include <new>

#include "PemraProcess.h"

// A local static, built at the first call and then shared by the whole process: its queue and log
// carry over from one test to the next until reset() empties both.
ScriptedRunner& ScriptedRunner::instance() {
    static ScriptedRunner runner;
    return runner;
}

void ScriptedRunner::reset() {
    queue_.clear();
    calls_.clear();
}

void ScriptedRunner::enqueue(ScriptedRun run) {
    queue_.push_back(std::move(run));
}

std::vector<std::string> ScriptedRunner::commands() const {
    std::vector<std::string> lines;
    for (const RecordedCall& call : calls_) {
        lines.push_back(call.command);
    }
    return lines;
}

int32_t ScriptedRunner::run(const char* command, std::string* output, std::string* errorOutput,
                            int32_t number, bool flag) {
    // Logged before the queue is looked at, so a call that gets 99 or a bad_alloc is on record
    // too.
    calls_.push_back(RecordedCall{command, number, flag, output->empty() && errorOutput->empty(),
                                  queue_.empty()});
    if (queue_.empty()) {
        return 99;
    }
    ScriptedRun next = std::move(queue_.front());
    // Taken off the queue before the throw below, so an out-of-memory run also counts as used in
    // pendingRuns().
    queue_.pop_front();
    if (next.outOfMemory) {
        throw std::bad_alloc();
    }
    // Appended, not assigned: text a caller left in its strings would stay in front of the
    // scripted text.
    output->append(next.output);
    errorOutput->append(next.errorText);
    return next.result;
}

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t number, bool flag) {
    return ScriptedRunner::instance().run(command, output, errorOutput, number, flag);
}
