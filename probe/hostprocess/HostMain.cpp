// SPDX-License-Identifier: Apache-2.0
#include "HostMain.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ElfSymbols.h"
#include "EntryCalls.h"
#include "Messages.h"
#include "Plugin.h"
#include "ProcessState.h"
#include "Replay.h"
#include "RunnerCall.h"
#include "RunnerHop.h"

namespace probe {
namespace {

// The channel to the probe, shared by the request loop and the plug-in's
// threads, which report their commands as they run them.
class Channel {
  public:
    explicit Channel(int fd) : fd_(fd) {}
    void send(uint8_t kind, const std::string& payload) {
        const std::lock_guard<std::mutex> locked(mutex_);
        wire::send(fd_, kind, payload);
    }

  private:
    int fd_;
    std::mutex mutex_;
};

// For the exit handler, which can reach nothing else.
std::atomic<Channel*> exitChannel{nullptr};

// exit() called while the plug-in runs is the plug-in's doing; the probe
// learns it before the process ends.
void onExit() {
    Channel* channel = exitChannel.load();
    if (channel != nullptr && runningEntryPoint() != nullptr) {
        channel->send(wire::kExiting, "");
    }
}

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
    return lines + (inLine ? 1 : 0);
}

// Set while the probe's own command runs on this thread, so that its
// report says so.
thread_local bool runningForProbe = false;

// Answers each command from a capture by the one replayer's rule
// (Replay.h); a command the capture does not hold fails as a missing
// program does.
class CaptureAnswers {
  public:
    CaptureAnswers(const common::Capture& capture, const std::string& name, double limit)
        : name_(name), replay_(capture), limit_(limit) {}

    void answer(const char* command, std::string& output, std::string& error, int32_t& result,
                uint64_t& microseconds) {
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

  private:
    std::string name_;
    common::Replay replay_;
    double limit_;
};

class ReportingSink : public CommandSink {
  public:
    ReportingSink(Channel& channel, const HostSettings& settings)
        : channel_(channel), shipTexts_(settings.shipTexts) {
        if (settings.replay != nullptr) {
            replay_.reset(
                new CaptureAnswers(*settings.replay, settings.replayName, settings.timeoutSeconds));
        }
    }

    uint32_t started(const char* command) override {
        const uint32_t number = ++commands_;
        channel_.send(wire::kCommandStarted,
                      wire::encode(wire::CommandStarted{number, command, runningForProbe}));
        return number;
    }

    bool answers(uint32_t number, const char* command, std::string& output, std::string& error,
                 int32_t& result) override {
        if (!replay_) {
            return false;
        }
        uint64_t microseconds = 0;
        replay_->answer(command, output, error, result, microseconds);
        const std::lock_guard<std::mutex> locked(mutex_);
        replayed_[number] = microseconds;
        return true;
    }

    void finished(uint32_t number, int32_t result, const char* output, size_t outputSize,
                  const char* error, size_t errorSize) override {
        if (shipTexts_) {
            ship(number, wire::Stream::output, output, outputSize);
            ship(number, wire::Stream::error, error, errorSize);
        }
        wire::CommandFinished finished{number, result, outputSize, errorSize,
                                       nonEmptyLines(output, outputSize)};
        {
            const std::lock_guard<std::mutex> locked(mutex_);
            const auto found = replayed_.find(number);
            if (found != replayed_.end()) {
                finished.replayed = true;
                finished.microseconds = found->second;
                replayed_.erase(found);
            }
        }
        channel_.send(wire::kCommandFinished, wire::encode(finished));
    }

  private:
    void ship(uint32_t number, wire::Stream stream, const char* text, size_t size) {
        for (size_t at = 0; at < size; at += wire::kTextPiece) {
            const size_t piece = std::min(wire::kTextPiece, size - at);
            channel_.send(wire::kCommandText, wire::encode(wire::CommandText{
                                                  number, stream, std::string(text + at, piece)}));
        }
    }

    Channel& channel_;
    bool shipTexts_;
    std::unique_ptr<CaptureAnswers> replay_;
    std::atomic<uint32_t> commands_{0};
    std::mutex mutex_;
    std::map<uint32_t, uint64_t> replayed_;
};

// The probe's own command, run as the plug-in runs its commands: through
// the program's PemraProcess::system of the string ABI the plug-in needs,
// so that it reaches the same runtime, or the capture.
wire::RunAnswer runForProbe(const HostSettings& settings, const std::string& command) {
    const std::vector<StringAbi> needed = neededRunners(settings.pluginFile);
    const bool cxx11 =
        needed.empty() ? _GLIBCXX_USE_CXX11_ABI != 0 : needed.front() == StringAbi::cxx11;
    wire::RunAnswer answer;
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

// Every signal at its default and none blocked: the probe's handlers,
// which remove its private folder, must never run here.
void resetSignals() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &fallback, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void closeFrom(int lowest) {
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(lowest), ~0U, 0) == 0) {
        return;
    }
#endif
    if (DIR* folder = opendir("/proc/self/fd")) {
        const int own = dirfd(folder);
        while (const dirent* entry = readdir(folder)) {
            const int fd = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
            if (fd >= lowest && fd != own) {
                close(fd);
            }
        }
        closedir(folder);
        return;
    }
    rlimit limit{};
    const rlim_t top = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                           ? limit.rlim_cur
                           : 65536;
    for (rlim_t fd = static_cast<rlim_t>(lowest); fd < top; ++fd) {
        close(static_cast<int>(fd));
    }
}

// 0 reads nothing, 1 and 2 go to the probe's reader, the channel is
// kHostChannelFd; nothing else of the probe's stays open.
void arrangeDescriptors(int channel, int printed) {
    const int highChannel = fcntl(channel, F_DUPFD_CLOEXEC, 10);
    const int highPrinted = fcntl(printed, F_DUPFD_CLOEXEC, 10);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (highChannel < 0 || highPrinted < 0 || nothing < 0 || dup2(nothing, 0) < 0 ||
        dup2(highPrinted, 1) < 0 || dup2(highPrinted, 2) < 0 ||
        dup3(highChannel, kHostChannelFd, O_CLOEXEC) < 0) {
        _exit(120);
    }
    closeFrom(kHostChannelFd + 1);
}

wire::LoadReport load(const HostSettings& settings, Plugin& plugin) {
    wire::LoadReport report;
    void* handle = openPlugin(settings.pluginFile, settings.shownPath, report.loaderError,
                              report.byName, &report.refused);
    if (handle == nullptr) {
        return report;
    }
    report.loaded = true;
    plugin.path = settings.shownPath;
    report.missing = resolveEntryPoints(handle, plugin);
    report.bound = bindRunner(settings.pluginFile, report.runtime, report.bindProblem);
    return report;
}

}  // namespace

void serveAsHost(int channelFd, int printed, const HostSettings& settings) {
    const pid_t probe = getppid();
    resetSignals();
    setpgid(0, 0);
    // Should the probe die, so does its host, and what it runs is then the
    // business of the probe's own parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != probe) {
        _exit(121);
    }
    arrangeDescriptors(channelFd, printed);

    Channel channel(kHostChannelFd);
    exitChannel.store(&channel);
    std::atexit(onExit);
    ReportingSink sink(channel, settings);
    routeCommands(&sink);

    Plugin plugin;
    std::unique_ptr<EntryCalls> calls;
    wire::Frame frame;
    while (wire::receive(kHostChannelFd, frame)) {
        if (frame.kind == wire::kLoad && !calls) {
            const wire::LoadReport report = load(settings, plugin);
            if (report.loaded && report.missing.empty()) {
                calls.reset(new EntryCalls(plugin));
            }
            channel.send(wire::kLoaded, wire::encode(report));
            continue;
        }
        wire::RunRequest run;
        if (frame.kind == wire::kRun && calls && wire::decode(frame.payload, run)) {
            channel.send(wire::kRunAnswer, wire::encode(runForProbe(settings, run.command)));
            continue;
        }
        wire::CallRequest request;
        if (frame.kind == wire::kCall && calls && wire::decode(frame.payload, request)) {
            for (const std::string& device : request.devices) {
                channel.send(wire::kCalling, wire::encodeEntry(request.entry));
                const Answer answer =
                    calls->call(request.entry, device, request.capacity, request.exact);
                channel.send(wire::kAnswer, wire::encodeAnswer(answer));
                for (const BoundedText& name : answer.names) {
                    channel.send(wire::kName, wire::encodeName(name));
                }
            }
            continue;
        }
        break;
    }
    _exit(0);
}

}  // namespace probe
