// SPDX-License-Identifier: Apache-2.0
// What the plug-in's host reports while the plug-in runs: the entry point
// it calls, and each command's start, texts and end. Every report is
// checked before it counts; one that does not decode, or names a command
// that is not running, is the plug-in's breach of the channel.
#include <algorithm>

#include "PluginProcess.h"

namespace probe {
namespace {

// A record's own worth beside its line and texts: what a host sending
// endless empty commands would make the probe keep.
constexpr size_t kRecordBytes = 256;

}  // namespace

bool PluginProcess::handleReport(const wire::Frame& frame) {
    switch (frame.kind) {
        case wire::kCalling:
            return onCalling(frame.payload);
        case wire::kCommandStarted:
            return onCommandStarted(frame.payload);
        case wire::kCommandText:
            return onCommandText(frame.payload);
        case wire::kCommandFinished:
            return onCommandFinished(frame.payload);
        case wire::kExiting:
            exiting_ = true;
            return true;
        case wire::kLeftProcesses:
            return onLeftProcesses(frame.payload);
        default:
            break;
    }
    garbled("a frame of kind " + std::to_string(frame.kind) + " out of place");
    return false;
}

bool PluginProcess::onCalling(std::string_view payload) {
    EntryPoint entry{};
    if (!wire::decodeEntry(payload, entry)) {
        garbled("a call announced that does not decode");
        return false;
    }
    if (!experimenting_ && (callsAsked_ == 0 || entry != askedEntry_)) {
        garbled("a call announced that was not asked for");
        return false;
    }
    callsAsked_ -= experimenting_ ? 0 : 1;
    running_ = entryPointName(entry);
    stretchStart_ = heardAt();
    return true;
}

bool PluginProcess::onLeftProcesses(std::string_view payload) {
    EntryPoint entry{};
    if (!payload.empty() && !wire::decodeEntry(payload, entry)) {
        garbled("the part that left a process does not decode");
        return false;
    }
    if (leftBy_.empty()) {
        leftBy_ = payload.empty() ? kLoadingName : entryPointName(entry);
    }
    return true;
}

bool PluginProcess::onCommandStarted(std::string_view payload) {
    wire::CommandStarted started;
    if (!wire::decode(payload, started) || runningCommand(started.number) != nullptr) {
        garbled("a command reported twice, or not decoding");
        return false;
    }
    if (!take(started.command.size() + kRecordBytes)) {
        return false;
    }
    Running& running = startRunning(started.number);
    ++started_;
    running.hostNumber = started.number;
    running.call = started.call;
    running.record.id = started_;
    running.record.command = std::move(started.command);
    running.record.byProbe = started.byProbe;
    running.start = reportedTime(started.at);
    if (settings_.observer != nullptr) {
        settings_.observer->started(running.record.id, running.record.command);
    }
    return true;
}

PluginProcess::Running& PluginProcess::startRunning(uint32_t hostNumber) {
    if (spareNodes_.empty()) {
        return commands_[hostNumber];
    }
    RunningCommands::node_type node = std::move(spareNodes_.back());
    spareNodes_.pop_back();
    node.key() = hostNumber;
    node.mapped() = Running{};
    return commands_.insert(std::move(node)).position->second;
}

PluginProcess::Running* PluginProcess::runningCommand(uint32_t hostNumber) {
    const auto found = commands_.find(hostNumber);
    return found == commands_.end() ? nullptr : &found->second;
}

PluginProcess::Clock::time_point PluginProcess::reportedTime(uint64_t at) const {
    // The host's clock is the system's, as the probe's is; a time it could
    // not have seen is taken for when the probe read the report, or for
    // when the probe last asked.
    const Clock::time_point reported{std::chrono::nanoseconds(at)};
    return std::clamp(reported, requestStart_, heardAt());
}

bool PluginProcess::take(size_t bytes) {
    held_ += bytes;
    if (held_ <= kMaxRunBytes) {
        return true;
    }
    broke("sent more than " + std::to_string(kMaxRunBytes / (size_t{1024} * 1024)) +
          " MiB of command lines and texts to hold at once, more than the probe keeps");
    return false;
}

std::vector<PluginProcess::Running> PluginProcess::takeRunning() {
    std::vector<Running> running;
    running.reserve(commands_.size());
    for (auto& entry : commands_) {
        running.push_back(std::move(entry.second));
    }
    commands_.clear();
    return running;
}

bool PluginProcess::onCommandText(std::string_view payload) {
    wire::CommandText text;
    Running* running = wire::decode(payload, text) ? runningCommand(text.number) : nullptr;
    if (running == nullptr) {
        garbled("a command's text that does not decode, or of no running command");
        return false;
    }
    CommandRecord& record = running->record;
    TextPieces& kept = text.stream == wire::Stream::output ? record.output : record.errorOutput;
    if (kept.size() + text.piece.size() > kMaxText) {
        broke("sent more than " + std::to_string(kMaxText) + " bytes of one command's text");
        return false;
    }
    if (!take(text.piece.size())) {
        return false;
    }
    kept.append(std::move(text.piece));
    return true;
}

bool PluginProcess::onCommandFinished(std::string_view payload) {
    wire::CommandFinished finished;
    Running* running = wire::decode(payload, finished) ? runningCommand(finished.number) : nullptr;
    if (running == nullptr) {
        garbled("a command's end that does not decode, or of no running command");
        return false;
    }
    CommandRecord record = std::move(running->record);
    if (settings_.host.shipTexts && (record.output.size() != finished.outputBytes ||
                                     record.errorOutput.size() != finished.errorBytes)) {
        garbled("a command's texts that do not match their sizes");
        return false;
    }
    const Clock::time_point now = std::max(reportedTime(finished.at), running->start);
    record.result = finished.result;
    record.outputBytes = finished.outputBytes;
    record.errorBytes = finished.errorBytes;
    record.outputLines = finished.outputLines;
    // A command answered from a capture took there what it took.
    record.seconds = secondsBetween(running->start, now);
    if (finished.replayed) {
        const double recorded = static_cast<double>(finished.microseconds) / 1e6;
        replayedShift_ += recorded - record.seconds;
        record.seconds = recorded;
    }
    const uint32_t call = running->call;
    RunningCommands::node_type ended = commands_.extract(finished.number);
    if (spareNodes_.size() < kSpareNodes) {
        spareNodes_.push_back(std::move(ended));
    }
    // Held no more, unless the observer keeps it to the end.
    if (settings_.observer == nullptr || !settings_.observer->keepsRecords()) {
        held_ -=
            record.command.size() + kRecordBytes + record.output.size() + record.errorOutput.size();
    }
    if (commands_.empty()) {
        stretchStart_ = now;
    }
    // A command of a call is told of once every call before it has been
    // answered, so that several calls at once are told of as one after
    // another are.
    if (call == wire::kNoCall || call <= toldCall_) {
        tellFinished(std::move(record));
    } else {
        const int id = record.id;
        ended_records_[call].emplace(id, std::move(record));
    }
    return true;
}

}  // namespace probe
