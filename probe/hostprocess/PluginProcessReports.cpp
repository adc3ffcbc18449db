// SPDX-License-Identifier: Apache-2.0
// What the plug-in's host reports while the plug-in runs: the entry point
// it calls, and each command's start, texts and end. Every report is
// checked before it counts; one that does not decode, or names a command
// that is not running, is the plug-in's breach of the channel.
#include <algorithm>

#include "PluginProcess.h"

namespace probe {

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
        default:
            break;
    }
    garbled("a frame of kind " + std::to_string(frame.kind) + " out of place");
    return false;
}

bool PluginProcess::onCalling(const std::string& payload) {
    EntryPoint entry{};
    if (!wire::decodeEntry(payload, entry)) {
        garbled("a call announced that does not decode");
        return false;
    }
    running_ = entryPointName(entry);
    stretchStart_ = Clock::now();
    return true;
}

bool PluginProcess::onCommandStarted(const std::string& payload) {
    wire::CommandStarted started;
    if (!wire::decode(payload, started) || runningCommand(started.number) != nullptr) {
        garbled("a command reported twice, or not decoding");
        return false;
    }
    Running running;
    running.hostNumber = started.number;
    running.record.number = ++numbered_;
    running.record.command = started.command;
    running.record.byProbe = started.byProbe;
    running.start = Clock::now();
    commands_.push_back(running);
    if (settings_.observer != nullptr) {
        settings_.observer->started(running.record.number, running.record.command);
    }
    return true;
}

PluginProcess::Running* PluginProcess::runningCommand(uint32_t hostNumber) {
    const auto found = std::find_if(commands_.begin(), commands_.end(),
                                    [&](const Running& r) { return r.hostNumber == hostNumber; });
    return found == commands_.end() ? nullptr : &*found;
}

bool PluginProcess::onCommandText(const std::string& payload) {
    wire::CommandText text;
    Running* running = wire::decode(payload, text) ? runningCommand(text.number) : nullptr;
    if (running == nullptr) {
        garbled("a command's text that does not decode, or of no running command");
        return false;
    }
    CommandRecord& record = running->record;
    std::string& kept = text.stream == wire::Stream::output ? record.output : record.errorOutput;
    if (kept.size() + text.piece.size() > kMaxText) {
        broke("sent more than " + std::to_string(kMaxText) + " bytes of one command's text");
        return false;
    }
    kept += text.piece;
    return true;
}

bool PluginProcess::onCommandFinished(const std::string& payload) {
    wire::CommandFinished finished;
    Running* running = wire::decode(payload, finished) ? runningCommand(finished.number) : nullptr;
    if (running == nullptr) {
        garbled("a command's end that does not decode, or of no running command");
        return false;
    }
    CommandRecord record = running->record;
    if (settings_.host.shipTexts && (record.output.size() != finished.outputBytes ||
                                     record.errorOutput.size() != finished.errorBytes)) {
        garbled("a command's texts that do not match their sizes");
        return false;
    }
    const Clock::time_point now = Clock::now();
    record.result = finished.result;
    record.outputBytes = finished.outputBytes;
    record.errorBytes = finished.errorBytes;
    record.outputLines = finished.outputLines;
    // A command answered from a capture took there what it took.
    record.seconds = finished.replayed ? static_cast<double>(finished.microseconds) / 1e6
                                       : secondsBetween(running->start, now);
    commands_.erase(commands_.begin() + (running - commands_.data()));
    if (commands_.empty()) {
        stretchStart_ = now;
    }
    if (settings_.observer != nullptr) {
        settings_.observer->finished(record);
    }
    return true;
}

}  // namespace probe
