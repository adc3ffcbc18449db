// SPDX-License-Identifier: Apache-2.0
// A capture a customer can send: what identifies the server masked, one
// mask for one original everywhere, the masks kept beside it, a replay
// that behaves as the server did under the masks; an exit status that
// follows the capture; a replay that says what it replays.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ProbeRun.h"

namespace {

// A server whose disks carry identifiers of their own, in an array of a
// customer's names.
const char kServer[] =
    "disk acmedisk1 auto:cdsdisk acmedisk1 acmegroup online hostid=acmedb7 "
    "guid={b31b4574-1dd1-11b2-ae74-bd96287ddab0} udid=ACME%5FARRAY%5FSN55501\n"
    "path acmedisk1 sdb ENABLED(A) PRIMARY c0 ACME acmeenc\n"
    "path acmedisk1 sdj ENABLED SECONDARY c1 ACME acmeenc\n"
    "disk acmedisk2 auto:cdsdisk acmemedia2 acmegroup online hostid=acmedb7 serial=SN44402 "
    "inithost=acmeold3\n"
    "path acmedisk2 sdc ENABLED(A) PRIMARY c0 ACME acmeenc\n"
    "path acmedisk2 sdk ENABLED SECONDARY c1 ACME acmeenc\n"
    "disk sdf auto:cdsdisk - - online hostid=acmedb7\n"
    "path sdf sdf ENABLED(A) PRIMARY c0 Disk disk\n";

// The masks file as a map from original to mask.
std::map<std::string, std::string> masksIn(const std::string& text) {
    std::map<std::string, std::string> masks;
    const std::regex line("\n([^ #\n]+) ([^\n]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
         it != std::sregex_iterator(); ++it) {
        masks[(*it)[2]] = (*it)[1];
    }
    return masks;
}

// `text` with the masks applied as a reader of the masks file would: each
// original, as a whole word (a disk's partition, NAMEs3, with it) or, for
// a folder, wherever it stands.
std::string withMasks(std::string text, const std::map<std::string, std::string>& masks) {
    for (const auto& mask : masks) {
        const std::string original =
            std::regex_replace(mask.first, std::regex("[^A-Za-z0-9]"), "\\$&");
        const std::string pattern =
            mask.first[0] == '/' ? original
                                 : "(^|[^A-Za-z0-9_-])" + original + "(s[0-9]+)?(?![A-Za-z0-9_-])";
        text = std::regex_replace(text, std::regex(pattern),
                                  mask.first[0] == '/' ? mask.second : "$1" + mask.second + "$2");
    }
    return text;
}

// A view with what a mask of another length changes written alike: the
// sizes and durations the trace gives, and the blanks that pad a column.
std::string sizeless(const std::string& view) {
    const std::string counted =
        std::regex_replace(withoutTimings(view), std::regex("[0-9]+ bytes"), "N bytes");
    return std::regex_replace(counted, std::regex(" +"), " ");
}

class ProbeMaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("server.topology", kServer);
        // The plug-in where a user keeps it: her name in its path.
        runShell("mkdir " + folder.quoted() + "/alice-private && cp " +
                 quoteShellWord(VXDMP_PLUGIN_PATH) + " " + quoteShellWord(VXDMP_RUNTIME_PATH) +
                 " " + folder.quoted() + "/alice-private/");
        onServer = "LC_ALL=C " + probeCommand() + " --plugin " +
                   quoteShellWord(folder.file("alice-private/libVeritasDMP.so")) + " --topology " +
                   quoteShellWord(folder.file("server.topology")) + " ";
    }
    ShellRun capture(const std::string& options) {
        return runShell(onServer + options + " capture -o " + folder.quoted() + "/c");
    }
    TemporaryFolder folder;
    std::string onServer;
};

TEST_F(ProbeMaskTest, NothingPlantedIsLeftAndEachOriginalHasItsMask) {
    const std::string hostName =
        runShell("hostname").output.substr(0, runShell("hostname").output.size() - 1);
    const struct {
        std::string planted;
        const char* mask;  // the stem of its mask
        bool namesOnly;    // masked with --mask-names alone
    } cases[] = {
        {"acmedb7", "host", false},
        {"acmeold3", "host", false},  // only in the id of a disk another host initialised
        {"{b31b4574-1dd1-11b2-ae74-bd96287ddab0}", "guid", false},
        {"ACME_ARRAY_SN55501", "udid", false},
        {"SN44402", "udid", false},  // the serial number, inside its disk's udid
        {"alice-private", "/folder", false},
        {"acmedisk1", "disk", true},
        {"acmemedia2", "disk", true},
        {"acmegroup", "dg", true},
        {"acmeenc", "enclosure", true},
    };
    for (const bool names : {false, true}) {
        SCOPED_TRACE(names ? "--mask-names" : "default");
        runShell("rm -f " + folder.quoted() + "/c " + folder.quoted() + "/c.masks");
        const ShellRun made = capture(names ? "--mask-names" : "");
        ASSERT_EQ(made.result, 0) << made.errorOutput;
        const std::string text = folder.read("c");
        const std::string masksText = folder.read("c.masks");
        const std::map<std::string, std::string> masks = masksIn(masksText);
        EXPECT_NE(
            text.find(names ? "\nmasked host-names host-ids guids udids serial-numbers folders "
                              "disk-names group-names enclosure-names\n"
                            : "\nmasked host-names host-ids guids udids serial-numbers folders\n"),
            std::string::npos);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.planted);
            const bool masked = names || !c.namesOnly;
            EXPECT_EQ(text.find(c.planted) == std::string::npos, masked);
            bool inMasks = false;
            for (const auto& mask : masks) {
                inMasks = inMasks || (mask.first.find(c.planted) != std::string::npos &&
                                      mask.second.rfind(c.mask, 0) == 0);
            }
            EXPECT_EQ(inMasks, masked) << masksText;
        }
        // The machine's own name, where it is long enough to be told from
        // other words.
        if (hostName.size() > 3) {
            EXPECT_EQ(text.find(hostName), std::string::npos);
        }
        // The replay behaves as the server did, under the masks.
        const std::string replayed = "PATH=/usr/bin:/bin LC_ALL=C " + probeCommand() +
                                     " --quiet --plugin " +
                                     quoteShellWord(folder.file("alice-private/libVeritasDMP.so")) +
                                     " --replay " + folder.quoted() + "/c ";
        const std::string disk = names ? masks.at("acmedisk1") : "acmedisk1";
        for (const std::string& view :
             {std::string("--raw list"), std::string("--json list"), "--trace=full why " + disk,
              "paths " + disk, "is " + disk, std::string("--trace=full list")}) {
            SCOPED_TRACE(view);
            const std::string liveView =
                view.find(disk) == std::string::npos || !names
                    ? view
                    : std::regex_replace(view, std::regex(disk), "acmedisk1");
            const ShellRun live = runShell(onServer + liveView);
            const ShellRun replay = runShell(replayed + view);
            EXPECT_EQ(replay.result, live.result);
            EXPECT_EQ(sizeless(replay.output), sizeless(withMasks(live.output, masks)));
            EXPECT_EQ(sizeless(replay.errorOutput), sizeless(withMasks(live.errorOutput, masks)));
        }
    }
}

TEST(ProbeMaskNamesTest, ADiskNamedByOneLetterIsMaskedWithItsPartitions) {
    // The shortest name a disk can have, and its partition qs3 in the
    // disk's own paths: neither is left as a word of its own.
    TemporaryFolder folder;
    folder.write("t",
                 "disk q auto:cdsdisk q qdg online\n"
                 "path q sdb ENABLED(A) PRIMARY c0 ACME acmeenc\n"
                 "path q sdj ENABLED SECONDARY c1 ACME acmeenc\n");
    const ShellRun made = runShell(probeCommand() + " --topology " + folder.quoted() +
                                   "/t --mask-names capture -o " + folder.quoted() + "/c");
    ASSERT_EQ(made.result, 0) << made.errorOutput;
    const std::string text = folder.read("c");
    EXPECT_NE(text.find("/dev/vx/dmp/disk0001s3"), std::string::npos);
    EXPECT_FALSE(
        std::regex_search(text, std::regex("(^|[^A-Za-z0-9_-])qs?[0-9]*([^A-Za-z0-9_-]|$)")));
    EXPECT_NE(folder.read("c.masks").find("\ndisk0001 q\n"), std::string::npos);
}

TEST_F(ProbeMaskTest, UnmaskedTheCaptureHoldsEverythingAndNoMasksAreKept) {
    const ShellRun made = capture("--no-mask");
    ASSERT_EQ(made.result, 0) << made.errorOutput;
    const std::string text = folder.read("c");
    for (const char* planted : {"acmedb7", "ACME_ARRAY_SN55501", "alice-private", "acmedisk1"}) {
        EXPECT_NE(text.find(planted), std::string::npos) << planted;
    }
    EXPECT_NE(text.find("\nmasked none\n"), std::string::npos);
    EXPECT_EQ(runShell("ls " + folder.quoted()).output, "alice-private\nc\nserver.topology\n");
    EXPECT_EQ(made.errorOutput, "mpio-probe: wrote 20 commands to " + folder.file("c") + "\n");
}

TEST_F(ProbeMaskTest, AMaskEditedToAnotherLengthIsRefusedWithTheTrueReason) {
    ASSERT_EQ(capture("").result, 0);
    runShell("sed -i 's/udid0001/u1/' " + folder.quoted() + "/c");
    const ShellRun r = runProbe("--replay " + folder.quoted() + "/c list");
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(std::regex_search(r.errorOutput,
                                  std::regex(", line [0-9]+: the output of command [0-9]+ holds "
                                             "[0-9]+ bytes where its count says [0-9]+ \\(was it "
                                             "edited\\?\\)\n$")))
        << r.errorOutput;
}

TEST_F(ProbeMaskTest, TheExitFollowsTheCaptureAndSaysWhatFailedOnTheServer) {
    folder.write("server.topology",
                 std::string(kServer) +
                     "fault args=vxdmpadm,getsubpaths,dmpnodename=acmedisk2 exit=3 stderr=boom\n");
    const ShellRun made = capture("--no-mask");
    EXPECT_EQ(made.result, 0) << made.errorOutput;
    EXPECT_EQ(made.output, "");
    // The plug-in's pipeline gives the error text with awk's result, the
    // volume manager's own listing its status; both are listed, once each
    // time they ran, after what was written.
    const std::string pipeline =
        "failed with result 0 and error text: vxdmpadm getsubpaths dmpnodename='acmedisk2' | grep "
        "-v = | grep -v NAME | awk '{print $1}'\n";
    const std::string own =
        "failed with result 3 and error text: vxdmpadm getsubpaths dmpnodename='acmedisk2'\n";
    EXPECT_EQ(made.errorOutput.rfind("mpio-probe: wrote 20 commands to ", 0), 0u)
        << made.errorOutput;
    EXPECT_EQ(occurrences(made.errorOutput, pipeline), 2u) << made.errorOutput;
    EXPECT_EQ(occurrences(made.errorOutput, own), 1u) << made.errorOutput;
    EXPECT_EQ(occurrences(made.errorOutput, "mpio-probe: the capture holds: #"), 3u);
    // What cannot be captured fails, and leaves no file.
    runShell("rm -f " + folder.quoted() + "/c");
    const ShellRun none = runShell(probeCommand() + " --plugin " + folder.quoted() +
                                   "/nothing.so --simulate capture -o " + folder.quoted() + "/c");
    EXPECT_EQ(none.result, 1);
    EXPECT_EQ(runShell("ls " + folder.quoted()).output, "alice-private\nserver.topology\n");
}

TEST_F(ProbeMaskTest, AReplayNamesItsCaptureAndSaysOnceThatThePluginDiffers) {
    ASSERT_EQ(capture("").result, 0);
    const std::string replay = probeCommand() + " --replay " + folder.quoted() + "/c ";
    const ShellRun same =
        runShell(replay + "--plugin " +
                 quoteShellWord(folder.file("alice-private/libVeritasDMP.so")) + " --raw list");
    EXPECT_EQ(same.result, 0) << same.errorOutput;
    EXPECT_TRUE(std::regex_match(
        same.errorOutput,
        std::regex("mpio-probe: replaying " + folder.path() + "/c, captured [0-9T:Z-]+\n")))
        << same.errorOutput;
    // Another build of the plug-in: one notice, whatever is run.
    const ShellRun other =
        runShell(replay + "--quiet --plugin " OTHER_ABI_PLUGIN " --trace --raw list");
    EXPECT_EQ(other.result, 0) << other.errorOutput;
    EXPECT_EQ(occurrences(other.errorOutput, "not the one captured"), 1u) << other.errorOutput;
    EXPECT_TRUE(std::regex_search(
        other.errorOutput,
        std::regex("\nmpio-probe: the plug-in is not the one captured: build-id [0-9a-f]+ here, "
                   "[0-9a-f]+ in the capture\n$")))
        << other.errorOutput;
}

TEST_F(ProbeMaskTest, TheDoctorUnderAReplayTakesTheServersDurations) {
    ASSERT_EQ(capture("").result, 0);
    runShell("sed -i 's/^seconds .*/seconds 2.5/' " + folder.quoted() + "/c");
    const ShellRun r =
        runShell(probeCommand() + " --quiet --replay " + folder.quoted() + "/c --plugin " +
                 quoteShellWord(folder.file("alice-private/libVeritasDMP.so")) + " doctor");
    // The listing: the disks' listing and three queries, 2.5 s each.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("read-only listing +2 multipath devices in "
                                                       "10\\.0[0-9]{2} s\n")))
        << r.output;
}

}  // namespace
