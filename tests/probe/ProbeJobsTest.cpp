// SPDX-License-Identifier: Apache-2.0
// --jobs: several of the plug-in's calls at once give what one job gives,
// byte for byte and in the same order, and every limit still holds.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ProbeRun.h"

namespace {

// A server of `disks` disks of two paths each, some of them not online
// and one whose paths cannot be listed (its listing fails): enough calls
// for several jobs to end out of order.
std::string serverOf(int disks) {
    std::string text;
    for (int i = 0; i < disks; ++i) {
        const std::string name = "d" + std::to_string(i);
        text += "disk " + name + " auto:cdsdisk " + name + " dg " +
                (i % 17 == 5   ? "offline"
                 : i % 23 == 7 ? "error"
                               : "online") +
                "\n";
        text += "path " + name + " sd" + std::to_string(2 * i) + "\n";
        text += "path " + name + " sd" + std::to_string(2 * i + 1) + " ENABLED SECONDARY c1\n";
    }
    return text +
           "fault args=vxdmpadm,getsubpaths,dmpnodename=d3 exit=5 stderr=VxVM%20vxdmpadm%20ERROR\n";
}

// What differs between two runs of the same server: durations and the
// capture's date.
std::string steady(const std::string& text) {
    std::string out = withoutTimings(text);
    out = std::regex_replace(out, std::regex("seconds [0-9.]+\n"), "seconds N\n");
    out = std::regex_replace(out, std::regex("\"seconds\": [0-9.e-]+"), "\"seconds\": N");
    return std::regex_replace(out, std::regex("\ndate [^\n]*\n"), "\ndate D\n");
}

class ProbeJobsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("server.topology", serverOf(120));
        topology = "--topology " + quoteShellWord(folder.file("server.topology")) + " ";
    }
    ShellRun probe(const std::string& arguments) {
        return runShell(probeCommand() + " " + topology + arguments);
    }
    TemporaryFolder folder;
    std::string topology;
};

TEST_F(ProbeJobsTest, SeveralJobsShowWhatOneShowsInTheSameOrder) {
    const struct {
        const char* view;
        int status;  // d3's paths cannot be listed
    } cases[] = {
        {"--trace=full list", 1},
        {"--json --trace=full list", 1},
        {"--raw list", 1},
        {"--trace paths d0 d3 d1 d0 d119 nosuch", 1},
        {"--json paths d10 d11 d12 d13 d14 d15 d16 d17 d18", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const ShellRun one = probe(std::string("--jobs 1 ") + c.view);
        EXPECT_EQ(one.result, c.status) << one.errorOutput.substr(0, 400);
        EXPECT_GT(one.output.size(), 100u);
        for (const char* jobs : {"--jobs 8 ", "--jobs=256 "}) {
            const ShellRun many = probe(jobs + std::string(c.view));
            EXPECT_EQ(many.result, one.result) << jobs;
            EXPECT_EQ(steady(many.output), steady(one.output)) << jobs;
            EXPECT_EQ(steady(many.errorOutput), steady(one.errorOutput)) << jobs;
        }
    }
}

TEST_F(ProbeJobsTest, ACaptureMadeWithSeveralJobsIsTheOneMadeWithOne) {
    const ShellRun one = probe("--jobs 1 capture -o " + folder.quoted() + "/one");
    const std::string captured = folder.read("one");
    EXPECT_NE(captured.find("line vxdmpadm getsubpaths dmpnodename='d119'\n"), std::string::npos);
    // The most jobs there may be too.
    for (const char* jobs : {"8", "256"}) {
        const std::string name = std::string("jobs-") + jobs;
        const ShellRun many =
            probe(std::string("--jobs ") + jobs + " capture -o " + folder.quoted() + "/" + name);
        EXPECT_EQ(one.result, many.result) << jobs << ": " << many.errorOutput;
        EXPECT_EQ(steady(folder.read(name)), steady(captured)) << jobs;
    }
    // The replay of either lists as the server did.
    EXPECT_EQ(runProbe("--replay " + folder.quoted() + "/jobs-8 --jobs 4 --raw list").output,
              probe("--raw list").output);
}

TEST_F(ProbeJobsTest, TheTimeLimitStillBoundsEachCommand) {
    // One disk's query hangs; the others answer. The limit ends the run
    // and names the command, whatever else ran beside it.
    folder.write("server.topology",
                 serverOf(40) + "fault args=vxdmpadm,getsubpaths,dmpnodename=d21 sleep=30\n");
    const ShellRun r = probe("--jobs 8 --timeout 5 --quiet list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errorOutput.find("vxdmpadm getsubpaths dmpnodename='d21'"), std::string::npos)
        << r.errorOutput;
    EXPECT_NE(r.errorOutput.find("timed out"), std::string::npos) << r.errorOutput;
    // Two that hang at once: the first named, the other after it, as timed
    // out too or ended with it (by whether it had run the whole limit when
    // the first ran out).
    folder.write("server.topology",
                 serverOf(40) + "fault args=vxdmpadm,getsubpaths,dmpnodename=d21 sleep=30\n" +
                     "fault args=vxdmpadm,getsubpaths,dmpnodename=d24 sleep=30\n");
    // A limit that no discovery command reaches on a loaded machine.
    const ShellRun two = probe("--jobs 8 --timeout 5 list");
    EXPECT_EQ(two.result, 1);
    EXPECT_EQ(occurrences(two.errorOutput, "mpio-probe: timed out after 5 s waiting for: "), 1u)
        << two.errorOutput;
    const std::regex second(
        "mpio-probe: (timed out too|ended with it): vxdmpadm getsubpaths "
        "dmpnodename='d(21|24)'");
    EXPECT_TRUE(std::regex_search(two.errorOutput, second)) << two.errorOutput;
}

}  // namespace
