// SPDX-License-Identifier: Apache-2.0
#include "PluginProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ProcessState.h"
#include "ProcessTree.h"

namespace probe {
namespace {

using Clock = std::chrono::steady_clock;

// After a time-out: how long processes get between SIGTERM and SIGKILL, and
// how long they may take to go after that.
constexpr double kGraceSeconds = 1;
constexpr double kLingerSeconds = 5;
// How long a host that closed its channel gets to end of its own, and one
// told to quit to do so.
constexpr auto kClosedGrace = std::chrono::milliseconds(500);
constexpr auto kQuitGrace = std::chrono::seconds(5);
constexpr auto kProgressInterval = std::chrono::seconds(1);
// The most of one command's output or error text the probe keeps.
constexpr size_t kMaxText = size_t{256} * 1024 * 1024;

// SIGCHLD, turned into a byte on a pipe the probe polls: a host that dies
// may leave its channel open in a process it forked.
int childSignalReader = -1;
int childSignalWriter = -1;

void onChild(int) {
    const int saved = errno;
    const char byte = 0;
    (void)!write(childSignalWriter, &byte, 1);
    errno = saved;
}

bool watchChildren(std::string& problem) {
    if (!childSignals(childSignalReader, childSignalWriter)) {
        problem = std::string("cannot watch the plug-in's process: pipe: ") + std::strerror(errno);
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onChild;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    return true;
}

void drain(int fd) {
    char bytes[256];
    while (read(fd, bytes, sizeof bytes) > 0) {
    }
}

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

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

PluginProcess::PluginProcess(Settings settings) : settings_(std::move(settings)) {}

PluginProcess::~PluginProcess() {
    if (host_ > 0 && !reaped_ && !ended_) {
        // A host still waiting for requests ends when its channel does.
        shutdown(channel_, SHUT_RDWR);
        const Clock::time_point giveUp = Clock::now() + kClosedGrace;
        while (!reaped_ && Clock::now() < giveUp) {
            pollfd fds[1] = {{childSignalReader, POLLIN, 0}};
            poll(fds, 1, 10);
            drain(childSignalReader);
            reapChildren();
        }
    }
    if (host_ > 0 && !reaped_) {
        endProcessTree(host_, kGraceSeconds, kLingerSeconds, host_, &hostStatus_, &reaped_);
    }
    noteHostGroup(0);
    for (const int fd : {channel_, printed_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool PluginProcess::start(std::string& problem) {
    int pair[2];
    int printed[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        problem =
            std::string("cannot start the plug-in's process: socketpair: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(printed, O_CLOEXEC) != 0) {
        problem = std::string("cannot start the plug-in's process: pipe: ") + std::strerror(errno);
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (!watchChildren(problem)) {
        return false;
    }
    // Orphans of the host's processes are reparented here, not to pid 1.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // What the probe has buffered must not be written twice, once by the
    // host as it exits.
    std::fflush(nullptr);
    // No handler of the probe's may run in the host before it has set its
    // own: signals wait until then.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    const pid_t pid = fork();
    if (pid != 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (pid < 0) {
        problem = std::string("cannot start the plug-in's process: fork: ") + std::strerror(errno);
        for (const int fd : {pair[0], pair[1], printed[0], printed[1]}) {
            close(fd);
        }
        return false;
    }
    if (pid == 0) {
        __fpurge(stdout);
        __fpurge(stderr);
        close(pair[0]);
        close(printed[0]);
        serveAsHost(pair[1], printed[1], settings_.host);
    }
    close(pair[1]);
    close(printed[1]);
    // Both sides set the group, so that it stands whichever runs first.
    setpgid(pid, pid);
    host_ = pid;
    noteHostGroup(pid);
    channel_ = pair[0];
    printed_ = printed[0];
    fcntl(channel_, F_SETFL, O_NONBLOCK);
    fcntl(printed_, F_SETFL, O_NONBLOCK);
    return true;
}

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
    const Clock::time_point now = Clock::now();
    for (Running& running : commands_) {
        running.record.result = -1;
        running.record.ended = true;
        running.record.seconds = secondsBetween(running.start, now);
        if (settings_.observer != nullptr) {
            settings_.observer->finished(running.record);
        }
    }
    commands_.clear();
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
    std::vector<Running> stopped = commands_;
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
    for (Running& running : stopped) {
        running.record.result = -1;
        running.record.ended = true;
        running.record.seconds = secondsBetween(running.start, now);
        if (settings_.observer != nullptr) {
            settings_.observer->finished(running.record);
        }
    }
}

void PluginProcess::garbled(const std::string& what) {
    broke("corrupted the channel between its process and the probe (" + what + ")");
}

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

bool PluginProcess::readChannel() {
    char bytes[65536];
    for (;;) {
        const ssize_t n = recv(channel_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            frames_.append(bytes, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The end of the stream, or an error other than an empty socket.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            channelClosed_ = true;
        }
        return true;
    }
}

void PluginProcess::readPrinted(bool all) {
    if (printed_ < 0) {
        return;
    }
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(printed_, bytes, sizeof bytes);
        if (n <= 0) {
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(printed_);
                printed_ = -1;
                all = true;
            }
            break;
        }
        printedLine_.append(bytes, static_cast<size_t>(n));
        for (size_t end = printedLine_.find('\n'); end != std::string::npos;
             end = printedLine_.find('\n')) {
            if (settings_.observer != nullptr) {
                settings_.observer->printed(printedLine_.substr(0, end));
            }
            printedLine_.erase(0, end + 1);
        }
        // A line without end is shown in pieces rather than kept whole.
        if (printedLine_.size() > 4096 && settings_.observer != nullptr) {
            settings_.observer->printed(printedLine_);
            printedLine_.clear();
        }
    }
    if (all && !printedLine_.empty() && settings_.observer != nullptr) {
        settings_.observer->printed(printedLine_);
        printedLine_.clear();
    }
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

PluginProcess::Taken PluginProcess::takeFrames(uint8_t kind, wire::Frame& frame) {
    for (;;) {
        const wire::Splitter::Status status = frames_.next(frame);
        if (status == wire::Splitter::Status::tooLong) {
            garbled("a frame of " + std::to_string(frames_.refusedLength()) +
                    " bytes, beyond the " + std::to_string(wire::kMaxPayload) + " allowed");
            return Taken::ended;
        }
        if (status == wire::Splitter::Status::needMore) {
            return Taken::none;
        }
        if (frame.kind == kind) {
            return Taken::awaited;
        }
        if (!handleReport(frame)) {
            return Taken::ended;
        }
    }
}

bool PluginProcess::waitForEvents(Clock::time_point wake) {
    const int wait = static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count() + 1));
    pollfd fds[3] = {{childSignalReader, POLLIN, 0},
                     {channelClosed_ ? -1 : channel_, POLLIN, 0},
                     {printed_, POLLIN, 0}};
    if (poll(fds, 3, wait) < 0 && errno != EINTR) {
        broke(std::string("could not be watched: poll: ") + std::strerror(errno));
        return false;
    }
    if (fds[1].revents != 0) {
        readChannel();
    }
    if (fds[2].revents != 0) {
        readPrinted(false);
    }
    if (fds[0].revents != 0) {
        drain(childSignalReader);
    }
    reapChildren();
    return true;
}

bool PluginProcess::await(uint8_t kind, wire::Frame& frame) {
    Clock::time_point nextProgress = Clock::now() + kProgressInterval;
    Clock::time_point closedAt{};
    bool readAfterEnd = false;
    for (;;) {
        const Taken taken = takeFrames(kind, frame);
        if (taken != Taken::none) {
            return taken == Taken::awaited;
        }
        if (reaped_) {
            // Its last frames may still wait in the channel.
            if (!readAfterEnd) {
                readAfterEnd = true;
                readChannel();
                continue;
            }
            return hostEnded();
        }
        const Clock::time_point now = Clock::now();
        if (channelClosed_ && closedAt == Clock::time_point{}) {
            closedAt = now;
        }
        if (channelClosed_ && now - closedAt >= kClosedGrace) {
            broke("closed the channel between its process and the probe");
            return false;
        }
        Clock::time_point limit{};
        const bool limited = deadline(limit);
        if (limited && now >= limit) {
            timeOut(now);
            return false;
        }
        Clock::time_point wake = limited ? std::min(nextProgress, limit) : nextProgress;
        if (channelClosed_) {
            wake = std::min(wake, closedAt + kClosedGrace);
        }
        if (!waitForEvents(wake)) {
            return false;
        }
        if (Clock::now() >= nextProgress && settings_.observer != nullptr) {
            nextProgress = Clock::now() + kProgressInterval;
            settings_.observer->waiting();
        }
    }
}

bool PluginProcess::request(uint8_t kind, const std::string& payload, const char* running) {
    if (ended_) {
        return false;
    }
    running_ = running;
    stretchStart_ = Clock::now();
    // A host that has gone shows in the wait that follows.
    wire::send(channel_, kind, payload);
    return true;
}

bool PluginProcess::load(wire::LoadReport& report) {
    wire::Frame frame;
    if (!request(wire::kLoad, "", kLoadingName) || !await(wire::kLoaded, frame)) {
        return false;
    }
    if (!wire::decode(frame.payload, report)) {
        garbled("its load report does not decode");
        return false;
    }
    last_ = running_;
    running_.clear();
    return true;
}

bool PluginProcess::call(const wire::CallRequest& asked, Answer& answer) {
    if (!request(wire::kCall, wire::encode(asked), entryPointName(asked.entry)) ||
        !awaitAnswer(asked, answer)) {
        return false;
    }
    requestDone();
    return true;
}

bool PluginProcess::awaitAnswer(const wire::CallRequest& asked, Answer& answer) {
    wire::Frame frame;
    if (!await(wire::kAnswer, frame)) {
        return false;
    }
    const bool listing = asked.entry == EntryPoint::getMPIODevices ||
                         asked.entry == EntryPoint::getUnderlyingDevices;
    if (!wire::decodeAnswer(frame.payload, answer) ||
        (listing && answer.end != Answer::End::noBuffers &&
         (answer.capacity > asked.capacity ||
          (asked.exact && answer.capacity != asked.capacity))) ||
        (!listing && answer.capacity != 0)) {
        garbled("its answer does not decode");
        return false;
    }
    for (size_t i = namesToRead(answer); i > 0; --i) {
        BoundedText name;
        if (!await(wire::kName, frame)) {
            return false;
        }
        if (!wire::decodeName(frame.payload, name)) {
            garbled("a name does not decode");
            return false;
        }
        answer.names.push_back(name);
    }
    last_ = running_;
    // Between two calls of one request the host is still at work.
    stretchStart_ = Clock::now();
    return true;
}

bool PluginProcess::run(const std::string& command, wire::RunAnswer& answer) {
    wire::Frame frame;
    if (!request(wire::kRun, wire::encode(wire::RunRequest{command}),
                 "its process, for the probe,") ||
        !await(wire::kRunAnswer, frame)) {
        return false;
    }
    if (!wire::decode(frame.payload, answer)) {
        garbled("the answer to the probe's own command does not decode");
        return false;
    }
    requestDone();
    return true;
}

bool PluginProcess::finish() {
    if (ended_) {
        return false;
    }
    wire::send(channel_, wire::kQuit, "");
    const Clock::time_point giveUp = Clock::now() + kQuitGrace;
    while (!reaped_ && Clock::now() < giveUp) {
        pollfd fds[2] = {{childSignalReader, POLLIN, 0}, {printed_, POLLIN, 0}};
        poll(fds, 2, 100);
        drain(childSignalReader);
        readPrinted(false);
        reapChildren();
    }
    readPrinted(true);
    if (!reaped_) {
        broke("did not let its process end when the probe was done with it");
        return false;
    }
    if (!WIFEXITED(hostStatus_) || WEXITSTATUS(hostStatus_) != 0) {
        return hostEnded();
    }
    // Whatever the plug-in started and left is below the probe still, as a
    // child of its own once the host is gone: without children, nothing is
    // left, and /proc need not be read.
    if (waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD) {
        noteHostGroup(0);
        return true;
    }
    static pid_t left[kMaxDescendants];
    const long count = liveDescendants(left, kMaxDescendants);
    if (count < 0 && waitpid(-1, nullptr, WNOHANG) == 0) {
        broke("left processes running after its calls returned; the probe ended what it could");
        return false;
    }
    if (count > 0) {
        broke("left " + std::to_string(count) + (count == 1 ? " process" : " processes") +
              " running after its calls returned; the probe ended " + (count == 1 ? "it" : "them"));
        return false;
    }
    noteHostGroup(0);
    return true;
}

}  // namespace probe
