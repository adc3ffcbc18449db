// SPDX-License-Identifier: Apache-2.0
// In the host process: each command the plug-in runs, reported to the
// probe as it starts and ends (with its texts, when the probe asks for
// them), and answered from a capture instead of run, under --replay; and
// the probe's own queries of the volume manager, run as the plug-in runs
// its commands.
#ifndef MPIO_PROBE_COMMAND_REPORTING_H
#define MPIO_PROBE_COMMAND_REPORTING_H

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "CaptureFile.h"
#include "HostChannel.h"
#include "Messages.h"
#include "Replay.h"
#include "RunnerHop.h"

namespace probe {

// Answers each command from a capture by the one replayer's rule
// (Replay.h); a command the capture does not hold fails as a missing
// program does.
class CaptureAnswers {
  public:
    // `limit`: the probe's time limit, 0 for none.
    CaptureAnswers(const common::Capture& capture, const std::string& name, double limit)
        : name_(name), replay_(capture), limit_(limit) {}

    void answer(const char* command, std::string& output, std::string& error, int32_t& result,
                uint64_t& microseconds);

  private:
    std::string name_;
    common::Replay replay_;
    double limit_;
};

class ReportingSink : public CommandSink {
  public:
    // `replay` is null when commands run.
    ReportingSink(HostChannel& channel, bool shipTexts, CaptureAnswers* replay)
        : channel_(channel), shipTexts_(shipTexts), replay_(replay) {}

    uint32_t started(const char* command) override;
    bool answers(uint32_t number, const char* command, std::string& output, std::string& error,
                 int32_t& result) override;
    void finished(uint32_t number, int32_t result, const char* output, size_t outputSize,
                  const char* error, size_t errorSize) override;

  private:
    void ship(uint32_t number, wire::Stream stream, const char* text, size_t size);

    HostChannel& channel_;
    bool shipTexts_;
    CaptureAnswers* replay_;
    std::atomic<uint32_t> commands_{0};
    std::mutex mutex_;
    std::map<uint32_t, uint64_t> replayed_;
};

// Names, on this thread, the call of a request that runs for as long as
// the object lives: the commands it runs are reported as that call's.
class CallScope {
  public:
    explicit CallScope(uint32_t call);
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope();
};

// Now, as the reports give it: nanoseconds of the monotonic clock.
uint64_t monotonicNow();

// Whether the probe's own commands take the C++11 string ABI's
// PemraProcess::system: the one the plug-in at `pluginFile` needs, so that
// they reach the same runtime, or the capture.
bool probeRunsInCxx11(const std::string& pluginFile);

// The probe's own command, run as the plug-in runs its commands, through
// the program's PemraProcess::system of the string ABI `cxx11` says.
wire::RunAnswer runForProbe(bool cxx11, const std::string& command);

}  // namespace probe

#endif
