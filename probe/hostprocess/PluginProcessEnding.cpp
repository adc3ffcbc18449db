// SPDX-License-Identifier: Apache-2.0
// How the plug-in's host ends, when it does not end as asked: the time
// limit reached, the interface broken, a crash, a call of exit(); and the
// processes below the probe, ended with it.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "PluginProcess.h"
#include "ProcessTree.h"

namespace probe {
namespace {

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGSYS:
            return "SIGSYS";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGKILL:
            return "SIGKILL";
        case SIGTERM:
            return "SIGTERM";
        case SIGXCPU:
            return "SIGXCPU";
        case SIGXFSZ:
            return "SIGXFSZ";
        default:
            break;
    }
    return nullptr;
}

std::string describeSignal(int signal) {
    const char* name = signalName(signal);
    return name != nullptr ? name : "signal " + std::to_string(signal);
}

bool isFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
           signal == SIGABRT || signal == SIGSYS || signal == SIGTRAP;
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

void PluginProcess::reapChildren() {
    // The host's status, and the orphans' reaped as they come.
    for (int status = 0;;) {
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) {
            return;
        }
        if (pid == host_) {
            hostStatus_ = status;
            reaped_ = true;
        }
    }
}

std::string PluginProcess::runningName() const {
    const std::string& part = running_.empty() ? last_ : running_;
    return part.empty() ? "its process" : part;
}

void PluginProcess::endEverything(std::string& left) {
    switch (endProcessTree(host_, kGraceSeconds, kLingerSeconds, host_, &hostStatus_, &reaped_)) {
        case TreeEnding::ended:
            left.clear();
            return;
        case TreeEnding::unseen:
            left =
                "its processes could not all be ended: /proc cannot be read, so the probe cannot "
                "see those that left its process group";
            return;
        case TreeEnding::survived:
            break;
    }
    left = "some of its processes did not end even on SIGKILL (waiting in the kernel?)";
}

void PluginProcess::endBy(const Outcome& outcome) {
    if (ended_) {
        return;
    }
    std::string left;
    endEverything(left);
    ending_ = outcome;
    if (!left.empty()) {
        ending_.advice.push_back(left);
    }
    ended_ = true;
    // The commands still running were ended with the host.
    const std::vector<Running> stopped = std::move(commands_);
    commands_.clear();
    reportEnded(stopped, Clock::now());
}

void PluginProcess::broke(const std::string& what) {
    endBy(brokenInterface(runningName(), what));
}

bool PluginProcess::deadline(Clock::time_point& when) const {
    if (settings_.timeoutSeconds <= 0) {
        return false;
    }
    const auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.timeoutSeconds));
    if (!commands_.empty()) {
        when = commands_.front().start + limit;
        for (const Running& running : commands_) {
            when = std::min(when, running.start + limit);
        }
        return true;
    }
    if (running_.empty()) {
        return false;
    }
    when = stretchStart_ + limit;
    return true;
}

void PluginProcess::timeOut(Clock::time_point now) {
    const std::string limit = seconds(settings_.timeoutSeconds);
    const auto allowed = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.timeoutSeconds));
    std::vector<std::string> ranOut;
    std::vector<std::string> endedWith;
    for (Running& running : commands_) {
        running.record.timedOut = running.start + allowed <= now;
        (running.record.timedOut ? ranOut : endedWith).push_back(running.record.command);
    }
    // The records are reported, marked, as the host goes.
    const std::vector<Running> stopped = std::move(commands_);
    commands_.clear();
    std::string left;
    endEverything(left);
    const std::string tail = left.empty() ? " (its processes were ended)" : "; " + left;
    Outcome outcome{false, "", false, {}};
    if (ranOut.empty()) {
        const std::string part =
            running_ == kLoadingName ? "the plug-in's initialisers" : runningName();
        outcome.error = "timed out after " + limit + " s: " + part + " ran " + limit +
                        " s without running a command" + tail;
    } else {
        outcome.error = "timed out after " + limit + " s waiting for: " + ranOut.front() + tail;
        for (size_t i = 1; i < ranOut.size(); ++i) {
            outcome.advice.push_back("timed out too: " + ranOut[i]);
        }
        for (const std::string& command : endedWith) {
            outcome.advice.push_back("ended with it: " + command);
        }
    }
    ending_ = outcome;
    ended_ = true;
    reportEnded(stopped, now);
}

void PluginProcess::reportEnded(const std::vector<Running>& stopped, Clock::time_point now) {
    for (const Running& running : stopped) {
        CommandRecord record = running.record;
        record.result = -1;
        record.ended = true;
        record.seconds = secondsBetween(running.start, now);
        if (settings_.observer != nullptr) {
            settings_.observer->finished(record);
        }
    }
}

void PluginProcess::garbled(const std::string& what) {
    broke("corrupted the channel between its process and the probe (" + what + ")");
}

bool PluginProcess::hostEnded() {
    // What the host sent before it ended still counts.
    readChannel();
    wire::Frame frame;
    while (frames_.next(frame) == wire::Splitter::Status::frame) {
        if (frame.kind == wire::kExiting) {
            exiting_ = true;
        }
    }
    readPrinted(true);
    std::string what;
    if (WIFSIGNALED(hostStatus_)) {
        const int signal = WTERMSIG(hostStatus_);
        what = (isFault(signal) ? "crashed with " : "was killed by ") + describeSignal(signal);
    } else if (exiting_) {
        what = "called exit()";
    } else if (channelClosed_ && WIFEXITED(hostStatus_) && WEXITSTATUS(hostStatus_) == 0) {
        what = "closed the channel between its process and the probe";
    } else {
        what = "ended its process with the status " + std::to_string(WEXITSTATUS(hostStatus_));
    }
    broke(what);
    return false;
}

}  // namespace probe
