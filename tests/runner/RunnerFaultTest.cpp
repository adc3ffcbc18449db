// Every system call the runner depends on, failing: the host gets a
// non-zero result and an error text that names the call, and nothing is
// left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "LibcFaults.h"
#include "PemraProcess.h"
#include "ProcessResources.h"

namespace {

// Standard input closed, so that the first pipe end lands on descriptor 0
// and the runner has to move it.
class StandardInputClosed {
  public:
    // The copy is made while descriptor 0 is still open, so it gets a higher number; the close
    // then leaves 0 as the lowest free descriptor, which the next one opened receives.
    StandardInputClosed() : saved_(::dup(STDIN_FILENO)) { ::close(STDIN_FILENO); }
    // dup2 puts the saved copy back on descriptor 0, closing whatever holds that number, and the
    // copy is then closed so that it does not count as a leak.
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
        // Calls let through before the failing one: with 1, the first pipe2 succeeds and the
        // second fails, so the runner has a finished pipe to clean up.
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
            // Lives in the inner block so that standard input is back before the descriptors are
            // compared with the starting state.
            std::optional<StandardInputClosed> closed;
            if (c.closeStandardInput) {
                closed.emplace();
            }
            // Armed last and disarmed straight after the call, to keep the fault away from the
            // test's own system calls.
            libc_faults::arm(c.function, c.error, c.skip);
            result =
                PemraProcess::system("echo out; echo err >&2", &output, &errorOutput, 0, false);
            libc_faults::disarm();
        }
        EXPECT_TRUE(libc_faults::fired());
        EXPECT_NE(result, 0);
        // A substring is enough, since the command's own "err" may be in the same text.
        EXPECT_NE(errorOutput.find("PemraProcess: " + c.expected), std::string::npos)
            << errorOutput;
        EXPECT_EQ(openDescriptors(), before);
        EXPECT_TRUE(noChildLeft());
    }
}

TEST(RunnerFaultTest, AnInterruptedPollOrReadIsRetried) {
    for (const char* function : {"poll", "read"}) {
        SCOPED_TRACE(function);
        std::string output;
        std::string errorOutput;
        libc_faults::arm(function, EINTR);
        const int32_t result = PemraProcess::system("echo out", &output, &errorOutput, 0, false);
        libc_faults::disarm();
        // Without this check the test would also pass if the interruption never happened, as the
        // expected results are those of an undisturbed run.
        EXPECT_TRUE(libc_faults::fired());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(output, "out\n");
        EXPECT_EQ(errorOutput, "");
    }
}

}  // namespace
