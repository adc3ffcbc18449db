// The simulated volume manager that the end-to-end tests and the demo rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Faults.h"
#include "PercentCoding.h"
#include "ShellRun.h"
#include "ShellWord.h"
#include "TestServer.h"

namespace {

ShellRun sh(const std::string& command) {
    return runShell(command);
}

TEST(PercentCodingTest, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string encoded = vxsim::percentEncode(all);
    EXPECT_EQ(encoded.find_first_of(" \t\n"), std::string::npos);
    EXPECT_EQ(vxsim::percentDecode(encoded), all);
    EXPECT_EQ(vxsim::percentDecode("100%"), "100%");
}

TEST(FaultSelectorTest, MatchesTheChosenInvocation) {
    const struct {
        std::string fault;
        std::vector<std::string> invocation;
        long call;
        bool matches;
    } cases[] = {
        {"any exit=1", {"vxdisk", "list"}, 0, true},
        {"args=vxdisk,list exit=1", {"vxdisk", "list"}, 0, true},
        {"args=vxdisk,list exit=1", {"vxdisk", "list", "d1"}, 0, false},
        {"args=vxdisk,list,* exit=1", {"vxdisk", "list", "d1"}, 0, true},
        {"args=vxdisk,list,d%20x exit=1", {"vxdisk", "list", "d x"}, 0, true},
        {"args=vxdmpadm,* exit=1", {"vxdisk", "list"}, 0, false},
        {"call=3 exit=1", {"vxdisk", "list"}, 3, true},
        {"call=3 exit=1", {"vxdisk", "list"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        vxsim::Fault fault;
        std::string problem;
        ASSERT_TRUE(vxsim::parseFault(c.fault, fault, problem)) << problem;
        EXPECT_EQ(vxsim::faultMatches(fault, c.invocation, c.call), c.matches);
    }
}

TEST(SimulatorTest, InjectedFaultsShapeTheInvocation) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\npath d1 sdb\n");
    server->injectFault("call=2 exit=7 stderr=boom");
    EXPECT_EQ(sh("vxdisk list d1").result, 0);
    const ShellRun second = sh("vxdisk list d1");
    EXPECT_EQ(second.result, 7);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errorOutput, "boom");
    EXPECT_EQ(sh("vxdisk list d1").result, 0);

    server->injectFault("args=vxdisk,offline,d1 stderr=VxVM%20vxdisk%20WARNING");
    const ShellRun warned = sh("vxdisk offline d1");
    EXPECT_EQ(warned.result, 0);
    EXPECT_EQ(warned.errorOutput, "VxVM vxdisk WARNING");
    EXPECT_NE(server->topologyText().find("disk d1 auto:cdsdisk - - offline"), std::string::npos)
        << "a warning with status 0 still takes the disk offline";

    server->injectFault("any garbage");
    const ShellRun garbage = sh("vxdisk list");
    EXPECT_EQ(garbage.result, 0);
    EXPECT_NE(garbage.output.find('\0'), std::string::npos);
}

TEST(SimulatorTest, ConcurrentOfflinesLoseNoUpdate) {
    std::string topology = "# kept comment\n";
    std::string offlines;
    constexpr int kDisks = 24;
    for (int i = 0; i < kDisks; ++i) {
        topology += "disk d" + std::to_string(i) + " auto:cdsdisk - - online\n";
        offlines += "vxdisk offline d" + std::to_string(i) + " & ";
    }
    const auto server = simulatedServer(topology);
    const ShellRun r = sh(offlines + "wait; vxdisk list | grep -c offline");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output, std::to_string(kDisks) + "\n");
    EXPECT_EQ(server->topologyText().rfind("# kept comment\n", 0), 0u);
}

TEST(SimulatorTest, UnknownNamesFailOnStandardError) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    for (const char* command : {"vxdisk list nope", "vxdisk offline nope",
                                "vxdmpadm getsubpaths dmpnodename=nope", "vxdisk frobnicate"}) {
        SCOPED_TRACE(command);
        const ShellRun r = sh(command);
        EXPECT_NE(r.result, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput.rfind("VxVM ", 0), 0u) << r.errorOutput;
    }
}

}  // namespace

namespace {

// Runs `command` as the unprivileged user nobody, where the test runs as
// root; as another user, the same runs directly.
std::string asAnotherUser(const std::string& command) {
    if (geteuid() != 0) {
        return command;
    }
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- /bin/sh -c " +
           quoteShellWord("PATH='" VXSIM_DIR "':/usr/bin:/bin; " + command);
}

TEST(SimulatorFaultTest, ATopologyThatCannotBeReadIsAnError) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    for (const char* topology : {"/tmp", "/nonexistent/topology"}) {
        SCOPED_TRACE(topology);
        const ShellRun r = sh(std::string("VXSIM_TOPOLOGY=") + topology + " vxdisk list");
        EXPECT_NE(r.result, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_NE(r.errorOutput.find(std::string("cannot read topology file ") + topology),
                  std::string::npos)
            << r.errorOutput;
    }
}

TEST(SimulatorFaultTest, OfflineThroughALinkChangesTheRealFile) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    const std::string link = server->topologyPath() + ".link";
    ASSERT_EQ(symlink(server->topologyPath().c_str(), link.c_str()), 0);
    const ShellRun r = sh("VXSIM_TOPOLOGY=" + quoteShellWord(link) + " vxdisk offline d1");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
    EXPECT_NE(server->topologyText().find("disk d1 auto:cdsdisk - - offline"), std::string::npos);
    // One file, one lock, whichever name was used.
    EXPECT_NE(access((server->topologyPath() + ".lock").c_str(), F_OK), -1);
    EXPECT_EQ(access((link + ".lock").c_str(), F_OK), -1);
    unlink(link.c_str());
}

TEST(SimulatorFaultTest, OfflineOfATopologyTheCallerMayNotWriteIsRefused) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    const std::string dir = server->topologyPath().substr(0, server->topologyPath().rfind('/'));
    // The folder is open to all, the file is not: only the file's own
    // permission can refuse the change.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(server->topologyPath().c_str(), 0444), 0);
    const std::string before = server->topologyText();
    const ShellRun r = sh(asAnotherUser("VXSIM_TOPOLOGY=" + quoteShellWord(server->topologyPath()) +
                                        " vxdisk offline d1"));
    EXPECT_NE(r.result, 0);
    EXPECT_NE(r.errorOutput.find("permission denied"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(server->topologyText(), before);
    struct stat info {};
    ASSERT_EQ(stat(server->topologyPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    chmod(dir.c_str(), 0700);
}

TEST(SimulatorFaultTest, ACallCountThatCannotBeKeptFailsLoudly) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\nfault call=1 exit=7\n");
    const std::string dir = server->topologyPath().substr(0, server->topologyPath().rfind('/'));
    // Readable by all, writable by its owner only: no counter, no lock.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod(server->topologyPath().c_str(), 0644), 0);
    const ShellRun r = sh(asAnotherUser("VXSIM_TOPOLOGY=" + quoteShellWord(server->topologyPath()) +
                                        " vxdisk list d1"));
    EXPECT_NE(r.result, 0);
    EXPECT_NE(r.result, 7) << "the fault fired without a count";
    EXPECT_NE(r.errorOutput.find("cannot count invocations"), std::string::npos) << r.errorOutput;
    chmod(dir.c_str(), 0700);
}

TEST(SimulatorFaultTest, AnOfflineThatFailsPartWayLeavesNoTemporaryFile) {
    std::string topology = "# padding to pass the file-size limit: " + std::string(2000, 'x') +
                           "\ndisk d1 auto:cdsdisk - - online\n";
    const auto server = simulatedServer(topology);
    // 512-byte blocks: the new topology cannot be written whole.
    const ShellRun r = sh("ulimit -f 1; vxdisk offline d1");
    EXPECT_NE(r.result, 0);
    EXPECT_NE(r.errorOutput.find("cannot replace"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(server->topologyText(), topology);
    const std::string dir = server->topologyPath().substr(0, server->topologyPath().rfind('/'));
    const ShellRun left = sh("ls -a " + quoteShellWord(dir) + " | grep -c '\\.new\\.'");
    EXPECT_EQ(left.output, "0\n");
}

}  // namespace
