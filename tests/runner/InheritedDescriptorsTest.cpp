// A command inherits only its standard streams from the host, whichever way
// the runner closes the rest. Drives the runner's pieces directly, so that
// the fallback for C libraries without a close-from action is exercised on
// this one too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "InheritedDescriptors.h"
#include "PemraProcess.h"
#include "ShellChild.h"
#include "StreamDrain.h"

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

std::string runThroughShellChild(bool statusThroughPipe, pemra::CloseFromAction closeFrom) {
    pemra::ShellChild child;
    std::string problem;
    if (!child.start(kListOwnDescriptors, statusThroughPipe, problem, closeFrom)) {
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
