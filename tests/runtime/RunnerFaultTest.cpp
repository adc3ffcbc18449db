// SPDX-License-Identifier: Apache-2.0
// Every system call the runner depends on, failing: the host gets a
// non-zero result and an error text that names the call, and nothing is
// left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "ChildProcess.h"
#include "LibcFaults.h"
#include "PemraProcess.h"
#include "ProcessResources.h"

namespace {

// Standard input closed, so that the first pipe end lands on descriptor 0
// and the runner has to move it.
class StandardInputClosed {
  public:
    StandardInputClosed() : saved_(::dup(STDIN_FILENO)) { ::close(STDIN_FILENO); }
    ~StandardInputClosed() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

TEST(RunnerFaultTest, AFailingSystemCallIsReportedByName) {
    const struct {
        const char* function;
        int error;
        int skip;
        bool closeStandardInput;
        std::string expected;
    } cases[] = {
        {"pipe2", EMFILE, 0, false, "cannot create a pipe: pipe2: Too many open files"},
        {"pipe2", ENFILE, 1, false, "cannot create a pipe: pipe2: Too many open files in system"},
        {"fcntl", EMFILE, 0, true,
         "cannot move a pipe above the standard streams: fcntl: Too many open files"},
        {"posix_spawn", EAGAIN, 0, false,
         "cannot start /bin/sh: posix_spawn: Resource temporarily unavailable"},
        {"posix_spawn_file_actions_adddup2", ENOMEM, 0, false,
         "cannot prepare /bin/sh: posix_spawn_file_actions_adddup2: Cannot allocate memory"},
        {"posix_spawnattr_setsigmask", EINVAL, 0, false,
         "cannot prepare /bin/sh: posix_spawnattr_setsigmask: Invalid argument"},
        {"poll", ENOMEM, 0, false,
         "cannot wait for the command's output: poll: Cannot allocate memory"},
        {"read", EIO, 0, false, "cannot read the command's output: read: Input/output error"},
    };
    const int before = openDescriptors();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " after " + std::to_string(c.skip));
        std::string output;
        std::string errorOutput;
        int32_t result = 0;
        {
            std::optional<StandardInputClosed> closed;
            if (c.closeStandardInput) {
                closed.emplace();
            }
            libc_faults::arm(c.function, c.error, c.skip);
            result =
                PemraProcess::system("echo out; echo err >&2", &output, &errorOutput, 0, false);
            libc_faults::disarm();
        }
        EXPECT_TRUE(libc_faults::fired());
        // Not an exit status: the runner's own value for "could not run".
        EXPECT_EQ(result, -1);
        EXPECT_NE(errorOutput.find("PemraProcess: " + c.expected), std::string::npos)
            << errorOutput;
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_TRUE(noChildLeft());
    }
}

TEST(RunnerFaultTest, ACommandStillWritingIsEndedAndReapedWhenReadingFails) {
    // yes never stops writing: the runner must close its pipes before it
    // waits, or it would wait forever. In a child of the test, so that
    // such a wait ends by alarm as a failure.
    for (const char* function : {"poll", "read"}) {
        SCOPED_TRACE(function);
        const int status = waitStatusOfChild(20, [function] {
            const int before = openDescriptors();
            std::string output;
            std::string errorOutput;
            libc_faults::arm(function, EIO, 20);
            const int32_t result = PemraProcess::system("yes", &output, &errorOutput, 0, false);
            libc_faults::disarm();
            const bool reported = errorOutput.find(std::string(": ") + function +
                                                   ": Input/output error") != std::string::npos;
            return libc_faults::fired() && result == -1 && reported &&
                           openDescriptors() == before && noChildLeft()
                       ? 0
                       : 1;
        });
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(RunnerFaultTest, AFailedStartWaitsForNoOtherChildOfTheHost) {
    const pid_t other = fork();
    if (other == 0) {
        usleep(200 * 1000);
        _exit(42);
    }
    ASSERT_GT(other, 0);
    std::string output;
    std::string errorOutput;
    libc_faults::arm("posix_spawn", EAGAIN);
    EXPECT_EQ(PemraProcess::system("true", &output, &errorOutput, 0, false), -1);
    libc_faults::disarm();
    // The host's own child is still the host's to reap, with its status.
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
}

TEST(RunnerFaultTest, AnInterruptedPollReadOrWaitIsRetried) {
    // A host's handler installed without SA_RESTART makes any of them fail
    // with EINTR. An interrupted wait given up would leave the shell a
    // zombie, and where the status comes only from the wait, lose it.
    for (const char* function : {"poll", "read", "waitpid"}) {
        SCOPED_TRACE(function);
        std::string output;
        std::string errorOutput;
        libc_faults::arm(function, EINTR);
        const int32_t result =
            PemraProcess::system("echo out; exit 3", &output, &errorOutput, 0, false);
        libc_faults::disarm();
        EXPECT_TRUE(libc_faults::fired());
        EXPECT_EQ(result, 3);
        EXPECT_EQ(output, "out\n");
        EXPECT_EQ(errorOutput, "");
        EXPECT_TRUE(noChildLeft());
    }
}

}  // namespace
