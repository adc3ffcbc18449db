// The simulated volume manager that the end-to-end tests and the demo rely on.
#include <gtest/gtest.h>

#include "Faults.h"
#include "PercentCoding.h"
#include "ShellRun.h"
#include "SimulatedServer.h"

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
    SimulatedServer server("disk d1 auto:cdsdisk - - online\npath d1 sdb\n");
    server.injectFault("call=2 exit=7 stderr=boom");
    EXPECT_EQ(sh("vxdisk list d1").result, 0);
    const ShellRun second = sh("vxdisk list d1");
    EXPECT_EQ(second.result, 7);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errorOutput, "boom");
    EXPECT_EQ(sh("vxdisk list d1").result, 0);

    server.injectFault("args=vxdisk,offline,d1 stderr=VxVM%20vxdisk%20WARNING");
    const ShellRun warned = sh("vxdisk offline d1");
    EXPECT_EQ(warned.result, 0);
    EXPECT_EQ(warned.errorOutput, "VxVM vxdisk WARNING");
    EXPECT_NE(server.topologyText().find("disk d1 auto:cdsdisk - - offline"), std::string::npos)
        << "a warning with status 0 still takes the disk offline";

    server.injectFault("any garbage");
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
    SimulatedServer server(topology);
    const ShellRun r = sh(offlines + "wait; vxdisk list | grep -c offline");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output, std::to_string(kDisks) + "\n");
    EXPECT_EQ(server.topologyText().rfind("# kept comment\n", 0), 0u);
}

TEST(SimulatorTest, UnknownNamesFailOnStandardError) {
    SimulatedServer server("disk d1 auto:cdsdisk - - online\n");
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
