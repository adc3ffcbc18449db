// SPDX-License-Identifier: Apache-2.0
// mpio-probe run as root on a shared server: nothing another user controls
// steers its file operations, nothing from outside reaches the terminal
// raw, and a command that hangs is ended however it behaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ExpectedCommands.h"
#include "ProbeRun.h"

namespace {

std::string contentOf(const std::string& path) {
    return runShell("cat " + quoteShellWord(path) + " 2>/dev/null || echo MISSING").output;
}

// How many processes carry `marker` in their environment, this shell's
// own lookup left out.
std::string processesMarked(const std::string& marker) {
    return runShell("grep -lsa " + quoteShellWord(marker) +
                    " /proc/[0-9]*/environ | grep -v /self/ | wc -l")
        .output;
}

TEST(ProbePrivateFolderTest, WhatIsSwappedInForTheFolderIsLeftAlone) {
    // The owner of TMPDIR renames the private folder while a command runs
    // and puts something else in its place: a link to another folder, or
    // an empty folder of its own, which must not be taken for the probe's.
    TemporaryFolder victim;
    for (const char* name : {"topology", "topology.lock", "topology.calls", "args.log", "keep"}) {
        runShell("echo precious >" + quoteShellWord(victim.file(name)));
    }
    for (const std::string& replace :
         {"ln -s " + victim.quoted() + " $d", std::string("mkdir $d")}) {
        SCOPED_TRACE(replace);
        TemporaryFolder tmp;
        const ShellRun r = runShell(
            "t=" + tmp.quoted() + "; VXSIM_FAULT='any sleep=1' TMPDIR=$t " + probeCommand() +
            " --simulate list >/dev/null 2>&1 & p=$!; i=0; "
            "while ! ls $t/mpio-probe.* >/dev/null 2>&1 && [ $i -lt 400 ]; do sleep 0.01; "
            "i=$((i+1)); done; d=$(ls -d $t/mpio-probe.*); mv $d $t/moved && " +
            replace + "; wait $p; ls -A $t/moved | wc -l; test -e $d && echo replacement kept");
        EXPECT_EQ(r.output, "0\nreplacement kept\n") << r.errorOutput;
        for (const char* name :
             {"topology", "topology.lock", "topology.calls", "args.log", "keep"}) {
            EXPECT_EQ(contentOf(victim.file(name)), "precious\n") << name;
        }
    }
}

TEST(ProbePrivateFolderTest, SigpipeLeavesNothingBehind) {
    TemporaryFolder tmp;
    for (const char* pipeline :
         {"--simulate list | true", "--simulate --trace list 2>&1 | head -c1",
          "--simulate --json list | head -c1"}) {
        SCOPED_TRACE(pipeline);
        runShell("TMPDIR=" + tmp.quoted() + " " + probeCommand() + " " + pipeline);
        EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n");
    }
}

// Runs `command` as the unprivileged user nobody.
std::string asNobody(const std::string& command) {
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups -- /bin/sh -c " +
           quoteShellWord(command);
}

TEST(ProbeSharedTopologyTest, FilesPlantedBesideItAreNeverFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    for (const char* mode : {"1777", "0777"}) {
        SCOPED_TRACE(std::string("shared folder of mode ") + mode);
        TemporaryFolder shared;
        TemporaryFolder victim;
        runShell("chmod " + std::string(mode) + " " + shared.quoted() + " && echo precious >" +
                 quoteShellWord(victim.file("file")));
        const std::string topology = shared.file("topology");
        runShell("printf 'disk d1 auto:cdsdisk - - online\\npath d1 sdb\\npath d1 sdc\\n' >" +
                 quoteShellWord(topology));
        const struct {
            const char* planted;
            const char* arguments;
            const char* fault;
        } cases[] = {
            {"topology.lock", "offline --yes d1", ""},
            {"topology.calls", "list", "call=99 exit=1"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.planted);
            // A link to a file root owns, and one to where no file is yet.
            for (const std::string& target : {victim.file("file"), victim.file("absent")}) {
                runShell(asNobody("ln -sf " + quoteShellWord(target) + " " +
                                  quoteShellWord(shared.file(c.planted))));
                const ShellRun r =
                    runShell("VXSIM_FAULT=" + quoteShellWord(c.fault) + " " + probeCommand() +
                             " --topology " + quoteShellWord(topology) + " " + c.arguments);
                EXPECT_EQ(r.result, 1);
                EXPECT_NE(r.errorOutput.find("it is a symbolic link"), std::string::npos)
                    << r.errorOutput;
                EXPECT_EQ(contentOf(victim.file("file")), "precious\n");
                EXPECT_EQ(contentOf(victim.file("absent")), "MISSING\n");
                runShell("rm -f " + quoteShellWord(shared.file(c.planted)));
            }
            // What is not a link is refused too: a plain file of the other
            // user's, and what root's own hands could have made where hard
            // links are not protected or in a folder root shares.
            const std::string planted = quoteShellWord(shared.file(c.planted));
            for (const std::string& plant :
                 {asNobody("echo 1 >" + planted),
                  "ln " + quoteShellWord(victim.file("file")) + " " + planted,
                  "mkfifo " + planted}) {
                SCOPED_TRACE(plant);
                runShell(plant);
                const ShellRun r =
                    runShell("VXSIM_FAULT=" + quoteShellWord(c.fault) + " " + probeCommand() +
                             " --topology " + quoteShellWord(topology) + " " + c.arguments);
                EXPECT_EQ(r.result, 1);
                EXPECT_NE(r.errorOutput.find("not a regular file of one link owned by the "
                                             "topology's owner, root or the caller"),
                          std::string::npos)
                    << r.errorOutput;
                EXPECT_EQ(contentOf(victim.file("file")), "precious\n");
                runShell("rm -f " + planted);
            }
        }
        EXPECT_EQ(contentOf(topology),
                  "disk d1 auto:cdsdisk - - online\npath d1 sdb\npath d1 sdc\n");
    }
}

TEST(ProbeEscapeTest, TextFromOutsideReachesTheTerminalEscaped) {
    TemporaryFolder folder;
    const std::string topology = folder.file("t");
    runShell(
        "printf 'disk %%1B[31mx auto - - online\\npath %%1B[31mx %%1B[32msd\\npath "
        "%%1B[31mx sdc\\n' >" +
        quoteShellWord(topology));
    const std::string red = "\"$(printf '\\033[31mx')\"";
    const std::string onTopology = probeCommand() + " --topology " + quoteShellWord(topology);
    const struct {
        const char* name;
        std::string command;
        const char* escaped = "\\x1b[3";
    } cases[] = {
        {"the volume manager's error text",
         "VXSIM_FAULT='args=vxdisk,list exit=1 stderr=%1B[31mred' " + probeCommand() +
             " --simulate list"},
        {"a device echoed by is", onTopology + " is " + red},
        {"a device echoed by offline", onTopology + " offline --yes " + red},
        {"a device echoed by a usage error", onTopology + " offline " + red},
        {"path names", onTopology + " paths " + red},
        {"the loader's message", probeCommand() + " --plugin " CRAFTED_SYMBOL_PLUGIN " list"},
        {"the doctor's detail and advice",
         probeCommand() + " --plugin " CRAFTED_SYMBOL_PLUGIN " doctor"},
        {"the JSON document", onTopology + " --json paths " + red, "\\u001b[3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = runShell(c.command);
        EXPECT_EQ((r.output + r.errorOutput).find('\x1b'), std::string::npos)
            << r.output << r.errorOutput;
        EXPECT_NE((r.output + r.errorOutput).find(c.escaped), std::string::npos)
            << r.output << r.errorOutput;
    }
}

TEST(ProbeTimeoutTest, AHangingCommandIsStoppedAndNothingIsLeft) {
    // Every command hangs; the marker finds any process left behind.
    const std::string marker = "VXDMP_TIMEOUT_TEST=" + std::to_string(getpid());
    const ShellRun r = runShell(marker + " VXSIM_FAULT='any sleep=5' " + probeCommand() +
                                " --simulate --timeout 1 list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput, "mpio-probe: timed out after 1 s waiting for: " +
                                 expected::onlineDiskListing() + " (its processes were ended)\n");
    EXPECT_EQ(processesMarked(marker), "0\n") << "a process of the stopped command is still there";
}

TEST(ProbeTimeoutTest, ACommandThatIgnoresSigtermAndClosesItsStreamsIsEndedToo) {
    // The runner returns once the pipes close; what the command left
    // running must still be gone before the probe says so.
    TemporaryFolder bin;
    runShell("printf '#!/bin/sh\\ntrap \"\" TERM\\nexec >/dev/null 2>&1\\nsleep 30 &\\nwait\\n' >" +
             quoteShellWord(bin.file("vxdisk")) + " && chmod +x " +
             quoteShellWord(bin.file("vxdisk")));
    const std::string marker = "VXDMP_TIMEOUT_TEST=" + std::to_string(getpid()) + "-term";
    const ShellRun r = runShell(marker + " PATH=" + bin.quoted() + ":/usr/bin:/bin " +
                                probeCommand() + " --timeout 1 list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errorOutput, "mpio-probe: timed out after 1 s waiting for: " +
                                 expected::onlineDiskListing() + " (its processes were ended)\n");
    EXPECT_EQ(processesMarked(marker), "0\n");
}

TEST(ProbeTimeoutTest, ALongerLimitLetsACommandFinish) {
    const ShellRun r = runProbe("--simulate --timeout 5 --no-headings list 2>&1");
    EXPECT_EQ(r.result, 0);
    EXPECT_NE(r.output.find("/dev/vx/dmp/emc0_01a2"), std::string::npos) << r.output;
    const ShellRun slow = runShell("VXSIM_FAULT='args=vxdisk,list sleep=2' " + probeCommand() +
                                   " --simulate --timeout 5 --no-headings list");
    EXPECT_EQ(slow.result, 0) << slow.errorOutput;
    EXPECT_EQ(slow.errorOutput, "");
}

TEST(ProbeTimeoutTest, TheDoctorIsWatchedAndTracedLikeEveryCommand) {
    const ShellRun r = runShell("LC_ALL=C VXSIM_FAULT='any sleep=5' " + probeCommand() +
                                " --simulate --timeout 1 --trace doctor");
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(r.output.find("FAIL  read-only listing  "), std::string::npos) << r.output;
    // The shell's status depends on which signal ended it.
    const std::string trace =
        std::regex_replace(withoutTimings(r.errorOutput), std::regex("result [0-9-]+"), "result R");
    EXPECT_EQ(trace,
              "mpio-probe: trace: #1 result R in N s, output 0 bytes, error 0 bytes, timed out: " +
                  expected::onlineDiskListing() +
                  "\nmpio-probe: timed out after 1 s waiting for: " +
                  expected::onlineDiskListing() + " (its processes were ended)\n");
}

// LeakSanitizer needs a process of its own at exit, which the limit of
// processes forbids.
#ifndef VXDMP_SANITIZED_BUILD
TEST(ProbeTimeoutTest, AtTheProcessLimitNothingRuns) {
    // At its limit of processes a user cannot start the plug-in's process.
    // Root has no such limit: there, the user nobody runs a copy of the
    // probe's tree in a folder it can enter, with a TMPDIR it can write.
    TemporaryFolder tree;
    const std::string bin = std::string(MPIO_PROBE).substr(0, std::string(MPIO_PROBE).rfind('/'));
    const std::string root = quoteShellWord(bin.substr(0, bin.rfind('/')));
    runShell("cd " + root + " && cp -a bin/mpio-probe lib libexec share " + tree.quoted() +
             " 2>/dev/null; mkdir -p " + tree.quoted() + "/bin " + tree.quoted() + "/tmp && mv " +
             tree.quoted() + "/mpio-probe " + tree.quoted() + "/bin/ && chmod -R go+rX " +
             tree.quoted() + " && chmod 1777 " + tree.quoted() + "/tmp");
    const std::string command = "export TMPDIR=" + tree.quoted() + "/tmp; ulimit -u 1; exec " +
                                tree.quoted() + "/bin/mpio-probe --simulate --timeout 1 list";
    const ShellRun r =
        runShell(geteuid() == 0
                     ? "cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups -- bash -c " +
                           quoteShellWord(command)
                     : "bash -c " + quoteShellWord(command));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errorOutput,
              "mpio-probe: cannot start the plug-in's process: fork: Resource temporarily "
              "unavailable\n");
    EXPECT_EQ(runShell("ls -A " + tree.quoted() + "/tmp | wc -l").output, "0\n");
}

TEST(ProbeTimeoutTest, UnderATightAddressSpaceCommandsAreWatchedOrNotRun) {
    // Under the sanitizers no program starts within such limits.
    TemporaryFolder tmp;
    for (const char* limit : {"12000", "16000"}) {
        SCOPED_TRACE(limit);
        const std::string marker = "VXDMP_TIMEOUT_TEST=" + std::to_string(getpid()) + "-" + limit;
        const ShellRun r = runShell("ulimit -v " + std::string(limit) + "; " + marker +
                                    " TMPDIR=" + tmp.quoted() + " VXSIM_FAULT='any sleep=8' " +
                                    probeCommand() + " --simulate --timeout 1 list");
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.output, "");
        const bool watched = r.errorOutput.find("timed out after 1 s") != std::string::npos;
        const bool refused = r.errorOutput.rfind("mpio-probe: cannot watch commands: ", 0) == 0;
        EXPECT_TRUE(watched || refused) << r.errorOutput;
        EXPECT_EQ(processesMarked(marker), "0\n");
        EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n");
    }
}
#endif

}  // namespace
