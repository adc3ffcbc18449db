// SPDX-License-Identifier: Apache-2.0
#include "HostMain.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CommandReporting.h"
#include "EntryCalls.h"
#include "Experiments.h"
#include "HostChannel.h"
#include "HostStart.h"
#include "InOrder.h"
#include "Messages.h"
#include "Plugin.h"
#include "ProcessState.h"
#include "RunnerHop.h"

namespace probe {
namespace {

// For the exit handler, which can reach nothing else.
std::atomic<HostChannel*> exitChannel{nullptr};

// exit() called while the plug-in runs is the plug-in's doing; the probe
// learns it before the process ends.
void onExit() {
    HostChannel* channel = exitChannel.load();
    if (channel != nullptr && runningEntryPoint() != nullptr) {
        channel->send(wire::kExiting, "");
    }
}

wire::LoadReport load(const wire::HostSetup& setup, Plugin& plugin) {
    wire::LoadReport report;
    void* handle = nullptr;
    try {
        handle = openPlugin(setup.pluginFile, setup.shownPath, report.loaderError, report.byName,
                            &report.refused);
    } catch (...) {
        // Out of dlopen, which may still hold the loader's lock: the host
        // says so and does nothing more.
        describeCurrentException(report.thrownType, report.thrownWhat);
        return report;
    }
    if (handle == nullptr) {
        return report;
    }
    report.loaded = true;
    plugin.path = setup.shownPath;
    report.missing = resolveEntryPoints(handle, plugin);
    report.bound = bindRunner(setup.pluginFile, report.runtime, report.bindProblem);
    return report;
}

// The settings, then the capture's text where there is one; false when
// what came is not that.
bool receiveSetup(wire::HostSetup& setup, common::Capture& capture) {
    wire::Frame frame;
    if (!wire::receive(kHostChannelFd, frame) || frame.kind != wire::kSetup ||
        !wire::decode(frame.payload, setup)) {
        return false;
    }
    std::string text;
    while (text.size() < setup.replayBytes) {
        if (!wire::receive(kHostChannelFd, frame) || frame.kind != wire::kReplayText ||
            frame.payload.size() > setup.replayBytes - text.size()) {
            return false;
        }
        text += frame.payload;
    }
    std::string problem;
    return setup.replayName.empty() ||
           common::readCapture(text, setup.replayName, capture, problem);
}

// Whether the host has a child, running or ended: none is left once the
// runtime's commands have returned, so one there is the plug-in's.
bool hasChildren() {
    siginfo_t info{};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// Tells the probe, once, which part of the plug-in was the first to leave
// a process behind, the one it blames for what is left at the end: the
// entry point `called`, or with an empty payload its initialisers.
class LeftProcesses {
  public:
    void check(HostChannel& channel, const std::string& called) {
        if (!told_ && hasChildren()) {
            told_ = true;
            channel.queue(wire::kLeftProcesses, called);
        }
    }

  private:
    bool told_ = false;
};

// One request of calls: the entry point for each device, made by as many
// threads as the request asks, each with buffers of its own; each answer
// and its names gathered and sent in the devices' order.
void serveCalls(HostChannel& channel, std::vector<std::unique_ptr<EntryCalls>>& calls,
                const Plugin& plugin, const wire::CallRequest& request, LeftProcesses& left) {
    while (calls.size() < request.jobs) {
        calls.emplace_back(new EntryCalls(plugin));
    }
    std::vector<Answer> answers(request.devices.size());
    inOrder(
        request.devices.size(), request.jobs,
        [&](size_t i, unsigned worker) {
            const CallScope scope(static_cast<uint32_t>(i));
            answers[i] = calls[worker]->call(request.entry, request.devices[i], request.capacity,
                                             request.exact);
        },
        [&](size_t i) {
            channel.queueWritten(wire::kCalling, [&](wire::Builder& out) {
                wire::encodeEntryInto(out, request.entry);
            });
            const Answer& answer = answers[i];
            channel.queueWritten(wire::kAnswer,
                                 [&](wire::Builder& out) { wire::encodeAnswerInto(out, answer); });
            for (size_t next = 0; next < answer.names.size();) {
                channel.queueWritten(wire::kName, [&](wire::Builder& out) {
                    next = wire::encodeNamesInto(out, answer.names, next);
                });
            }
            answers[i] = Answer{};
        });
    left.check(channel, wire::encodeEntry(request.entry));
    channel.flush();
}

// The probe's own commands, run as the plug-in runs its own, by as many
// threads as the request asks; each answer sent in the commands' order.
void serveRuns(HostChannel& channel, bool cxx11, const wire::RunRequest& request) {
    std::vector<wire::RunAnswer> answers(request.commands.size());
    inOrder(
        request.commands.size(), request.jobs,
        [&](size_t i, unsigned) {
            const CallScope scope(static_cast<uint32_t>(i));
            answers[i] = runForProbe(cxx11, request.commands[i]);
        },
        [&](size_t i) {
            channel.queue(wire::kRunAnswer, wire::encode(answers[i]));
            answers[i] = wire::RunAnswer{};
        });
    channel.flush();
}

}  // namespace

bool isHostInvocation(int argc, char** argv) {
    struct stat channel {};
    return argc == 2 && std::strcmp(argv[1], kHostArgument) == 0 &&
           fstat(kHostChannelFd, &channel) == 0 && S_ISSOCK(channel.st_mode);
}

int hostMain() {
    wire::HostSetup setup;
    common::Capture capture;
    if (!receiveSetup(setup, capture)) {
        return 120;
    }
    HostChannel channel(kHostChannelFd);
    exitChannel.store(&channel);
    std::atexit(onExit);
    std::unique_ptr<CaptureAnswers> answers;
    if (!setup.replayName.empty()) {
        answers.reset(new CaptureAnswers(capture, setup.replayName,
                                         static_cast<double>(setup.timeoutMicroseconds) / 1e6));
    }
    ReportingSink sink(channel, setup.shipTexts, answers.get());
    routeCommands(&sink);

    Plugin plugin;
    // One set of buffers for each thread a request is made by.
    std::vector<std::unique_ptr<EntryCalls>> calls;
    LeftProcesses left;
    bool probeAbiKnown = false;
    bool probeCxx11 = true;
    wire::Frame frame;
    while (wire::receive(kHostChannelFd, frame)) {
        if (frame.kind == wire::kLoad && calls.empty()) {
            const wire::LoadReport report = load(setup, plugin);
            left.check(channel, "");
            channel.send(wire::kLoaded, wire::encode(report));
            if (!report.thrownType.empty()) {
                _exit(0);
            }
            if (report.loaded && report.missing.empty()) {
                calls.emplace_back(new EntryCalls(plugin));
            }
            continue;
        }
        wire::RunRequest run;
        if (frame.kind == wire::kRun && !calls.empty() && wire::decode(frame.payload, run)) {
            // The plug-in's file read once, for every listing of the run.
            if (!probeAbiKnown) {
                probeCxx11 = probeRunsInCxx11(setup.pluginFile);
                probeAbiKnown = true;
            }
            serveRuns(channel, probeCxx11, run);
            continue;
        }
        wire::ExperimentRequest experiment;
        if (frame.kind == wire::kExperiment && !calls.empty() &&
            wire::decode(frame.payload, experiment)) {
            // The thread that writes late frames is there before the case
            // looks at the process's threads.
            channel.startLateFlusher();
            wire::Facts facts;
            const Announce announce = [&](EntryPoint entry) {
                channel.send(wire::kCalling, wire::encodeEntry(entry));
            };
            if (!runExperiment(plugin, experiment.name, experiment.arguments, announce,
                               facts.entries)) {
                facts.entries = {{"unknown", experiment.name}};
            }
            left.check(channel, "");
            channel.send(wire::kFacts, wire::encode(facts));
            continue;
        }
        wire::CallRequest request;
        if (frame.kind == wire::kCall && !calls.empty() && wire::decode(frame.payload, request)) {
            serveCalls(channel, calls, plugin, request, left);
            continue;
        }
        break;
    }
    // Whatever the plug-in left for exit to run is not the host's to wait
    // for.
    _exit(0);
}

}  // namespace probe
