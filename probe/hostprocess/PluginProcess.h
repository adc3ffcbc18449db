// SPDX-License-Identifier: Apache-2.0
// The probe's side of the plug-in's host process (HostMain.h): starts it,
// asks it, waits for it within the time limit, and owns its ending. What
// comes back is untrusted: frames are bounded and every field checked, and
// a frame that breaks the format, a channel closed early, a crash, a call
// of exit() or a loop are each the plug-in's doing, attributed to the entry
// point the host last announced.
//
// The time limit bounds each command and each stretch of plug-in code
// between commands. Past it, the host and every process below the probe
// are ended (SIGTERM, then SIGKILL), and the host answers nothing more.
#ifndef MPIO_PROBE_PLUGIN_PROCESS_H
#define MPIO_PROBE_PLUGIN_PROCESS_H

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Answers.h"
#include "CommandRecord.h"
#include "Frames.h"
#include "HostMain.h"
#include "InterfaceRules.h"
#include "Messages.h"
#include "UniqueFd.h"

namespace probe {

// A command line as a message shows it: a long one cut, its length said.
std::string shortened(const std::string& command);

// How the probe names the plug-in's initialisers while dlopen runs them.
constexpr char kLoadingName[] = "its initialisers, in dlopen,";

class PluginProcess {
  public:
    struct Settings {
        HostSettings host;
        double timeoutSeconds = 0;  // 0: no limit
        CommandObserver* observer = nullptr;
        // The probe's own binary, opened when it started: what the host
        // process runs.
        int program = -1;
    };

    explicit PluginProcess(Settings settings);
    PluginProcess(const PluginProcess&) = delete;
    PluginProcess& operator=(const PluginProcess&) = delete;
    // Ends the host and everything below the probe, if still there.
    ~PluginProcess();

    // Starts the host process and hands it its settings. False, with the
    // reason, when it cannot be.
    bool start(std::string& problem);
    // Each false when no answer came; ending() says why.
    bool load(wire::LoadReport& report);
    bool call(const wire::CallRequest& asked, Answer& answer);
    // One call per device of the request, in one round trip; `answered`
    // is given each answer, in order, to keep what it will of it. False
    // when an answer did not come.
    template <typename Answered>
    bool callEach(const wire::CallRequest& asked, Answered answered) {
        callsAsked_ = asked.devices.size();
        askedEntry_ = asked.entry;
        if (!request(wire::kCall, wire::encode(asked), entryPointName(asked.entry))) {
            return false;
        }
        for (size_t i = 0; i < asked.devices.size(); ++i) {
            Answer answer;
            if (!awaitAnswer(asked, answer)) {
                return false;
            }
            releaseRecords(static_cast<uint32_t>(i) + 1);
            answered(i, answer);
        }
        requestDone();
        return true;
    }
    // A conformance case's calls, made in the host (Experiments.h); false
    // when no answer came.
    bool experiment(const wire::ExperimentRequest& asked, wire::Facts& facts);
    // Runs `command` in the host, through the runtime the plug-in bound and
    // traced like its own; false when no answer came.
    bool run(const std::string& command, wire::RunAnswer& answer);
    // The same for each of `commands`, `jobs` at once; `answered` is told
    // of each answer, in order.
    template <typename Answered>
    bool runEach(const std::vector<std::string>& commands, uint32_t jobs, Answered answered) {
        callsAsked_ = 0;
        if (!request(wire::kRun, wire::encode(wire::RunRequest{commands, jobs}),
                     "its process, for the probe,")) {
            return false;
        }
        for (size_t i = 0; i < commands.size(); ++i) {
            wire::RunAnswer answer;
            if (!awaitRunAnswer(answer)) {
                return false;
            }
            releaseRecords(static_cast<uint32_t>(i) + 1);
            answered(i, answer);
        }
        requestDone();
        return true;
    }
    // Tells the host to quit and waits for it; ends whatever it left
    // running. False, with ending(), when it did not end as asked or left
    // processes behind.
    bool finish();

    bool ended() const { return ended_; }
    // How much longer the commands answered from a capture took on the
    // captured server than here, in all so far: what a time measured
    // around calls adds to be the server's.
    double replayedShift() const { return replayedShift_; }
    // Why the host answers no more: a time-out, or the plug-in breaking
    // its interface.
    const Outcome& ending() const { return ending_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Running {
        uint32_t hostNumber = 0;
        uint32_t call = wire::kNoCall;
        CommandRecord record;
        Clock::time_point start;
    };
    // After a time-out: how long processes get between SIGTERM and SIGKILL,
    // and how long they may take to go after that.
    static constexpr double kGraceSeconds = 1;
    // Nodes of ended commands kept for the next: as many as run at once
    // with the most jobs.
    static constexpr size_t kSpareNodes = wire::kMaxJobs;
    static constexpr double kLingerSeconds = 5;
    // The most of one command's output or error text the probe keeps, and
    // the most of all commands' lines and texts it holds at once (those
    // running, and those kept for the run's end): a host that sends more is
    // ended as breaking the interface, so that nothing it sends makes the
    // probe's memory grow without bound.
    static constexpr size_t kMaxText = size_t{256} * 1024 * 1024;
    static constexpr size_t kMaxRunBytes = size_t{256} * 1024 * 1024;
    static double secondsBetween(Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    }

    // The three parts of the class, each in a file of its own:
    // PluginProcess.cpp, the host's start, the requests and the wait for
    // their answers;

    bool request(uint8_t kind, const std::string& payload, const char* running);
    bool awaitAnswer(const wire::CallRequest& asked, Answer& answer);
    bool awaitRunAnswer(wire::RunAnswer& answer);
    // Calls before `call` of the request have been answered: tells the
    // observer of the ended commands of every call up to `call` still
    // held, in the order they started, and of those of `call` as they
    // end. The order one job gives, whatever order several end in.
    void releaseRecords(uint32_t call);
    // Tells the observer of `record`, numbered now.
    void tellFinished(CommandRecord record);
    // No part of the plug-in runs until the next request.
    void requestDone() {
        running_.clear();
        releaseRecords(wire::kNoCall - 1);
        toldCall_ = 0;
    }
    // Waits for the frame of `kind`, handling every report before it.
    bool await(uint8_t kind, wire::Frame& frame);
    enum class Taken { none, awaited, ended };
    // The frames that have arrived, reports handled, up to one of `kind`.
    Taken takeFrames(uint8_t kind, wire::Frame& frame);
    // Waits until `wake` for the host's frames, its output or its end.
    bool waitForEvents(Clock::time_point wake);
    bool readChannel();
    void readPrinted(bool all);

    // PluginProcessReports.cpp, what the host reports as the plug-in runs:
    // the entry point called, and each command's start, texts and end;
    bool handleReport(const wire::Frame& frame);
    bool onCalling(std::string_view payload);
    bool onCommandStarted(std::string_view payload);
    bool onLeftProcesses(std::string_view payload);
    bool onCommandText(std::string_view payload);
    bool onCommandFinished(std::string_view payload);
    // A command the host reports started, in a node of one that ended if
    // there is one.
    Running& startRunning(uint32_t hostNumber);
    Running* runningCommand(uint32_t hostNumber);
    // When the host reports something happened, `at` in the monotonic
    // clock's nanoseconds, kept between the probe's last request and
    // heardAt().
    Clock::time_point reportedTime(uint64_t at) const;
    // When the frames now taken came: the channel's last read, and no
    // earlier than the probe's last request.
    Clock::time_point heardAt() const { return std::max(readAt_, requestStart_); }
    // Counts `bytes` more held; false, the host ended, beyond kMaxRunBytes.
    bool take(size_t bytes);
    // The commands running, in the order they started, taken out.
    std::vector<Running> takeRunning();

    // PluginProcessEnding.cpp, the host's end: the time limit, a breach of
    // the interface, a crash, and the processes ended with it.
    void garbled(const std::string& what);
    bool hostEnded();
    void reapChildren();
    void endBy(const Outcome& outcome);
    void broke(const std::string& what);
    void timeOut(Clock::time_point now);
    bool deadline(Clock::time_point& when) const;
    std::string runningName() const;
    void endEverything(std::string& left);
    // The commands `stopped` with the host, reported as ended at `now`.
    void reportEnded(const std::vector<Running>& stopped, Clock::time_point now);

    bool sendSetup();
    bool sendWhole(const std::string& frame);

    Settings settings_;
    pid_t host_ = -1;
    common::UniqueFd channel_;
    common::UniqueFd printed_;
    bool channelClosed_ = false;
    bool ended_ = false;
    bool reaped_ = false;
    int hostStatus_ = 0;
    bool exiting_ = false;
    Outcome ending_;
    wire::Splitter frames_;
    std::string printedLine_;
    // The part of the plug-in that runs: an entry point's name, or its
    // initialisers; empty between calls, with the last one in `last_`.
    std::string running_;
    std::string last_;
    // The part of the plug-in that first left a process behind, or empty.
    std::string leftBy_;
    Clock::time_point stretchStart_;
    Clock::time_point requestStart_;
    // When the channel was last read: no frame it brought can tell of a
    // later time.
    Clock::time_point readAt_;
    // The calls of the request that have yet to be announced, and their
    // entry point.
    size_t callsAsked_ = 0;
    EntryPoint askedEntry_ = EntryPoint::getVendorName;
    // An experiment runs: it calls whichever entry points its case needs.
    bool experimenting_ = false;
    // The commands running, by the host's number for each (the order they
    // started in). One starts and ends for every command the plug-in runs,
    // so the node of an ended one is kept to hold the next (a pool resource
    // would do it too, but needs a newer libstdc++ than the oldest
    // platforms have).
    using RunningCommands = std::map<uint32_t, Running>;
    RunningCommands commands_;
    std::vector<RunningCommands::node_type> spareNodes_;
    int started_ = 0;
    int numbered_ = 0;
    // The commands of the request's calls that ended, by call, and in each
    // by the order they started, until their call has been answered.
    std::map<uint32_t, std::map<int, CommandRecord>> ended_records_;
    // The call whose commands are told of as they end.
    uint32_t toldCall_ = 0;
    size_t held_ = 0;
    double replayedShift_ = 0;
};

}  // namespace probe

#endif
