// SPDX-License-Identifier: Apache-2.0
// A command inherits only its standard streams from the host, whichever way
// the runner closes the rest. Drives the runner's pieces directly, so that
// the fallback for C libraries without a close-from action is exercised on
// this one too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ChildProcess.h"
#include "InheritedDescriptors.h"
#ifdef VXDMP_WITH_LIBC_FAULTS
#include "LibcFaults.h"
#endif
#include "MountNamespace.h"
#include "PemraProcess.h"
#include "ShellChild.h"
#include "StreamDrain.h"
#include "WithoutProc.h"

namespace {

// `ls` opens the folder it lists on the lowest free descriptor: with nothing
// inherited that is 3, and it lists exactly its own four.
const char kListOwnDescriptors[] = "ls /proc/self/fd";
const std::string kNothingInherited = "0\n1\n2\n3\n";

// Host descriptors opened without O_CLOEXEC, one low and one high.
class LeakyHostDescriptors {
  public:
    LeakyHostDescriptors() {
        low_ = ::open("/dev/null", O_RDWR);
        high_ = ::dup2(low_, 200);
    }
    ~LeakyHostDescriptors() {
        ::close(low_);
        ::close(high_);
    }
    bool ok() const { return low_ >= 0 && high_ == 200; }

  private:
    int low_ = -1;
    int high_ = -1;
};

// What `command` printed, run through the runner's own pieces; or why it
// could not run.
std::string runThroughShellChild(bool statusThroughPipe, pemra::CloseFromAction closeFrom,
                                 const char* command = kListOwnDescriptors) {
    pemra::ShellChild child;
    std::string problem;
    if (!child.start(command, statusThroughPipe, problem, closeFrom)) {
        return "start failed: " + problem;
    }
    std::string output;
    std::string errors;
    std::string status;
    pemra::DrainedStream streams[] = {{child.stdoutPipe().get(), &output},
                                      {child.stderrPipe().get(), &errors},
                                      {child.statusPipe().get(), &status}};
    if (!pemra::drainStreams(streams, 3, problem)) {
        return "drain failed: " + problem;
    }
    const int result = child.finish(status, problem);
    return result == 0 ? output + errors : "result " + std::to_string(result) + ": " + problem;
}

TEST(InheritedDescriptorsTest, CommandsSeeOnlyTheirStandardStreams) {
    LeakyHostDescriptors leaky;
    ASSERT_TRUE(leaky.ok());
    const struct {
        const char* name;
        bool statusThroughPipe;
        pemra::CloseFromAction closeFrom;
    } cases[] = {
        {"close-from action", false, pemra::closeFromAction()},
        {"one close per open descriptor", false, nullptr},
        {"close-from action, status on descriptor 3", true, pemra::closeFromAction()},
        {"one close per open descriptor, status on descriptor 3", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runThroughShellChild(c.statusThroughPipe, c.closeFrom), kNothingInherited);
    }
}

TEST(InheritedDescriptorsTest, WithNothingToCloseTheFallbackStillRuns) {
    // Every descriptor of the host close-on-exec, made so in a child of
    // the test whatever the test's runner left open: the one-by-one
    // closing has nothing to do, and must not fail for it.
    const int status = waitStatusOfChild(30, [] {
        for (int fd = 3; fd < 1024; ++fd) {
            const int flags = fcntl(fd, F_GETFD);
            if (flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
                return 2;
            }
        }
        const bool quiet = runThroughShellChild(false, nullptr) == kNothingInherited &&
                           runThroughShellChild(true, nullptr) == kNothingInherited;
        return quiet ? 0 : 1;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(InheritedDescriptorsTest, WithoutProcEveryDescriptorUpToTheLimitIsProbed) {
    // In a child of the test with a mount namespace of its own and no
    // /proc: open, inheritable descriptors at 3 (the lowest the runner
    // closes), at 5 and at 9 (the last below a limit of 10). The shell's
    // redirections check which it received, once it has raised the limit
    // again for descriptors of its own.
    const int status = waitStatusOfChild(30, [] {
        if (!leaveProcBehind()) {
            return 77;
        }
        for (int fd = 3; fd < 1024; ++fd) {
            close(fd);
        }
        const int low = open("/dev/null", O_RDWR);
        const bool placed = low == 3 && dup2(low, 5) == 5 && dup2(low, 9) == 9;
        rlimit limit{10, 64};
        if (!placed || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 3;
        }
        const std::string seen = runThroughShellChild(
            false, nullptr,
            "ulimit -n 64; for fd in 3 4 5 6 7 8 9; do if (: >&$fd) 2>/dev/null; then echo $fd; "
            "fi; done; echo end");
        if (seen != "end\n") {
            const std::string report = "received: " + seen + "\n";
            (void)!write(STDERR_FILENO, report.data(), report.size());
            return 1;
        }
        return 0;
    });
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        const std::string noNamespace = whyNoMountNamespace();
        GTEST_SKIP() << (noNamespace.empty()
                             ? "a /proc stays mounted in a namespace of the test's own"
                             : noNamespace);
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a descriptor was inherited; 3: the set-up failed";
}

// Runs `body` in a child of its own, so that the limits and descriptors it
// changes end with it; the child's exit status says what it saw, 77 that
// it could not set up.
template <typename Body>
void expectInChild(const Body& body, const char* what) {
    const int status = waitStatusOfChild(60, body);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "the set-up needs a mount namespace or a higher limit of descriptors than "
                        "this process may have; it would check: "
                     << what;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << what;
}

TEST(InheritedDescriptorsTest, TheFallbackClosesDescriptorsFarAboveTheRest) {
    // Inheritable descriptors at 3000 and at 70000, above the usual limit,
    // which is raised for them; where the hard limit is lower and cannot
    // be raised, the far one stands just below it.
    expectInChild(
        [] {
            rlimit limit{70001, 70001};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0 &&
                (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max <= 3001 ||
                 (limit.rlim_cur = limit.rlim_max, setrlimit(RLIMIT_NOFILE, &limit) != 0))) {
                return 77;
            }
            const int far = static_cast<int>(limit.rlim_cur) - 1;
            const int low = open("/dev/null", O_RDWR);
            if (dup2(low, 3000) != 3000 || dup2(low, far) != far) {
                return 3;
            }
            close(low);
            return runThroughShellChild(false, nullptr) == kNothingInherited ? 0 : 1;
        },
        "a descriptor far up reached the command");
}

#ifdef VXDMP_WITH_LIBC_FAULTS
TEST(InheritedDescriptorsTest, OneCloseThatCannotBeArrangedFailsTheStartWhateverFollows) {
    LeakyHostDescriptors leaky;
    ASSERT_TRUE(leaky.ok());
    // The first of the two closes fails; the second would succeed.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    libc_faults::arm("posix_spawn_file_actions_addclose", ENOMEM);
    const int error = pemra::addCloseInherited(&actions, 3, nullptr);
    libc_faults::disarm();
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_TRUE(libc_faults::fired());
    EXPECT_EQ(error, ENOMEM);

    libc_faults::arm("posix_spawn_file_actions_addclose", ENOMEM);
    const std::string result = runThroughShellChild(false, nullptr);
    libc_faults::disarm();
    EXPECT_EQ(result.rfind("start failed: ", 0), 0u) << result;
    EXPECT_NE(result.find("Cannot allocate memory"), std::string::npos) << result;
}

TEST(InheritedDescriptorsTest, WithoutProcAHugeLimitIsNotProbedToItsEnd) {
    // A limit of a million descriptors: each command would otherwise ask
    // for the flags of every one of them.
    expectInChild(
        [] {
            rlimit limit{1 << 20, 1 << 20};
            if (!leaveProcBehind() || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                return 77;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            const long before = libc_faults::descriptorFlagQueries();
            const int error = pemra::addCloseInherited(&actions, 3, nullptr);
            const long asked = libc_faults::descriptorFlagQueries() - before;
            posix_spawn_file_actions_destroy(&actions);
            return error == 0 && asked > 0 && asked <= 65536 ? 0 : 1;
        },
        "the descriptors probed were not capped");
}
#endif

TEST(InheritedDescriptorsTest, TheProbeWithoutProcStopsAtTheLimitOrTheCap) {
    // The form of the cap that runs where no limit can be raised: the bound
    // for each soft limit, below, at and far above the cap.
    const struct {
        rlim_t softLimit;
        int probed;
    } cases[] = {
        {0, 0},
        {64, 64},
        {65535, 65535},
        {65536, 65536},
        {65537, 65536},
        {rlim_t{1} << 20, 65536},
        {RLIM_INFINITY, 65536},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pemra::probedDescriptors(c.softLimit), c.probed) << "soft limit " << c.softLimit;
    }
}

TEST(InheritedDescriptorsTest, ThisCLibraryOffersTheCloseFromAction) {
    // glibc 2.34 and later; the runtime finds it at load time even when built
    // against an older one.
    EXPECT_NE(pemra::closeFromAction(), nullptr);
}

TEST(InheritedDescriptorsTest, TheRunnerClosesThemToo) {
    LeakyHostDescriptors leaky;
    ASSERT_TRUE(leaky.ok());
    std::string output;
    std::string errors;
    EXPECT_EQ(PemraProcess::system(kListOwnDescriptors, &output, &errors, 0, false), 0);
    EXPECT_EQ(output, kNothingInherited);
    EXPECT_EQ(errors, "");
}

}  // namespace
