// SPDX-License-Identifier: Apache-2.0
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PemraException.h"
#include "PemraProcess.h"
#include "ProcessResources.h"
#include "ShellRun.h"
#include "ShellWord.h"
#include "TemporaryFolder.h"

using namespace std::string_literals;

namespace {

ShellRun run(const std::string& command) {
    return runShell(command);
}

TEST(StandInRunnerTest, CapturesBothStreamsVerbatim) {
    const ShellRun r = run("printf 'a\\0b\\r\\n'; printf 'warn\\n\\n' >&2");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, "a\0b\r\n"s);
    EXPECT_EQ(r.errorOutput, "warn\n\n");
}

TEST(StandInRunnerTest, TheStreamsAreAppendedToWhatTheCallerHolds) {
    std::string output = "held\n";
    std::string errorOutput = "held\n";
    EXPECT_EQ(PemraProcess::system("echo out; echo err >&2", &output, &errorOutput, 0, false), 0);
    EXPECT_EQ(output, "held\nout\n");
    EXPECT_EQ(errorOutput, "held\nerr\n");
}

TEST(StandInRunnerTest, TheResultIsTheExitStatusOr128PlusTheSignal) {
    const struct {
        const char* command;
        int32_t result;
    } cases[] = {
        {"true", 0},
        {"exit 1", 1},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -KILL $$", 128 + SIGKILL},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -SEGV $$", 128 + SIGSEGV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(run(c.command).result, c.result);
    }
    const ShellRun r = run("echo before; kill -KILL $$; echo after");
    EXPECT_EQ(r.output, "before\n");
}

// Standard input replaced, for the object's life, by a pipe that holds
// `text`: a host whose own standard input has something to read.
class StandardInputHolding {
  public:
    explicit StandardInputHolding(const std::string& text) : saved_(dup(STDIN_FILENO)) {
        int ends[2];
        if (pipe(ends) == 0) {
            EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(ends[1]);
            dup2(ends[0], STDIN_FILENO);
            close(ends[0]);
        }
    }
    StandardInputHolding(const StandardInputHolding&) = delete;
    StandardInputHolding& operator=(const StandardInputHolding&) = delete;
    ~StandardInputHolding() {
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

  private:
    int saved_;
};

TEST(StandInRunnerTest, StandardInputIsEmptyWhateverTheHostsHolds) {
    const StandardInputHolding input("the host's own input\n");
    const ShellRun r = run("cat; echo done");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, "done\n");
}

// The calling thread's signal set-up, changed for the object's life.
class SignalSetup {
  public:
    SignalSetup(int signal, bool block, bool ignore) : signal_(signal) {
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(block ? SIG_BLOCK : SIG_SETMASK, block ? &only : nullptr, &savedMask_);
        struct sigaction action {};
        action.sa_handler = ignore ? SIG_IGN : SIG_DFL;
        sigaction(signal, &action, &savedAction_);
    }
    SignalSetup(const SignalSetup&) = delete;
    SignalSetup& operator=(const SignalSetup&) = delete;
    ~SignalSetup() {
        sigaction(signal_, &savedAction_, nullptr);
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }

  private:
    int signal_;
    sigset_t savedMask_{};
    struct sigaction savedAction_ {};
};

TEST(StandInRunnerTest, CommandsHaveDefaultSignalsWhateverTheHostBlocksOrIgnores) {
    const struct {
        const char* name;
        int signal;
        bool block;
        bool ignore;
        const char* command;
        int32_t result;
        std::string output;
    } cases[] = {
        // A command must stay stoppable.
        {"SIGTERM blocked", SIGTERM, true, false, "kill -TERM $$; echo survived", 128 + SIGTERM,
         ""},
        {"SIGTERM ignored", SIGTERM, false, true, "kill -TERM $$; echo survived", 128 + SIGTERM,
         ""},
        {"SIGINT ignored", SIGINT, false, true, "kill -INT $$; echo survived", 128 + SIGINT, ""},
        // A pipeline's early reader ends its writer quietly: with SIGPIPE
        // ignored, yes would complain of a broken pipe on standard error,
        // which the plug-in reads as a failure.
        {"SIGPIPE ignored", SIGPIPE, false, true, "yes | head -n 1", 0, "y\n"},
        {"SIGPIPE blocked", SIGPIPE, true, false, "yes | head -n 1", 0, "y\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRun r;
        {
            const SignalSetup setup(c.signal, c.block, c.ignore);
            r = run(c.command);
        }
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.errorOutput, "");
    }
}

// Every signal blocked in the calling thread, and every one that may be
// ignored set so, for the object's life. SIGCHLD is left alone: a host
// that ignores it changes how the runner learns exit statuses, which has
// tests of its own.
class EverySignalBlockedAndIgnored {
  public:
    EverySignalBlockedAndIgnored() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &savedMask_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction saved {};
            if (sig != SIGCHLD && sigaction(sig, &ignore, &saved) == 0) {
                saved_.push_back({sig, saved});
                ignored_ |= uint64_t{1} << (sig - 1);
            }
        }
    }
    EverySignalBlockedAndIgnored(const EverySignalBlockedAndIgnored&) = delete;
    EverySignalBlockedAndIgnored& operator=(const EverySignalBlockedAndIgnored&) = delete;
    ~EverySignalBlockedAndIgnored() {
        for (const Saved& s : saved_) {
            sigaction(s.signal, &s.action, nullptr);
        }
        pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    }

    // The signals set to be ignored, as the bits of /proc's masks.
    uint64_t ignored() const { return ignored_; }

  private:
    struct Saved {
        int signal;
        struct sigaction action;
    };
    sigset_t savedMask_{};
    std::vector<Saved> saved_;
    uint64_t ignored_ = 0;
};

// The hexadecimal mask after `field` ("SigIgn:" and the like) in the text of
// a /proc status file; all bits set when the field is missing.
uint64_t maskIn(const std::string& status, const std::string& field) {
    const size_t at = status.find(field + "\t");
    return at == std::string::npos
               ? ~uint64_t{0}
               : std::strtoull(status.c_str() + at + field.size() + 1, nullptr, 16);
}

TEST(StandInRunnerTest, ACommandStartsWithNoSignalBlockedOrIgnored) {
    std::string host;
    ShellRun command;
    uint64_t ignoredByHost = 0;
    {
        const EverySignalBlockedAndIgnored setup;
        ignoredByHost = setup.ignored();
        host = run("cat /proc/" + std::to_string(getpid()) + "/task/" + std::to_string(gettid()) +
                   "/status")
                   .output;
        command = run("grep -E '^Sig(Blk|Ign):' /proc/self/status");
    }
    // The set-up took: the calling thread blocks and ignores them.
    EXPECT_NE(maskIn(host, "SigBlk:"), 0u);
    EXPECT_EQ(maskIn(host, "SigIgn:") & ignoredByHost, ignoredByHost);
    EXPECT_EQ(command.result, 0);
    EXPECT_EQ(command.errorOutput, "");
    EXPECT_EQ(maskIn(command.output, "SigBlk:"), 0u) << command.output;
    // The C library keeps its own signals, which no host may set, ignored
    // in what it starts; none of the host's is.
    EXPECT_EQ(maskIn(command.output, "SigIgn:") & ignoredByHost, 0u) << command.output;
}

// Descriptors 0, 1 and 2 closed for the object's life, as in a daemon that
// closed its standard streams.
class StandardStreamsClosed {
  public:
    StandardStreamsClosed() {
        for (int fd = 0; fd < 3; ++fd) {
            saved_[fd] = fcntl(fd, F_DUPFD_CLOEXEC, 10);
            close(fd);
        }
    }
    StandardStreamsClosed(const StandardStreamsClosed&) = delete;
    StandardStreamsClosed& operator=(const StandardStreamsClosed&) = delete;
    ~StandardStreamsClosed() {
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved_[fd], fd);
            close(saved_[fd]);
        }
    }

  private:
    int saved_[3];
};

TEST(StandInRunnerTest, AHostWithoutStandardStreamsRunsCommands) {
    const int before = openDescriptors();
    ShellRun r;
    bool standardStreamsStayedFree = false;
    {
        const StandardStreamsClosed closed;
        r = run("echo out; echo err >&2; ls /proc/self/fd");
        // The runner's pipes, moved above 2, are all gone again.
        standardStreamsStayedFree =
            fcntl(0, F_GETFD) < 0 && fcntl(1, F_GETFD) < 0 && fcntl(2, F_GETFD) < 0;
    }
    EXPECT_EQ(r.result, 0);
    // ls sees its standard streams and the folder it lists, nothing else.
    EXPECT_EQ(r.output, "out\n0\n1\n2\n3\n");
    EXPECT_EQ(r.errorOutput, "err\n");
    EXPECT_TRUE(standardStreamsStayedFree);
    EXPECT_EQ(openDescriptors(), before);
}

// The descriptors of the calling process that a program it starts would
// inherit.
std::vector<int> inheritableDescriptors() {
    std::vector<int> found;
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
            found.push_back(fd);
        }
    }
    return found;
}

TEST(StandInRunnerTest, AProgramTheHostStartsMeanwhileInheritsNoneOfTheRunnersDescriptors) {
    // While a command runs on one thread, the host may start programs on
    // another: every descriptor the runner holds must be close-on-exec,
    // those it moved above closed standard streams too.
    const TemporaryFolder folder;
    const std::string started = folder.file("started");
    const std::string release = folder.file("release");
    const std::string command = ": >" + quoteShellWord(started) + "; while [ ! -e " +
                                quoteShellWord(release) + " ]; do sleep 0.01; done";
    for (const bool streamsClosed : {false, true}) {
        SCOPED_TRACE(streamsClosed ? "standard streams closed" : "standard streams open");
        std::vector<int> before;
        std::vector<int> during;
        int32_t result = -1;
        {
            std::unique_ptr<StandardStreamsClosed> closed;
            if (streamsClosed) {
                closed = std::make_unique<StandardStreamsClosed>();
            }
            before = inheritableDescriptors();
            std::string output;
            std::string errorOutput;
            std::thread caller([&] {
                result = PemraProcess::system(command.c_str(), &output, &errorOutput, 0, false);
            });
            for (int i = 0; i < 1000 && access(started.c_str(), F_OK) != 0; ++i) {
                usleep(10 * 1000);
            }
            during = inheritableDescriptors();
            close(open(release.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            caller.join();
            unlink(started.c_str());
            unlink(release.c_str());
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(during, before);
    }
}

TEST(StandInRunnerTest, OneMebibyteOnEachStreamAtOnceCompletes) {
    // Standard error is written first: a runner that read standard output to
    // its end before the other stream would never return.
    constexpr size_t kSize = 1 << 20;
    const ShellRun r =
        run("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, std::string(kSize, 'o'));
    EXPECT_EQ(r.errorOutput, std::string(kSize, 'e'));
}

TEST(StandInRunnerTest, AQuotedWordArrivesAsOneUnchangedArgument) {
    const std::string names[] = {
        "plain", "it's",      "a;b",          "a|b", "$HOME", "`id`", "$(id)", "two  words",
        " lead", "new\nline", "back\\slash",  "*",   "-n",    "%s%d", "'",     "''",
        "",      "tab\there", "\x01\x7f\xff",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE("[" + name + "]");
        // $# counts the words the shell made of the quoted text.
        const ShellRun r = run("set -- " + quoteShellWord(name) + "; printf '%s|%s' \"$#\" \"$1\"");
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.output, "1|" + name);
        EXPECT_EQ(r.errorOutput, "");
    }
}

TEST(StandInRunnerTest, ARunnerThatCannotStartSaysWhy) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // With no descriptor left, not even the pipes can be made.
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::string output = "held\n";
    std::string errorOutput = "held\n";
    const int32_t result = PemraProcess::system("echo hi", &output, &errorOutput, 0, false);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_NE(result, 0);
    EXPECT_EQ(output, "held\n");
    // Appended to, as a command's own error text would be.
    EXPECT_EQ(errorOutput.rfind("held\nPemraProcess: cannot create a pipe", 0), 0u) << errorOutput;
}

}  // namespace

namespace {

TEST(PemraExceptionTest, NullTextsReadAsEmptyAndTheRestIsKept) {
    const PemraException made(nullptr, nullptr, nullptr, 12, -3);
    const PemraException copy = made;
    for (const PemraException* e : {&made, &copy}) {
        EXPECT_STREQ(e->getWhere(), "");
        EXPECT_STREQ(e->getMessage(), "");
        EXPECT_STREQ(e->getFile(), "");
        EXPECT_EQ(e->getLine(), 12);
        EXPECT_EQ(e->getCode(), -3);
    }
    const PemraException given("where", "what", "file.cpp", 1, 2);
    EXPECT_STREQ(given.getWhere(), "where");
    EXPECT_STREQ(given.getMessage(), "what");
    EXPECT_STREQ(given.getFile(), "file.cpp");
}

}  // namespace
