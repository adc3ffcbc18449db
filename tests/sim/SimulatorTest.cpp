// SPDX-License-Identifier: Apache-2.0
// The simulated volume manager that the end-to-end tests and the demo rely on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ExpectedFiles.h"
#include "Faults.h"
#include "PercentCoding.h"
#include "ShellRun.h"
#include "ShellWord.h"
#include "TemporaryFolder.h"
#include "TestServer.h"
#include "TopologyIndex.h"

namespace {

// Runs a command in the environment that simulatedServer sets up: vxdisk and vxdmpadm are found by
// their bare names through PATH, and the topology through VXSIM_TOPOLOGY. A test that calls them
// so must keep its server alive until the last such call.
ShellRun sh(const std::string& command) {
    return runShell(command);
}

TEST(PercentCodingTest, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string encoded = vxsim::percentEncode(all);
    // Blanks and line feeds divide the fields and lines that encoded text is put into, so one left
    // in would split a name in two. The decoder has a duty of its own: a percent sign without a
    // code behind it, as in "100%", is kept.
    EXPECT_EQ(encoded.find_first_of(" \t\n"), std::string::npos);
    EXPECT_EQ(vxsim::percentDecode(encoded), all);
    EXPECT_EQ(vxsim::percentDecode("100%"), "100%");
    // A percent sign of the text itself is encoded too, or what follows it
    // would read as a code.
    EXPECT_EQ(vxsim::percentDecode(vxsim::percentEncode("%41%2")), "%41%2");
}

TEST(FaultSelectorTest, MatchesTheChosenInvocation) {
    // Without a star the words have to agree in number too: "vxdisk,list" does not match the
    // invocation with d1, while "vxdisk,list,*" does. A word is decoded before it is compared, so
    // d%20x matches "d x". Each case has an action because parseFault refuses a fault without one.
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
    // The count goes up with each simulator run here, so the order of the sh calls is part of the
    // test: the first list passes, the second exits with 7 and the third passes again.
    server->injectFault("call=2 exit=7 stderr=boom");
    EXPECT_EQ(sh("vxdisk list d1").result, 0);
    const ShellRun second = sh("vxdisk list d1");
    EXPECT_EQ(second.result, 7);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(second.errorOutput, "boom");
    EXPECT_EQ(sh("vxdisk list d1").result, 0);

    // A fault that gives just an error text lets the command do its work: the status stays 0 and
    // the topology is still changed. The text is percent-coded, since a blank separates the parts
    // of a fault.
    server->injectFault("args=vxdisk,offline,d1 stderr=VxVM%20vxdisk%20WARNING");
    const ShellRun warned = sh("vxdisk offline d1");
    EXPECT_EQ(warned.result, 0);
    EXPECT_EQ(warned.errorOutput, "VxVM vxdisk WARNING");
    EXPECT_NE(server->topologyText().find("disk d1 auto:cdsdisk - - offline"), std::string::npos)
        << "a warning with status 0 still takes the disk offline";

    server->injectFault("any garbage");
    const ShellRun garbage = sh("vxdisk list");
    EXPECT_EQ(garbage.result, 0);
    // The zero byte is given as a character. As the string "\0" it would be an empty search text,
    // which is found in any output, and the check would prove nothing.
    EXPECT_NE(garbage.output.find('\0'), std::string::npos);
}

TEST(SimulatorTest, FaultsAtTheEdgesOfTheirRangesAndSeparators) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\npath d1 sdb\n");
    const struct {
        const char* fault;
        int32_t result;
    } cases[] = {
        {"any exit=255", 255},
        // Empty faults between separators are no faults.
        {";; any exit=9 ;", 9},
        {"call=2 exit=4;;args=vxdisk,list exit=5", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // The variable is set for this one command. The fault has to be quoted, as the shell would
        // take its semicolons for ends of commands. In the last case call=2 does not fit this run,
        // so the fault behind the empty one answers with 5.
        const ShellRun r = sh("VXSIM_FAULT=" + quoteShellWord(c.fault) + " vxdisk list");
        EXPECT_EQ(r.result, c.result) << r.errorOutput;
        EXPECT_EQ(r.errorOutput, "");
    }
}

TEST(SimulatorTest, EachInvocationIsLoggedAsOneLineAndNeverThroughALink) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    TemporaryFolder folder;
    const std::string log = folder.file("log");
    // Two runs append to one log. The second asks for a disk that the topology does not hold and
    // is logged all the same, with the blank of 'a b%' as %20 and the percent sign as %25, so that
    // a bare blank in the log divides two arguments.
    sh("VXSIM_LOG=" + quoteShellWord(log) + " vxdisk list d1 && VXSIM_LOG=" + quoteShellWord(log) +
       " vxdisk list 'a b%'");
    EXPECT_EQ(runShell("cat " + quoteShellWord(log)).output,
              "vxdisk list d1\nvxdisk list a%20b%25\n");

    const std::string victim = folder.file("victim");
    const std::string link = folder.file("link");
    runShell("echo precious >" + quoteShellWord(victim) + " && ln -s " + quoteShellWord(victim) +
             " " + quoteShellWord(link));
    const ShellRun r = sh("VXSIM_LOG=" + quoteShellWord(link) + " vxdisk list d1");
    EXPECT_EQ(r.result, 0) << "the command runs, unlogged";
    EXPECT_EQ(runShell("cat " + quoteShellWord(victim)).output, "precious\n");
}

TEST(SimulatorTest, EveryLineFormReadsAsDocumented) {
    // Lines of every documented form, some ended by CR LF.
    const auto server = simulatedServer(
        "#comment\n"
        "disk a\n"
        "disk b auto:none bn bg\n"
        "disk c auto - - online  thinrclm%20x   shared\n"
        "path c sdb DISABLED[M] SECONDARY\n"
        "path c sdc enabled%28a%29\n"
        "disk d%7f%7F auto - - online\r\n"
        "path d%7f%7F sdz\r\n"
        "\r\n");
    const ShellRun listing = sh("timeout 10 vxdisk list");
    EXPECT_EQ(listing.result, 0) << listing.errorOutput;
    // Disk a shows what is filled in when only a name is given: auto:cdsdisk, no disk or group
    // name, online. For c the runs of blanks between the status words shrink to one and
    // thinrclm%20x is decoded. %7f and %7F are the same byte, in either case of the letter.
    EXPECT_EQ(listing.output,
              "DEVICE       TYPE            DISK         GROUP        STATUS\n"
              "a            auto:cdsdisk    -            -            online\n"
              "b            auto:none       bn           bg           online\n"
              "c            auto            -            -            online thinrclm x shared\n"
              "d\x7f\x7f          auto            -            -            online\n");
    // A state is shown in lower case without what is in brackets behind it: DISABLED[M] as
    // disabled, and enabled%28a%29, which decodes to enabled(a), as enabled. The path sdc gives no
    // type and is primary.
    const ShellRun detail = sh("vxdisk list c");
    EXPECT_NE(detail.output.find("numpaths:   2\nsdb             state=disabled  type=secondary\n"
                                 "sdc             state=enabled   type=primary\n"),
              std::string::npos)
        << detail.output;
    // printf turns each octal 177 into the byte 0x7F, so the query names the disk by its real
    // bytes, not by the coded form of the topology. Its path gives nothing but a name and shows
    // what stands in for the rest: ENABLED(A), PRIMARY, c0 and SIMARRAY.
    const ShellRun paths = sh("vxdmpadm getsubpaths dmpnodename=\"$(printf 'd\\177\\177')\"");
    EXPECT_EQ(paths.result, 0) << paths.errorOutput;
    EXPECT_NE(paths.output.find("\nsdz          ENABLED(A) PRIMARY      c0         SIMARRAY"),
              std::string::npos)
        << paths.output;
}

TEST(SimulatorTest, ATopologyWithCrLfOrWithoutItsLastLineFeedReadsTheSame) {
    const std::string example = dataFile("sim/two-path-disk.topology");
    ASSERT_EQ(example.back(), '\n');
    std::string crlf;
    for (const char c : example) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    // The last line, a path, without its line feed.
    const std::string texts[] = {example, crlf, example.substr(0, example.size() - 1)};
    std::vector<std::string> answers[3];
    for (size_t i = 0; i < 3; ++i) {
        // One server at a time: it is destroyed at the end of each pass, before the next one sets
        // the same environment variables. The same three commands run in the same order, so the
        // answers can be compared as whole vectors.
        const auto server = simulatedServer(texts[i]);
        std::vector<std::string>& answer = answers[i];
        for (const char* command :
             {"vxdisk list", "vxdisk list emc7_0a1", "vxdmpadm getsubpaths dmpnodename=emc7_0a1"}) {
            const ShellRun r = sh(std::string("timeout 10 ") + command);
            EXPECT_EQ(r.result, 0) << command << ": " << r.errorOutput;
            answer.push_back(r.output);
        }
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_EQ(answers[0], answers[2]);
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
    // Each offline reads the topology, changes one disk and replaces the whole file. If two read
    // the same text, the later one would undo the other's change and the count would fall below
    // 24. The shell waits for the background runs before it lists, or the count could be taken too
    // early.
    const ShellRun r = sh(offlines + "wait; vxdisk list | grep -c offline");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output, std::to_string(kDisks) + "\n");
    EXPECT_EQ(server->topologyText().rfind("# kept comment\n", 0), 0u);
}

TEST(SimulatorTest, UnknownNamesAndBadUsageFailOnStandardError) {
    const std::string topology = "disk d1 auto:cdsdisk - - online\n";
    const auto server = simulatedServer(topology);
    const std::string notFound =
        "VxVM vxdisk ERROR V-5-1-537 Device nope: Not in the configuration\n";
    const std::string vxdiskUsage =
        "VxVM vxdisk ERROR V-5-1-5150 Usage: vxdisk list [disk ...] | vxdisk offline disk ... | "
        "vxdisk online disk ...\n";
    const std::string vxdmpadmUsage =
        "VxVM vxdmpadm ERROR V-5-1-5150 Usage: vxdmpadm getsubpaths [dmpnodename=name]\n";
    const struct {
        const char* command;
        int32_t result;
        std::string errorOutput;
    } cases[] = {
        {"vxdisk list nope", 11, notFound},
        {"vxdisk offline d1 nope", 11, notFound},
        {"vxdmpadm getsubpaths dmpnodename=nope", 11,
         "VxVM vxdmpadm ERROR V-5-1-10910 dmpnodename nope is not a valid dmpnode name\n"},
        {"vxdisk", 1, vxdiskUsage},
        {"vxdisk frobnicate", 1, vxdiskUsage},
        {"vxdisk offline", 1, vxdiskUsage},
        {"vxdmpadm", 1, vxdmpadmUsage},
        {"vxdmpadm listctlr", 1, vxdmpadmUsage},
        {"vxdmpadm getsubpaths d1", 1, vxdmpadmUsage},
        {"vxdmpadm getsubpaths dmpnodename=d1 dmpnodename=d1", 1, vxdmpadmUsage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ShellRun r = sh(c.command);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput, c.errorOutput);
    }
    // A refused offline changes nothing, not even the disks it could find.
    EXPECT_EQ(server->topologyText(), topology);
}

}  // namespace

namespace {

// The caller of a simulator that may not write a topology. As root that is
// the user nobody, with a copy of the simulator and the topology in a
// folder of their own that nobody can enter (the build tree may lie where
// it cannot, in /root). As anyone else it is the same user with the write
// permission taken away, which binds them as it does not bind root.
class ForeignCaller {
  public:
    // Builds a folder with a copy of vxsim, the topology and a link vxdisk, since the program acts
    // by the name it is called by. printf gets the text as an argument to '%s', so percent signs
    // in it stay as they are. The modes let other users enter and read; the tests then set what
    // they need.
    explicit ForeignCaller(const std::string& topology) : topology_(folder_.file("topology")) {
        runShell("cp " + quoteShellWord(VXSIM_DIR) + "/vxsim " + folder_.quoted() +
                 " && ln -s vxsim " + quoted(folder_.file("vxdisk")) + " && printf '%s' " +
                 quoteShellWord(topology) + " >" + quoted(topology_) + " && chmod 755 " +
                 folder_.quoted() + " && chmod 644 " + quoted(topology_));
    }
    ForeignCaller(const ForeignCaller&) = delete;
    ForeignCaller& operator=(const ForeignCaller&) = delete;
    // The folder removes itself once the write permission is back.
    ~ForeignCaller() { runShell("chmod -R u+w " + folder_.quoted()); }

    const std::string& topology() const { return topology_; }
    const std::string& dir() const { return folder_.path(); }

    // Runs `arguments` of vxdisk as the caller, on the topology.
    ShellRun vxdisk(const std::string& arguments) const {
        // The variable is set inside the command text, so it travels with the command into the
        // second shell. As root that text is quoted once more, because two shells read it, the one
        // of runShell and the one that setpriv starts.
        const std::string command = "VXSIM_TOPOLOGY=" + quoted(topology_) + " " +
                                    quoted(folder_.file("vxdisk")) + " " + arguments;
        // Switching to another user takes root. --clear-groups drops the groups that root's
        // process would otherwise hand on, through which nobody could still be allowed to write.
        if (geteuid() != 0) {
            return runShell(command);
        }
        return runShell("setpriv --reuid=nobody --regid=nogroup --clear-groups -- /bin/sh -c " +
                        quoteShellWord(command));
    }

  private:
    static std::string quoted(const std::string& text) { return quoteShellWord(text); }
    // Has to stand before topology_: members are initialised in the order of their declaration,
    // and topology_ is built from folder_.file().
    TemporaryFolder folder_;
    std::string topology_;
};

TEST(SimulatorFaultTest, ATopologyThatCannotBeReadIsAnError) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    // A regular file whose read fails: the simulator's own memory from
    // offset 0, which is never mapped.
    const ShellRun failedRead = sh("VXSIM_TOPOLOGY=/proc/self/mem vxdisk list");
    // 2 is the status for trouble of the simulator's own, apart from 1 for bad usage and 11 for an
    // unknown name. Here the open succeeds and the read fails, so the error must be noticed while
    // reading and not be taken for an empty topology.
    EXPECT_EQ(failedRead.result, 2);
    EXPECT_EQ(failedRead.output, "");
    EXPECT_NE(failedRead.errorOutput.find("/mem: Input/output error\n"), std::string::npos)
        << failedRead.errorOutput;
    // A loop of two links fails at once, with the system's reason.
    TemporaryFolder links;
    runShell("cd " + links.quoted() + " && ln -s a b && ln -s b a");
    for (const std::string& topology :
         {std::string("/tmp"), std::string("/nonexistent/topology"), links.file("a")}) {
        SCOPED_TRACE(topology);
        const ShellRun r = sh("VXSIM_TOPOLOGY=" + topology + " timeout 60 vxdisk list");
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_NE(r.errorOutput.find("cannot read topology file " + topology), std::string::npos)
            << r.errorOutput;
    }
    EXPECT_NE(sh("VXSIM_TOPOLOGY=" + links.file("a") + " vxdisk list")
                  .errorOutput.find(": Too many levels of symbolic links\n"),
              std::string::npos);
    for (const char* unset : {"VXSIM_TOPOLOGY=", "env -u VXSIM_TOPOLOGY"}) {
        SCOPED_TRACE(unset);
        const ShellRun r = sh(std::string(unset) + " vxdisk list");
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput, "VxVM vxdisk ERROR V-5-1-0 VXSIM_TOPOLOGY is not set\n");
    }
}

TEST(SimulatorFaultTest, AnOfflineKeepsTheTopologysModeAndOwners) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    const std::string& topology = server->topologyPath();
    // As root, a file of another group's (which root's rule allows where
    // the group cannot write it): the replacement must stay that group's.
    runShell("chmod 640 " + quoteShellWord(topology) +
             (geteuid() == 0 ? " && chown root:nogroup " + quoteShellWord(topology) : ""));
    struct stat before {};
    ASSERT_EQ(stat(topology.c_str(), &before), 0);
    const ShellRun r = sh("vxdisk offline d1");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    struct stat after {};
    ASSERT_EQ(stat(topology.c_str(), &after), 0);
    // A new inode number proves that another file took the topology's place. Such a file starts
    // with the mode and owners of its maker, so without a step that carries them over, the 0640
    // and the group would be lost.
    EXPECT_NE(after.st_ino, before.st_ino) << "the topology was not replaced";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST(SimulatorFaultTest, OfflineThroughALinkChangesTheRealFile) {
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    const std::string link = server->topologyPath() + ".link";
    ASSERT_EQ(symlink(server->topologyPath().c_str(), link.c_str()), 0);
    const ShellRun r = sh("VXSIM_TOPOLOGY=" + quoteShellWord(link) + " vxdisk offline d1");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    struct stat info {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it,
    // so S_ISLNK could not hold.
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced by a file";
    EXPECT_NE(server->topologyText().find("disk d1 auto:cdsdisk - - offline"), std::string::npos);
    // One file, one lock, whichever name was used.
    EXPECT_NE(access((server->topologyPath() + ".lock").c_str(), F_OK), -1);
    EXPECT_EQ(access((link + ".lock").c_str(), F_OK), -1);
    unlink(link.c_str());
}

// Replacing a file by renaming a new one over it needs write permission on the folder, not on the
// file. The open folder here would let that succeed, so the refusal must come from a check of the
// file itself, made before anything is written beside it.
TEST(SimulatorFaultTest, OfflineOfATopologyTheCallerMayNotWriteIsRefused) {
    const std::string topology = "disk d1 auto:cdsdisk - - online\n";
    ForeignCaller caller(topology);
    // The folder is open to the caller, the file is not: only the file's
    // own permission can refuse the change.
    runShell("chmod 777 " + quoteShellWord(caller.dir()) + " && chmod 444 " +
             quoteShellWord(caller.topology()));
    const ShellRun r = caller.vxdisk("offline d1");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errorOutput, "VxVM vxdisk ERROR V-5-1-0 permission denied: cannot change " +
                                 caller.topology() + ": Permission denied\n");
    EXPECT_EQ(runShell("cat " + quoteShellWord(caller.topology())).output, topology);
    struct stat info {};
    ASSERT_EQ(stat(caller.topology().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    // Nor is anything made beside it: no lock, no count.
    EXPECT_EQ(runShell("ls -A " + quoteShellWord(caller.dir())).output,
              "topology\nvxdisk\nvxsim\n");
}

TEST(SimulatorFaultTest, NoIndexIsWrittenBesideATopologyTheCallerMayNotChange) {
    // Large and settled, so that it would be indexed; the folder open to the
    // caller, the file not.
    std::string topology;
    for (int i = 0; i < 4000; ++i) {
        topology += "disk big" + std::to_string(i) + " auto:cdsdisk - - online\npath big" +
                    std::to_string(i) + " sd" + std::to_string(i) + " ENABLED(A) PRIMARY c0\n";
    }
    // Starts with an empty topology, which the next statement overwrites. The stream there is a
    // temporary and closes at the end of its statement, so the text is complete before the modes
    // and the time are set.
    ForeignCaller caller("");
    // Written from here: more than a command line's one argument holds.
    std::ofstream(caller.topology()) << topology;
    // touch comes last, as a write would set the time to now. It works on a file of mode 444
    // because setting a given time asks for ownership, not for write permission.
    runShell("chmod 777 " + quoteShellWord(caller.dir()) + " && chmod 444 " +
             quoteShellWord(caller.topology()) + " && touch -d '1 hour ago' " +
             quoteShellWord(caller.topology()));
    for (int i = 0; i < 2; ++i) {
        const ShellRun r = caller.vxdisk("list big3999");
        EXPECT_EQ(r.result, 0) << r.errorOutput;
        EXPECT_EQ(r.output.rfind("Device:    big3999\n", 0), 0u) << r.output.substr(0, 200);
    }
    EXPECT_EQ(runShell("ls -A " + quoteShellWord(caller.dir())).output,
              "topology\nvxdisk\nvxsim\n");
    // The caller's own to change, the same file is indexed.
    runShell(std::string(geteuid() == 0 ? "chown nobody " : "true ") +
             quoteShellWord(caller.topology()) + " && chmod 644 " +
             quoteShellWord(caller.topology()) + " && touch -d '1 hour ago' " +
             quoteShellWord(caller.topology()));
    EXPECT_EQ(caller.vxdisk("list big3999").result, 0);
    EXPECT_NE(runShell("ls -A " + quoteShellWord(caller.dir())).output.find("topology.index"),
              std::string::npos);
}

TEST(SimulatorFaultTest, ACallCountThatCannotBeKeptFailsLoudly) {
    ForeignCaller caller("disk d1 auto:cdsdisk - - online\nfault call=1 exit=7\n");
    // The caller can read the folder but not write it: no counter, no lock.
    runShell("chmod 555 " + quoteShellWord(caller.dir()));
    // To honour call=1 the simulator has to keep a count beside the topology, which it cannot do
    // in this folder. It must stop with its own status 2, neither firing the fault as though this
    // were the first call nor answering as though there were no fault.
    const ShellRun r = caller.vxdisk("list d1");
    EXPECT_EQ(r.result, 2) << "7: the fault fired without a count";
    EXPECT_EQ(r.errorOutput.rfind("VxVM vxdisk ERROR V-5-1-0 cannot count invocations: cannot "
                                  "open " +
                                      caller.topology() + ".lock",
                                  0),
              0u)
        << r.errorOutput;

    // A count that is a link, where the lock could be taken.
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    server->injectFault("call=1 exit=7");
    const std::string calls = server->topologyPath() + ".calls";
    runShell("ln -s /dev/null " + quoteShellWord(calls));
    const ShellRun linked = sh("vxdisk list d1");
    // The link stands where the count is kept. Followed to /dev/null, it would take each number
    // and give none back, so that each run would look like the first.
    EXPECT_EQ(linked.result, 2);
    EXPECT_EQ(linked.errorOutput,
              "VxVM vxdisk ERROR V-5-1-0 cannot count invocations: cannot open " + calls +
                  ": it is a symbolic link\n");
}

TEST(SimulatorFaultTest, ACountedFaultAndAnOfflineTakeTheLockInTurn) {
    // The count's lock must be released before the offline takes it again:
    // held across, the offline would wait for itself forever.
    const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\nfault call=99 exit=1\n");
    // call=99 is not reached, but it makes the run count itself first. If the run hung, timeout
    // would end it with status 124; the echo puts the status into the output, where it is
    // compared.
    const ShellRun r = sh("timeout 20 vxdisk offline d1; echo status=$?");
    EXPECT_EQ(r.output, "status=0\n") << r.errorOutput;
    EXPECT_NE(server->topologyText().find("disk d1 auto:cdsdisk - - offline"), std::string::npos);
}

TEST(SimulatorFaultTest, AnOfflineThatFailsPartWayLeavesNoTemporaryFile) {
    std::string topology = "# padding to pass the file-size limit: " + std::string(2000, 'x') +
                           "\ndisk d1 auto:cdsdisk - - online\n";
    const auto server = simulatedServer(topology);
    // 512-byte blocks: the new topology cannot be written whole.
    const ShellRun r = sh("ulimit -f 1; vxdisk offline d1");
    EXPECT_NE(r.result, 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process without a word. The
    // text expected here can be printed only if the write comes back to the simulator as an error,
    // which also gives it the chance to remove its temporary file.
    EXPECT_NE(r.errorOutput.find("cannot replace"), std::string::npos) << r.errorOutput;
    EXPECT_EQ(server->topologyText(), topology);
    const std::string dir = server->topologyPath().substr(0, server->topologyPath().rfind('/'));
    const ShellRun left = sh("ls -a " + quoteShellWord(dir) + " | grep -c '\\.new\\.'");
    EXPECT_EQ(left.output, "0\n");
}

TEST(SimulatorFaultTest, AFaultOrTopologyWithATypoIsRefusedWithTheReason) {
    // A typo must never let a test pass for want of the fault it meant.
    const struct {
        // Given through injectFault; the rows whose mistake is in the topology leave it empty,
        // which counts as no fault. The topology text is put behind a valid disk line, so the
        // mistake comes after good input.
        const char* fault;
        std::string topology;
        // Part of the expected error. The last row shows where a quoted line is cut: "dsk " is 4
        // characters and 116 of the x follow, 120 in all, then three dots and the end of the line.
        // The long call number has 20 digits and does not fit in 64 bits, so it is refused like a
        // word.
        std::string reason;
    } cases[] = {
        {"anything exit=1", "", "unknown fault selector: anything"},
        {"any exti=1", "", "unknown fault action: exti=1"},
        {"any", "", "fault without an action: any"},
        {"call=x exit=1", "", "fault selector call=x: give the call's number, from 1"},
        {"call=0 exit=1", "", "fault selector call=0: give the call's number, from 1"},
        {"any exit=0", "", "fault action exit=0: give an exit status from 1 to 255"},
        {"any exit=256", "", "fault action exit=256: give an exit status from 1 to 255"},
        {"any exit=3x", "", "fault action exit=3x: give an exit status from 1 to 255"},
        {"any sleep=soon", "", "fault action sleep=soon: give seconds above 0, at most 86400"},
        {"any sleep=86401", "", "fault action sleep=86401: give seconds above 0, at most 86400"},
        {"any sleep=0", "", "fault action sleep=0: give seconds above 0, at most 86400"},
        {"any sleep=nan", "", "fault action sleep=nan: give seconds above 0, at most 86400"},
        {"call=99999999999999999999 exit=1", "",
         "fault selector call=99999999999999999999: give the call's number, from 1"},
        {"", "fault any garbage=1\n", "unknown fault action: garbage=1"},
        {"", "dsk d1 auto - - online\n", "cannot read line: dsk d1 auto - - online"},
        {"", "path ghost sdb\n", "path for unknown disk: path ghost sdb"},
        // Quoted input is cut: a line of any length is not copied whole.
        {"", "dsk " + std::string(100000, 'x') + "\n",
         "cannot read line: dsk " + std::string(116, 'x') + "...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + c.topology);
        const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n" + c.topology);
        server->injectFault(c.fault);
        const ShellRun r = sh("vxdisk list");
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput.rfind("VxVM vxdisk ERROR V-5-1-0 ", 0), 0u) << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(c.reason), std::string::npos) << r.errorOutput;
    }
}

}  // namespace

namespace {

// A disk with two paths of its own controllers, states and enclosure.
const std::string kTwoPathDisk = dataFile("sim/two-path-disk.topology");

TEST(SimulatorFormatTest, TheDetailOfOneDiskIsWholeAsTheVolumeManagerPrintsIt) {
    const auto server = simulatedServer(kTwoPathDisk);
    const ShellRun r = sh("vxdisk list emc7_0a1");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    expectFile(r.output, "sim/vxdisk-list-emc7_0a1.out");
}

TEST(SimulatorFormatTest, TheDetailShowsADiskOfflineAndWithoutNamesSo) {
    // A disk without a path line, and with "-" for both names: its path count is 0 and its names
    // are printed empty. auto:none is split at the colon, the first part shown as the type and the
    // second as the format.
    const auto server = simulatedServer(kTwoPathDisk + "disk spare auto:none - - offline\n");
    const ShellRun r = sh("vxdisk list spare | grep -E '^(type|disk|group|info|flags|numpaths):'");
    EXPECT_EQ(r.output,
              "type:      auto\n"
              "disk:      name= id=1765000000.12.simhost\n"
              "group:     name= id=1765000000.10.simhost\n"
              "info:      format=none,privoffset=256,pubslice=3,privslice=3\n"
              "flags:     private autoconfig\n"
              "numpaths:   0\n");
    // Several names: their blocks in turn, a blank line between.
    EXPECT_EQ(sh("vxdisk list emc7_0a1 spare").output,
              sh("vxdisk list emc7_0a1").output + "\n" + sh("vxdisk list spare").output);
}

TEST(SimulatorFormatTest, ThePathListingsShowEachPathsOwnController) {
    const auto server = simulatedServer(kTwoPathDisk);
    expectFile(sh("vxdmpadm getsubpaths dmpnodename=emc7_0a1").output,
               "sim/vxdmpadm-getsubpaths-emc7_0a1.out");
    expectFile(sh("vxdmpadm getsubpaths").output, "sim/vxdmpadm-getsubpaths.out");
}

TEST(SimulatorFormatTest, AnswersTheSameByFullPathByPathAndAsVxsim) {
    const auto server = simulatedServer(kTwoPathDisk);
    const std::string dir = quoteShellWord(VXSIM_DIR);
    for (const char* arguments : {"list", "list emc7_0a1", "list nope"}) {
        SCOPED_TRACE(arguments);
        const ShellRun onPath = sh(std::string("vxdisk ") + arguments);
        // A link called vxdisk and vxsim with "vxdisk" as its first argument must act as the same
        // command. The unknown name is among the arguments so that the error text, too, is seen
        // not to depend on how the program was called.
        for (const std::string& program : {dir + "/vxdisk", dir + "/vxsim vxdisk"}) {
            const ShellRun r = sh(program + " " + arguments);
            EXPECT_EQ(r.result, onPath.result) << program;
            EXPECT_EQ(r.output, onPath.output) << program;
            EXPECT_EQ(r.errorOutput, onPath.errorOutput) << program;
        }
    }
    EXPECT_EQ(sh(dir + "/vxdmpadm getsubpaths").output, sh("vxdmpadm getsubpaths").output);
}

}  // namespace

namespace {

// The value of `name`, or "(unset)".
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

TEST(SimulatedServerTest, SetsTheEnvironmentForItsLifeAndThenPutsItBack) {
    const std::string savedPath = variable("PATH");
    // Known values before the server starts: a fixed PATH, one variable unset and one set. So both
    // ways of putting back are seen, removing VXSIM_TOPOLOGY and giving VXSIM_FAULT its old value.
    setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    unsetenv("VXSIM_TOPOLOGY");
    setenv("VXSIM_FAULT", "any exit=9", 1);
    std::string folder;
    {
        const auto server = simulatedServer("disk d1 auto:cdsdisk - - online\n");
        folder = server->privateFolder();
        EXPECT_EQ(variable("PATH"), std::string(VXSIM_DIR) + ":/usr/local/bin:/usr/bin:/bin");
        EXPECT_EQ(variable("VXSIM_TOPOLOGY"), server->topologyPath());
        EXPECT_EQ(variable("VXSIM_FAULT"), "(unset)");
        EXPECT_EQ(sh("vxdisk list | wc -l").output, "2\n");
    }
    EXPECT_EQ(variable("PATH"), "/usr/local/bin:/usr/bin:/bin");
    EXPECT_EQ(variable("VXSIM_TOPOLOGY"), "(unset)");
    EXPECT_EQ(variable("VXSIM_FAULT"), "any exit=9");
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << folder << " is left behind";
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("VXSIM_FAULT");
}

TEST(SimulatedServerTest, ATopologyFileThatIsNotARegularFileIsRefusedAtOnce) {
    const TemporaryFolder folder;
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& topology : {fifo, folder.path()}) {
        SCOPED_TRACE(topology);
        // In a child of its own: opening a FIFO to read can wait for a
        // writer forever, which the alarm ends.
        const int status = waitStatusOfChild(10, [&topology] {
            vxsim::SimulatedServer::Setup setup;
            setup.simulatorDir = VXSIM_DIR;
            setup.topologyFile = topology;
            std::string problem;
            // The child reports by its exit status: a failed expectation in it would not be known
            // to the test in the parent. 0 means refused with the exact reason, 1 anything else.
            const bool refused =
                vxsim::SimulatedServer::prepare(setup, problem) == nullptr &&
                problem == "cannot read topology " + topology + ": not a regular file";
            return refused ? 0 : 1;
        });
        // The status is that of wait, so WEXITSTATUS may be read only where WIFEXITED holds. A
        // child ended by the alarm died of a signal, and then WIFEXITED is false.
        ASSERT_NE(status, -1);
        EXPECT_TRUE(WIFEXITED(status)) << "it waited for a writer";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "not refused as it should be";
    }
}

}  // namespace

namespace {

// A server large enough to be indexed: `count` disks of two paths, the
// file's last change an hour back, so that it is settled.
std::unique_ptr<vxsim::SimulatedServer> largeServer(int count, const std::string& extra = "") {
    std::string text = extra;
    for (int i = 0; i < count; ++i) {
        // Starting at 10000 gives each name five digits at the counts used here, so no name is the
        // beginning of another: disk 7 is emc0_10007 with the paths sd7a and sd7b.
        const std::string name = "emc0_" + std::to_string(10000 + i);
        text += "disk " + name + " auto:cdsdisk " + name + " datadg online\n";
        text += "path " + name + " sd" + std::to_string(i) + "a ENABLED(A) PRIMARY c0 EMC emc0\n";
        text += "path " + name + " sd" + std::to_string(i) + "b ENABLED SECONDARY c1 EMC emc0\n";
    }
    auto server = simulatedServer(text);
    runShell("touch -d '1 hour ago' " + quoteShellWord(server->topologyPath()));
    return server;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// What the queries for single disks answer.
std::vector<std::string> namedAnswers() {
    std::vector<std::string> answers;
    // One disk, two disks out of the file's order, the paths of one disk and two unknown names, so
    // that what is not found is compared as well as what is.
    for (const char* command : {"vxdisk list emc0_10000", "vxdisk list emc0_11999 emc0_10007",
                                "vxdmpadm getsubpaths dmpnodename=emc0_11000", "vxdisk list nope",
                                "vxdmpadm getsubpaths dmpnodename=nope"}) {
        const ShellRun r = sh(command);
        answers.push_back(std::to_string(r.result) + "\n" + r.output + r.errorOutput);
    }
    return answers;
}

TEST(SimulatorIndexTest, ALargeServersQueriesAnswerThroughTheIndexAsThroughAWholeRead) {
    const auto server = largeServer(2000);
    const std::string index = server->topologyPath() + ".index";
    EXPECT_FALSE(exists(index));
    const std::vector<std::string> whole = namedAnswers();
    // Two answers are checked against fixed text, because two rounds that are wrong in the same
    // way would still be equal.
    EXPECT_EQ(whole[0].rfind("0\nDevice:    emc0_10000\n", 0), 0u) << whole[0];
    EXPECT_EQ(whole[3], "11\nVxVM vxdisk ERROR V-5-1-537 Device nope: Not in the configuration\n");
    // The first whole read wrote the index; the same queries now read it.
    ASSERT_TRUE(exists(index));
    EXPECT_EQ(namedAnswers(), whole);
}

TEST(SimulatorIndexTest, ANamedQueryReadsItsDisksAloneThroughTheIndex) {
    // The answers alone cannot tell the index from a whole read, which
    // gives the same: what is read can. Only the disks asked for, with
    // their own paths, and nothing once the file has changed.
    const auto server = largeServer(2000);
    sh("vxdisk list >/dev/null");
    vxsim::HeldTopology held;
    std::string problem;
    ASSERT_TRUE(vxsim::holdTopology(server->topologyPath(), held, problem)) << problem;
    vxsim::Topology read;
    // holdTopology comes first, as loadIndexed answers for the file held. The disks come back in
    // the order asked, not in that of the file, where emc0_10007 stands first.
    ASSERT_TRUE(vxsim::loadIndexed(held, {"emc0_11000", "emc0_10007"}, read));
    ASSERT_EQ(read.disks.size(), 2u);
    std::vector<std::string> seen;
    for (const vxsim::Disk& disk : read.disks) {
        std::string paths;
        for (const vxsim::Path& path : disk.paths) {
            paths += " " + path.name;
        }
        seen.push_back(disk.name + paths);
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"emc0_11000 sd1000a sd1000b", "emc0_10007 sd7a sd7b"}));
    // touch alters no byte, just the time, which is enough for the index to be refused. A new
    // HeldTopology is taken, as the first was made before the change.
    runShell("touch " + quoteShellWord(server->topologyPath()));
    vxsim::HeldTopology changed;
    ASSERT_TRUE(vxsim::holdTopology(server->topologyPath(), changed, problem)) << problem;
    vxsim::Topology stale;
    EXPECT_FALSE(vxsim::loadIndexed(changed, {"emc0_11000"}, stale));
}

TEST(SimulatorIndexTest, AChangedTopologyIsReadWholeAgain) {
    const auto server = largeServer(2000);
    const std::string& topology = server->topologyPath();
    sh("vxdisk list >/dev/null");
    ASSERT_TRUE(exists(topology + ".index"));
    // The cases build on one another and must stay in this order: the first leaves the one
    // "offline" in the file that the second looks for and turns back. "online " with its blank is
    // 7 characters, as "offline" is, so the size stays the same.
    const struct {
        const char* name;
        std::string change;  // a shell command on the topology, $t
        const char* command;
        std::string expected;
    } cases[] = {
        {"an offline, which replaces the file", "vxdisk offline emc0_10005",
         "vxdisk list emc0_10005 | grep -c '^flags: *online'", "0\n"},
        // Of the same size: only the time of the change tells it.
        {"an edit in place",
         "printf 'online ' | dd of=\"$t\" bs=1 seek=$(grep -bo 'offline' \"$t\" | head -n1 | "
         "cut -d: -f1) conv=notrunc 2>/dev/null",
         "vxdisk list emc0_10005 | grep -c '^flags: *online'", "1\n"},
        {"a path added at the end",
         "echo 'path emc0_10009 sdzz ENABLED PRIMARY c9 EMC emc0' >>\"$t\"",
         "vxdmpadm getsubpaths dmpnodename=emc0_10009 | grep -c sd", "3\n"},
        {"a fault added", "echo 'fault args=vxdisk,list,emc0_10001 exit=9' >>\"$t\"",
         "vxdisk list emc0_10001 >/dev/null; echo $?", "9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sh("t=" + quoteShellWord(topology) + "; " + c.change);
        EXPECT_EQ(sh(c.command).output, c.expected);
        // Settled again, and indexed again by the next whole read.
        runShell("touch -d '1 hour ago' " + quoteShellWord(topology));
        sh("vxdisk list >/dev/null");
        // Asked again, now that the file is settled and a whole read has gone before: the first
        // answer had to come from a whole read, this one may come through the index, and they must
        // agree.
        EXPECT_EQ(sh(c.command).output, c.expected);
    }
}

TEST(SimulatorIndexTest, NoIndexIsKeptWhereItWouldNotServe) {
    // A small server is read whole as fast; a fresh file may still change
    // within the same tick of the clock.
    const auto small = simulatedServer("disk d1 auto:cdsdisk - - online\n");
    runShell("touch -d '1 hour ago' " + quoteShellWord(small->topologyPath()));
    sh("vxdisk list >/dev/null");
    EXPECT_FALSE(exists(small->topologyPath() + ".index"));
    const auto fresh = largeServer(2000);
    // Sets the time to now, after largeServer had set it back by an hour; the size alone would
    // call for an index.
    runShell("touch " + quoteShellWord(fresh->topologyPath()));
    sh("vxdisk list >/dev/null");
    EXPECT_FALSE(exists(fresh->topologyPath() + ".index"));
}

TEST(SimulatorIndexTest, AnIndexThatIsNotOneOfItsOwnIsReadAround) {
    const auto server = largeServer(2000);
    const std::string& topology = server->topologyPath();
    const std::vector<std::string> whole = namedAnswers();
    TemporaryFolder folder;
    const std::string victim = folder.file("victim");
    runShell("echo precious >" + quoteShellWord(victim));
    // Two files of junk and two links: one where the index is read, one under the name .index.new,
    // with the index removed so that the next whole read wants to write it. The answers must stay
    // the same each time, and neither link may be written through to the victim.
    for (const std::string& planted :
         {std::string("printf 'VXSIMIDXjunk' >\"$t.index\""),
          std::string("head -c 100000 /dev/urandom >\"$t.index\""),
          "ln -sf " + quoteShellWord(victim) + " \"$t.index\"",
          "ln -sf " + quoteShellWord(victim) + " \"$t.index.new\"; rm -f \"$t.index\""}) {
        SCOPED_TRACE(planted);
        sh("t=" + quoteShellWord(topology) + "; " + planted);
        EXPECT_EQ(namedAnswers(), whole);
        EXPECT_EQ(runShell("cat " + quoteShellWord(victim)).output, "precious\n");
    }
    if (geteuid() == 0) {
        // A true index, but a third user's: not trusted, and replaced by
        // the next whole read with one of root's.
        const std::string index = quoteShellWord(topology + ".index");
        sh("vxdisk list >/dev/null");
        runShell("chown nobody " + index);
        EXPECT_EQ(namedAnswers(), whole);
        EXPECT_EQ(runShell("stat -c %U " + index).output, "root\n");
    }
}

}  // namespace
