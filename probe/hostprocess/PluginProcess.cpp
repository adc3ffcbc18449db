// SPDX-License-Identifier: Apache-2.0
#include "PluginProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "HostStart.h"
#include "ProcessState.h"
#include "ProcessTree.h"

namespace probe {
namespace {

// How long a host that closed its channel gets to end of its own, and one
// told to quit to do so.
constexpr auto kClosedGrace = std::chrono::milliseconds(500);
constexpr auto kQuitGrace = std::chrono::seconds(5);
constexpr auto kProgressInterval = std::chrono::seconds(1);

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

}  // namespace

PluginProcess::PluginProcess(Settings settings) : settings_(std::move(settings)) {}

PluginProcess::~PluginProcess() {
    if (host_ > 0 && !reaped_ && !ended_) {
        // A host still waiting for requests ends when its channel does.
        shutdown(channel_.get(), SHUT_RDWR);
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
}

namespace {

// The host's channel, a socket pair, and the pipe of what it prints: the
// probe's ends in `probeChannel` and `probePrinted`, the host's in the
// others.
bool openChannels(common::UniqueFd& probeChannel, common::UniqueFd& hostChannel,
                  common::UniqueFd& probePrinted, common::UniqueFd& hostPrinted,
                  std::string& problem) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        problem =
            std::string("cannot start the plug-in's process: socketpair: ") + std::strerror(errno);
        return false;
    }
    probeChannel.reset(pair[0]);
    hostChannel.reset(pair[1]);
    int printed[2];
    if (pipe2(printed, O_CLOEXEC) != 0) {
        problem = std::string("cannot start the plug-in's process: pipe: ") + std::strerror(errno);
        return false;
    }
    probePrinted.reset(printed[0]);
    hostPrinted.reset(printed[1]);
    return true;
}

}  // namespace

bool PluginProcess::start(std::string& problem) {
    common::UniqueFd hostChannel;
    common::UniqueFd hostPrinted;
    if (!openChannels(channel_, hostChannel, printed_, hostPrinted, problem)) {
        return false;
    }
    // Orphans of the host's processes are reparented here, not to pid 1.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!watchChildren(problem)) {
        return false;
    }
    const pid_t pid =
        startHostProcess(settings_.program, hostChannel.get(), hostPrinted.get(), problem);
    if (pid < 0) {
        return false;
    }
    // Both sides set the group, so that it stands whichever runs first.
    setpgid(pid, pid);
    host_ = pid;
    noteHostGroup(pid);
    if (!sendSetup()) {
        // It went at once: what it did is told in the wait that follows.
        channelClosed_ = true;
    }
    fcntl(channel_.get(), F_SETFL, O_NONBLOCK);
    fcntl(printed_.get(), F_SETFL, O_NONBLOCK);
    return true;
}

bool PluginProcess::sendSetup() {
    const HostSettings& host = settings_.host;
    wire::HostSetup setup;
    setup.pluginFile = host.pluginFile;
    setup.shownPath = host.shownPath;
    setup.shipTexts = host.shipTexts;
    setup.timeoutMicroseconds = static_cast<uint64_t>(host.timeoutSeconds * 1e6);
    std::string capture;
    if (host.replay != nullptr) {
        setup.replayName = host.replayName;
        capture = common::writeCapture(*host.replay);
        setup.replayBytes = capture.size();
    }
    // Before the channel waits for nothing: the host reads its settings
    // before it does anything else.
    if (!wire::send(channel_.get(), wire::kSetup, wire::encode(setup))) {
        return false;
    }
    for (size_t at = 0; at < capture.size(); at += wire::kMaxPayload) {
        if (!wire::send(channel_.get(), wire::kReplayText, capture.substr(at, wire::kMaxPayload))) {
            return false;
        }
    }
    return true;
}

bool PluginProcess::readChannel() {
    // A few reads at a time: what arrives is taken apart before more is
    // read, so that a host that never stops sending holds no more of the
    // probe's memory than that.
    constexpr int kReads = 4;
    char bytes[65536];
    bool got = false;
    for (int reads = 0; reads < kReads && !channelClosed_;) {
        const ssize_t n = recv(channel_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0) {
            frames_.append(bytes, static_cast<size_t>(n));
            got = true;
            ++reads;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // The end of the stream, or an error other than an empty socket.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            channelClosed_ = true;
        }
        break;
    }
    if (got) {
        readAt_ = Clock::now();
    }
    return got;
}

void PluginProcess::readPrinted(bool all) {
    if (!printed_.valid()) {
        return;
    }
    char bytes[4096];
    for (;;) {
        const ssize_t n = read(printed_.get(), bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // The end of the pipe, or an error other than an empty pipe.
            if (n == 0 || errno != EAGAIN) {
                printed_.reset();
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
                     {channelClosed_ ? -1 : channel_.get(), POLLIN, 0},
                     {printed_.get(), POLLIN, 0}};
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
    // A child ended: the host, or a process left behind and reparented here.
    if (fds[0].revents != 0) {
        drain(childSignalReader);
        reapChildren();
    }
    return true;
}

bool PluginProcess::await(uint8_t kind, wire::Frame& frame) {
    // Set at the first wait: a frame that has come needs no clock.
    Clock::time_point nextProgress{};
    Clock::time_point closedAt{};
    Clock::time_point exitingAt{};
    bool readAfterEnd = false;
    for (;;) {
        const Taken taken = takeFrames(kind, frame);
        if (taken != Taken::none) {
            return taken == Taken::awaited;
        }
        if (reaped_) {
            // Its last frames may still wait in the channel.
            if (!readAfterEnd) {
                readAfterEnd = !readChannel();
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
        // exit() was called: a process that does not end soon after hangs in
        // what exit runs, which the probe does not wait for.
        if (exiting_ && exitingAt == Clock::time_point{}) {
            exitingAt = now;
        }
        if (exiting_ && now - exitingAt >= kClosedGrace) {
            broke("called exit()");
            return false;
        }
        if (nextProgress == Clock::time_point{}) {
            nextProgress = now + kProgressInterval;
        }
        Clock::time_point limit{};
        const bool limited = deadline(limit);
        if (limited && now >= limit) {
            timeOut(now);
            return false;
        }
        // What has arrived meanwhile is taken apart before any wait.
        if (!channelClosed_ && readChannel()) {
            continue;
        }
        Clock::time_point wake = limited ? std::min(nextProgress, limit) : nextProgress;
        if (channelClosed_) {
            wake = std::min(wake, closedAt + kClosedGrace);
        }
        if (exiting_) {
            wake = std::min(wake, exitingAt + kClosedGrace);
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
    requestStart_ = stretchStart_;
    std::string frame;
    if (!wire::appendFrame(frame, kind, payload)) {
        broke("was sent a request beyond the bound of a frame");
        return false;
    }
    // A host that has gone shows in the wait that follows.
    sendWhole(frame);
    return true;
}

bool PluginProcess::sendWhole(const std::string& frame) {
    // The channel never waits: a request longer than the socket holds goes
    // in pieces as the host takes them, what it sends meanwhile read.
    for (size_t at = 0; at < frame.size();) {
        const ssize_t n = ::send(channel_.get(), frame.data() + at, frame.size() - at,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || reaped_) {
            return false;
        }
        pollfd fds[2] = {{channel_.get(), POLLOUT | POLLIN, 0}, {childSignalReader, POLLIN, 0}};
        poll(fds, 2, 100);
        if ((fds[0].revents & POLLIN) != 0) {
            readChannel();
        }
        if (fds[1].revents != 0) {
            drain(childSignalReader);
            reapChildren();
        }
    }
    return true;
}

bool PluginProcess::load(wire::LoadReport& report) {
    wire::Frame frame;
    callsAsked_ = 0;
    if (!request(wire::kLoad, "", kLoadingName) || !await(wire::kLoaded, frame)) {
        return false;
    }
    if (!wire::decode(frame.payload, report)) {
        garbled("its load report does not decode");
        return false;
    }
    if (!report.thrownType.empty()) {
        broke("threw " + report.thrownType +
              (report.thrownWhat.empty() ? "" : ": " + report.thrownWhat));
        return false;
    }
    last_ = running_;
    running_.clear();
    return true;
}

bool PluginProcess::call(const wire::CallRequest& asked, Answer& answer) {
    callsAsked_ = asked.devices.size();
    askedEntry_ = asked.entry;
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
    const bool listing = isListing(asked.entry);
    if (!wire::decodeAnswer(frame.payload, answer) ||
        (listing && answer.end != Answer::End::noBuffers &&
         (answer.capacity > asked.capacity ||
          (asked.exact && answer.capacity != asked.capacity))) ||
        (!listing && answer.capacity != 0)) {
        garbled("its answer does not decode");
        return false;
    }
    const size_t expected = namesToRead(answer);
    answer.names.reserve(expected);
    while (answer.names.size() < expected) {
        if (!await(wire::kName, frame)) {
            return false;
        }
        if (!wire::decodeNames(frame.payload, expected - answer.names.size(), answer.names)) {
            garbled("names that do not decode, or more than its answer counts");
            return false;
        }
    }
    last_ = running_;
    // Between two calls of one request the host is still at work, from
    // when the answer's last frame came.
    stretchStart_ = heardAt();
    return true;
}

bool PluginProcess::experiment(const wire::ExperimentRequest& asked, wire::Facts& facts) {
    callsAsked_ = 0;
    experimenting_ = true;
    wire::Frame frame;
    const bool answered = request(wire::kExperiment, wire::encode(asked), "a conformance case") &&
                          await(wire::kFacts, frame);
    experimenting_ = false;
    if (!answered) {
        return false;
    }
    if (!wire::decode(frame.payload, facts)) {
        garbled("the facts of a conformance case do not decode");
        return false;
    }
    requestDone();
    return true;
}

bool PluginProcess::run(const std::string& command, wire::RunAnswer& answer) {
    return runEach({command}, 1,
                   [&](size_t, wire::RunAnswer& given) { answer = std::move(given); });
}

bool PluginProcess::awaitRunAnswer(wire::RunAnswer& answer) {
    wire::Frame frame;
    if (!await(wire::kRunAnswer, frame)) {
        return false;
    }
    if (!wire::decode(frame.payload, answer)) {
        garbled("the answer to the probe's own command does not decode");
        return false;
    }
    stretchStart_ = Clock::now();
    return true;
}

void PluginProcess::releaseRecords(uint32_t call) {
    toldCall_ = call;
    while (!ended_records_.empty() && ended_records_.begin()->first <= call) {
        std::map<int, CommandRecord> records = std::move(ended_records_.begin()->second);
        ended_records_.erase(ended_records_.begin());
        for (auto& entry : records) {
            tellFinished(std::move(entry.second));
        }
    }
}

void PluginProcess::tellFinished(CommandRecord record) {
    record.number = ++numbered_;
    if (settings_.observer != nullptr) {
        settings_.observer->finished(record);
    }
}

bool PluginProcess::finish() {
    if (ended_) {
        return false;
    }
    std::string quit;
    wire::appendFrame(quit, wire::kQuit, "");
    sendWhole(quit);
    const Clock::time_point giveUp = Clock::now() + kQuitGrace;
    while (!reaped_ && Clock::now() < giveUp) {
        pollfd fds[2] = {{childSignalReader, POLLIN, 0}, {printed_.get(), POLLIN, 0}};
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
    // Blamed on the part that left the first of them, where the host saw it.
    const std::string part = leftBy_.empty() ? runningName() : leftBy_;
    if (count < 0 && waitpid(-1, nullptr, WNOHANG) == 0) {
        endBy(brokenInterface(part,
                              "left processes running after its calls returned; the "
                              "probe ended what it could"));
        return false;
    }
    if (count > 0) {
        endBy(brokenInterface(part, "left " + std::to_string(count) +
                                        (count == 1 ? " process" : " processes") +
                                        " running after its calls returned; the probe ended " +
                                        (count == 1 ? "it" : "them")));
        return false;
    }
    noteHostGroup(0);
    return true;
}

}  // namespace probe
