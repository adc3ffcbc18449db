// SPDX-License-Identifier: Apache-2.0
// A stand-in for the host's process runner: a test or a fuzz target queues
// the outcome of the next command runs, runs code of the plug-in, then
// reads back the command lines that reached the runner and how they came.
// It judges nothing itself: the unit tests' fixture (ScriptedRunnerTest.h)
// and the fuzz target hold it to the runner's contract.
#ifndef VXDMP_TESTS_SCRIPTED_RUNNER_H
#define VXDMP_TESTS_SCRIPTED_RUNNER_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct ScriptedRun {
    std::string output;
    std::string errorText;
    int32_t result = 0;
    bool outOfMemory = false;  // the runner raises std::bad_alloc instead
};

struct RecordedCall {
    std::string command;
    int32_t number;
    bool flag;
    // The runner's contract: both strings arrive empty.
    bool stringsEmpty;
    // No run was queued for it: it got the result 99.
    bool unscripted;
};

class ScriptedRunner {
  public:
    // PemraProcess::system is static, so the double it calls is one object.
    static ScriptedRunner& instance();

    void reset();
    void enqueue(ScriptedRun run);
    void enqueueOutput(std::string output) { enqueue(ScriptedRun{std::move(output), "", 0}); }

    std::vector<std::string> commands() const;
    const std::vector<RecordedCall>& calls() const { return calls_; }
    size_t pendingRuns() const { return queue_.size(); }

    int32_t run(const char* command, std::string* output, std::string* errorOutput, int32_t number,
                bool flag);

  private:
    std::deque<ScriptedRun> queue_;
    std::vector<RecordedCall> calls_;
};

#endif
