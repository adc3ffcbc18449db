// SPDX-License-Identifier: Apache-2.0
// The stand-in runner under the conditions a large, long-running host
// creates: many commands, huge outputs, odd children, odd signal set-ups.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ProcessResources.h"
#include "ShellRun.h"

namespace {

TEST(RunnerRobustnessTest, TenThousandCommandsLeaveNoDescriptorAndNoChild) {
    const int before = openDescriptors();
    int failures = 0;
    for (int i = 0; i < 10000; ++i) {
        const ShellRun r = runShell(i % 2 == 0 ? "echo out; echo err >&2" : "exit 1");
        failures += (i % 2 == 0)
                        ? (r.result != 0 || r.output != "out\n" || r.errorOutput != "err\n")
                        : (r.result != 1);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(noChildLeft());
}

TEST(RunnerRobustnessTest, SixtyFourMebibytesOnEachStreamAtOnce) {
    constexpr size_t kSize = size_t{64} << 20;
    const ShellRun r = runShell(
        "head -c 67108864 /dev/zero | tr '\\0' e >&2 & "
        "head -c 67108864 /dev/zero | tr '\\0' o; wait");
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.output.size(), kSize);
    ASSERT_EQ(r.errorOutput.size(), kSize);
    EXPECT_EQ(r.output.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(r.errorOutput.find_first_not_of('e'), std::string::npos);
}

TEST(RunnerRobustnessTest, ChildrenThatEndOddlyAreReaped) {
    const struct {
        const char* name;
        const char* command;
        bool succeeds;
        std::string output;
        size_t errorLines;
    } cases[] = {
        {"killed by SIGKILL", "echo partial; kill -KILL $$", false, "partial\n", 0},
        {"killed while a background child holds the pipes", "sleep 0.2 & kill -KILL $$", false, "",
         0},
        {"closes stdout, goes on writing stderr",
         "exec 1>&-; i=0; while [ $i -lt 5000 ]; do echo line$i >&2; i=$((i+1)); done", true, "",
         5000},
        {"closes both streams and exits later", "exec 1>&- 2>&-; sleep 0.1; exit 4", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = runShell(c.command);
        EXPECT_EQ(r.result == 0, c.succeeds) << r.result;
        EXPECT_EQ(r.output, c.output);
        size_t lines = 0;
        for (const char ch : r.errorOutput) {
            lines += ch == '\n';
        }
        EXPECT_EQ(lines, c.errorLines);
        EXPECT_TRUE(noChildLeft());
    }
}

// The results a runner must give whatever the host did with SIGCHLD.
void expectFaithfulResults() {
    const ShellRun ok = runShell("echo hello; echo warn >&2");
    EXPECT_EQ(ok.result, 0);
    EXPECT_EQ(ok.output, "hello\n");
    EXPECT_EQ(ok.errorOutput, "warn\n");
    EXPECT_EQ(runShell("exit 3").result, 3);
    // A command killed by a signal: its status, and its own error text
    // only, nothing a shell around it says of its end.
    const ShellRun killed = runShell("echo before >&2; kill -KILL $$");
    EXPECT_EQ(killed.result, 137);
    EXPECT_EQ(killed.errorOutput, "before\n");
    // The shell's own pipelines still see their children's statuses.
    EXPECT_EQ(runShell("false | true; (exit 5); echo $?").output, "5\n");
}

TEST(RunnerRobustnessTest, CallerThatIgnoresSigchld) {
    struct sigaction saved {};
    for (const int flags : {0, SA_NOCLDWAIT}) {
        SCOPED_TRACE(flags == 0 ? "SIG_IGN" : "SA_NOCLDWAIT");
        struct sigaction discard {};
        discard.sa_handler = flags == 0 ? SIG_IGN : SIG_DFL;
        discard.sa_flags = flags;
        ASSERT_EQ(sigaction(SIGCHLD, &discard, &saved), 0);
        expectFaithfulResults();
        ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    }
}

TEST(RunnerRobustnessTest, AHostIgnoringSigchldLearnsWhenNoStatusCanBeHad) {
    // The kernel keeps no status for the host; the shell reports it on a
    // pipe of its own. A shell killed before it can report leaves nothing.
    struct sigaction discard {};
    discard.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGCHLD, &discard, &saved), 0);
    const ShellRun r = runShell("kill -KILL $PPID");
    ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.errorOutput,
              "PemraProcess: the exit status of /bin/sh is unavailable (the calling process "
              "discards its children's exit statuses)");
}

// The sanitizers cannot run in a capped address space.
#ifndef VXDMP_SANITIZED_BUILD
TEST(RunnerRobustnessTest, MemoryRunningOutWhileACommandFloodsLeavesNoChild) {
    // In a child of the test, whose address space is then capped: the
    // growing output throws std::bad_alloc out of the runner, which must
    // still close its pipes and reap the command. A hang ends by alarm.
    const int status = waitStatusOfChild(30, [] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t{256} << 20;
        setrlimit(RLIMIT_AS, &limit);
        int outcome = 3;
        try {
            runShell("yes");
            outcome = 2;  // the output never ran out of memory
        } catch (const std::bad_alloc&) {
            outcome = noChildLeft() ? 0 : 1;
        }
        return outcome;
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a child was left; 2: no exhaustion; 3: other";
}
#endif

std::atomic<int> sigchldCount{0};
void countSigchld(int) {
    ++sigchldCount;
}

TEST(RunnerRobustnessTest, CallerThatHandlesSigchldWithoutRestart) {
    struct sigaction handler {};
    handler.sa_handler = countSigchld;
    handler.sa_flags = 0;  // interrupted system calls fail with EINTR
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGCHLD, &handler, &saved), 0);
    expectFaithfulResults();
    // Output that arrives after the first child already ended.
    const ShellRun r = runShell("true & wait; sleep 0.05; echo late");
    EXPECT_EQ(r.output, "late\n");
    ASSERT_EQ(sigaction(SIGCHLD, &saved, nullptr), 0);
    EXPECT_GT(sigchldCount.load(), 0);
}

}  // namespace

namespace {

// A host that collects every ended child it can, as a server that starts
// programs of its own does: any child's status is its.
void reapEveryChild(int) {
    const int saved = errno;
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    errno = saved;
}

class ReapingHost {
  public:
    ReapingHost() {
        struct sigaction handler {};
        handler.sa_handler = reapEveryChild;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        installed_ = sigaction(SIGCHLD, &handler, &saved_) == 0;
    }
    ReapingHost(const ReapingHost&) = delete;
    ReapingHost& operator=(const ReapingHost&) = delete;
    ~ReapingHost() { sigaction(SIGCHLD, &saved_, nullptr); }
    bool installed() const { return installed_; }

  private:
    struct sigaction saved_ {};
    bool installed_ = false;
};

// Commands with the results 0 to 4, in turn; how many came back wrong.
int wrongResults(int commands) {
    int wrong = 0;
    for (int i = 0; i < commands; ++i) {
        const int expected = i % 5;
        const ShellRun r = runShell("echo out; exit " + std::to_string(expected));
        wrong += r.result != expected || r.output != "out\n" || !r.errorOutput.empty();
    }
    return wrong;
}

TEST(RunnerRobustnessTest, AHostThatReapsEveryChildStillGetsEachCommandsResult) {
    const ReapingHost host;
    ASSERT_TRUE(host.installed());
    expectFaithfulResults();
    EXPECT_EQ(wrongResults(300), 0);
}

TEST(RunnerRobustnessTest, AHostThatReapsEveryChildGetsEachResultOnEveryThread) {
    const ReapingHost host;
    ASSERT_TRUE(host.installed());
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, t] { wrong[t] = wrongResults(75); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
