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

// Gives nullptr for a signal not listed here, which describeSignal() turns into a number.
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

// SIGSEGV gives "SIGSEGV"; one without a case above, such as SIGHUP, gives "signal 1".
std::string describeSignal(int signal) {
    const char* name = signalName(signal);
    return name != nullptr ? name : "signal " + std::to_string(signal);
}

// Chooses the wording in hostEnded(): these signals read as "crashed with", others, such as
// SIGKILL or SIGXCPU, as "was killed by".
bool isFault(int signal) {
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE ||
           signal == SIGABRT || signal == SIGSYS || signal == SIGTRAP;
}

// How many commands a message names before it counts the rest.
constexpr size_t kMostNamed = 8;

// "ended with it: LINE" for each of `commands` from `first`, the first
// kMostNamed of them, then how many more there were.
void listSome(const char* lead, const std::vector<std::string>& commands, size_t first,
              std::vector<std::string>& lines) {
    for (size_t i = first; i < commands.size(); ++i) {
        // With 12 commands and `first` 1, those at 1 to 8 are listed; at 9 the difference reaches
        // 8, and "and 3 more" closes the list.
        if (i - first == kMostNamed) {
            lines.push_back(lead + std::string("and ") + std::to_string(commands.size() - i) +
                            " more");
            return;
        }
        lines.push_back(lead + commands[i]);
    }
}

// %g drops trailing zeros, so a limit of 60 reads "60" and one of 2.5 reads "2.5".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

// Never blocks: WNOHANG makes waitpid() return 0 while children remain but none has ended, and -1
// when there are none, and either stops the loop.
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

// Between calls `running_` is empty, so the blame falls on the part that ran last, and on the
// process as a whole if none has run yet.
std::string PluginProcess::runningName() const {
    const std::string& part = running_.empty() ? last_ : running_;
    return part.empty() ? "its process" : part;
}

// Leaves `left` empty when everything ended, otherwise a sentence for the message. The host is
// both the group signalled and the child watched, so its status lands in `hostStatus_` even when
// it is reaped in here.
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

// The first ending stands: a later call changes nothing, so a breach noticed while another is
// being handled cannot replace its reason.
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
    reportEnded(takeRunning(), Clock::now());
}

void PluginProcess::broke(const std::string& what) {
    endBy(brokenInterface(runningName(), what));
}

// Gives the moment the limit runs out, or false when there is no limit or nothing of the plug-in's
// is being timed. While a command runs, its start counts and not that of the stretch around it.
bool PluginProcess::deadline(Clock::time_point& when) const {
    if (settings_.timeoutSeconds <= 0) {
        return false;
    }
    // The clock counts in whole ticks, so a limit in fractional seconds has to be converted
    // explicitly.
    const auto limit = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.timeoutSeconds));
    // The first to start is the first to run out.
    if (!commands_.empty()) {
        when = commands_.begin()->second.start + limit;
        return true;
    }
    if (running_.empty()) {
        return false;
    }
    when = stretchStart_ + limit;
    return true;
}

// Does not go through endBy(), because the error text itself says whether the processes could be
// ended, and so can only be written after endEverything().
void PluginProcess::timeOut(Clock::time_point now) {
    const std::string limit = seconds(settings_.timeoutSeconds);
    const auto allowed = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.timeoutSeconds));
    std::vector<std::string> ranOut;
    std::vector<std::string> endedWith;
    std::vector<Running> stopped = takeRunning();
    for (Running& running : stopped) {
        // Uses the same sum as deadline(), so a command exactly at its limit counts as timed out.
        // With a limit of 10 s, at second 100 one started at 89 ran out, while one started at 95
        // was merely ended with it.
        running.record.timedOut = running.start + allowed <= now;
        (running.record.timedOut ? ranOut : endedWith).push_back(shortened(running.record.command));
    }
    std::string left;
    endEverything(left);
    const std::string tail = left.empty() ? " (its processes were ended)" : "; " + left;
    Outcome outcome{false, "", false, {}, true};
    if (ranOut.empty()) {
        // kLoadingName is worded with commas to stand before a verb in other messages and would
        // read badly here.
        const std::string part =
            running_ == kLoadingName ? "the plug-in's initialisers" : runningName();
        outcome.error = "timed out after " + limit + " s: " + part + " ran " + limit +
                        " s without running a command" + tail;
    } else {
        // The first command is named in the error itself, which is why the list of the others
        // starts at 1.
        outcome.error = "timed out after " + limit + " s waiting for: " + ranOut.front() + tail;
        // A few lines of each, not one for every command of a thread storm.
        listSome("timed out too: ", ranOut, 1, outcome.advice);
        listSome("ended with it: ", endedWith, 0, outcome.advice);
    }
    ending_ = outcome;
    ended_ = true;
    // `now` dates from before the processes were ended, so the grace period is not counted in the
    // commands' seconds.
    reportEnded(stopped, now);
}

// A command of 250 bytes shows its first 200, then "... (250 bytes)".
std::string shortened(const std::string& command) {
    constexpr size_t kShown = 200;
    return command.size() <= kShown
               ? command
               : command.substr(0, kShown) + "... (" + std::to_string(command.size()) + " bytes)";
}

// Works on copies, so a `timedOut` set by timeOut() is kept while the result becomes -1.
void PluginProcess::reportEnded(const std::vector<Running>& stopped, Clock::time_point now) {
    // What ended before them is told of first, in order.
    releaseRecords(wire::kNoCall - 1);
    for (const Running& running : stopped) {
        CommandRecord record = running.record;
        record.result = -1;
        record.ended = true;
        record.seconds = secondsBetween(running.start, now);
        tellFinished(std::move(record));
    }
}

void PluginProcess::garbled(const std::string& what) {
    broke("corrupted the channel between its process and the probe (" + what + ")");
}

// Needs the host's wait status in `hostStatus_` already. Returns false in every case, as the host
// can give no more answers.
bool PluginProcess::hostEnded() {
    // What the host sent before it ended still counts.
    while (readChannel()) {
    }
    wire::Frame frame;
    // Only the notice of an exit matters by now; it tells a call of exit() from other ways of
    // ending.
    while (frames_.next(frame) == wire::Splitter::Status::frame) {
        if (frame.kind == wire::kExiting) {
            exiting_ = true;
        }
    }
    readPrinted(true);
    std::string what;
    // Checked before `exiting_`, so a host that announced its exit and then died of a signal is
    // reported by that signal.
    if (WIFSIGNALED(hostStatus_)) {
        const int signal = WTERMSIG(hostStatus_);
        what = (isFault(signal) ? "crashed with " : "was killed by ") + describeSignal(signal);
    } else if (exiting_) {
        what = "called exit()";
    } else if (channelClosed_ && WIFEXITED(hostStatus_) && WEXITSTATUS(hostStatus_) == 0) {
        what = "closed the channel between its process and the probe";
    } else {
        // Reached without a signal or an announced exit, as after _exit(3), which reads "with the
        // status 3".
        what = "ended its process with the status " + std::to_string(WEXITSTATUS(hostStatus_));
    }
    broke(what);
    return false;
}

}  // namespace probe
