// SPDX-License-Identifier: Apache-2.0
#include "CommandReporting.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ElfSymbols.h"
#include "RunnerCall.h"

namespace probe {
namespace {

// Reports each command's start and end over the channel and, under replay, supplies its answer
// from the capture. The number that started hands out ties the steps together: answers files the
// recorded duration under it, and finished takes that duration back for its report. Thread-local
// marks, set by CallScope and runForProbe, tell started whose command it is, so they must be in
// place on the thread before the command starts.
uint64_t nonEmptyLines(const char* text, size_t size) {
    uint64_t lines = 0;
    bool inLine = false;
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') {
            lines += inLine ? 1 : 0;
            inLine = false;
        } else {
            inLine = true;
        }
    }
    // A last line without a newline still counts: "a\n\nb" gives 2, one at the first newline and
    // one here, the empty line adding nothing.
    return lines + (inLine ? 1 : 0);
}

// Set while the probe's own command runs on this thread, so that its
// report says so; and the call of a request that runs on it.
thread_local bool runningForProbe = false;
thread_local uint32_t runningCall = wire::kNoCall;

}  // namespace

CallScope::CallScope(uint32_t call) {
    runningCall = call;
}

// Resets to no call instead of restoring an earlier one, so scopes must not be nested on one
// thread.
CallScope::~CallScope() {
    runningCall = wire::kNoCall;
}

uint64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

void CaptureAnswers::answer(const char* command, std::string& output, std::string& error,
                            int32_t& result, uint64_t& microseconds) {
    const common::CapturedCommand* recorded = replay_.next(std::string(command));
    if (recorded == nullptr) {
        error = "mpio-probe: not in the capture " + name_ + ": " + command + "\n";
        result = 127;
        microseconds = 0;
        return;
    }
    // A second past the probe's own limit, which then ends it first.
    common::Replayed replayed = common::Replay::answer(*recorded, limit_ > 0 ? limit_ + 1 : 0);
    output = std::move(replayed.output);
    error = std::move(replayed.error);
    result = replayed.result;
    microseconds = replayed.microseconds;
}

uint32_t ReportingSink::started(const char* command) {
    // The atomic increment gives commands started at once on several threads different numbers,
    // from 1 up.
    const uint32_t number = ++commands_;
    const uint64_t at = monotonicNow();
    channel_.queueWritten(wire::kCommandStarted, [&](wire::Builder& out) {
        wire::encodeStarted(out, number, command, std::strlen(command), runningForProbe,
                            runningCall, at);
    });
    return number;
}

bool ReportingSink::answers(uint32_t number, const char* command, std::string& output,
                            std::string& error, int32_t& result) {
    if (replay_ == nullptr) {
        return false;
    }
    uint64_t microseconds = 0;
    replay_->answer(command, output, error, result, microseconds);
    // Taken only once the answer is ready: the mutex guards the map of durations, which commands
    // ending on other threads also change.
    const std::lock_guard<std::mutex> locked(mutex_);
    replayed_[number] = microseconds;
    return true;
}

void ReportingSink::finished(uint32_t number, int32_t result, const char* output, size_t outputSize,
                             const char* error, size_t errorSize) {
    // The texts are queued ahead of the finished frame, so they precede it in the channel.
    if (shipTexts_) {
        ship(number, wire::Stream::output, output, outputSize);
        ship(number, wire::Stream::error, error, errorSize);
    }
    wire::CommandFinished finished{number, result, outputSize, errorSize,
                                   nonEmptyLines(output, outputSize)};
    finished.at = monotonicNow();
    if (replay_ != nullptr) {
        const std::lock_guard<std::mutex> locked(mutex_);
        const auto found = replayed_.find(number);
        if (found != replayed_.end()) {
            finished.replayed = true;
            finished.microseconds = found->second;
            // Removed once reported, so the map holds only replayed commands that have not
            // finished yet.
            replayed_.erase(found);
        }
    }
    channel_.queueWritten(wire::kCommandFinished,
                          [&](wire::Builder& out) { wire::encodeInto(out, finished); });
}

void ReportingSink::ship(uint32_t number, wire::Stream stream, const char* text, size_t size) {
    // An empty text queues no frame. With pieces of n bytes, a text of 2n + 1 goes as three
    // frames, the last holding one byte.
    for (size_t at = 0; at < size; at += wire::kTextPiece) {
        const size_t piece = std::min(wire::kTextPiece, size - at);
        channel_.queue(wire::kCommandText, wire::encode(wire::CommandText{
                                               number, stream, std::string(text + at, piece)}));
    }
}

bool probeRunsInCxx11(const std::string& pluginFile) {
    const std::vector<StringAbi> needed = neededRunners(pluginFile);
    // A plug-in that needs no runner leaves the choice to the ABI this code is built with;
    // otherwise the first one found decides.
    return needed.empty() ? _GLIBCXX_USE_CXX11_ABI != 0 : needed.front() == StringAbi::cxx11;
}

wire::RunAnswer runForProbe(bool cxx11, const std::string& command) {
    wire::RunAnswer answer;
    // Captures nothing and reaches the answer through `to`; assign copies both texts by size, so
    // zero bytes in them are kept.
    const TakeTexts take = [](void* to, const char* output, size_t outputSize, const char* error,
                              size_t errorSize) {
        auto* into = static_cast<wire::RunAnswer*>(to);
        into->output.assign(output, outputSize);
        into->error.assign(error, errorSize);
    };
    runningForProbe = true;
    answer.result = cxx11 ? runAsPluginCxx11(command.c_str(), take, &answer)
                          : runAsPluginOld(command.c_str(), take, &answer);
    runningForProbe = false;
    return answer;
}

}  // namespace probe
