// SPDX-License-Identifier: Apache-2.0
// A server captured and replayed: every view of a replay is the view of
// the live server; a capture of any bytes comes back whole; a damaged one
// is refused before anything runs; vxsim serves one to any host; and why
// says, in a line, what made a device multipath or not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "CaptureFile.h"
#include "ProbeRun.h"

namespace {

using Json = nlohmann::json;

// The views of a server, each as a probe's arguments after the way to the
// server (--simulate, or --replay FILE).
const char* const kViews[] = {
    "list",
    "--raw list",
    "--json list",
    "--no-headings --trace list",
    "--json --trace=full list",
    "paths emc0_01a3",
    "--raw paths emc_clariion0_57",
    "is emc0_01a2",
    "is sdf",
    "--json is emc0_01a9",
    "why emc0_01a2",
    "why sdf",
    "--json why emc0_01a9",
    "why emc0_01a7",
    "doctor",
};

// A view as a user sees it, both streams, the exit status, and timings
// written as N s, since no two runs take the same time.
std::string viewOf(const std::string& command) {
    const ShellRun r = runShell("LC_ALL=C " + command);
    const std::string text = "status " + std::to_string(r.result) + "\n--- out\n" + r.output +
                             "--- err\n" + r.errorOutput;
    return std::regex_replace(withoutTimings(text), std::regex("\"seconds\": [0-9.e+-]+"),
                              "\"seconds\": N");
}

TEST(ProbeCaptureTest, AReplayShowsWhatTheServerShowed) {
    // The example server, and with each kind of fault the simulator has.
    const char* const kFaults[] = {
        "",
        "args=vxdmpadm,getsubpaths,dmpnodename=emc0_01a2 exit=3 stderr=boom",
        "args=vxdisk,list,sdf garbage",
        "args=vxdisk,list,emc0_01a3 stderr=warning%0Aonly",
        "any sleep=0.01",
    };
    for (const char* fault : kFaults) {
        SCOPED_TRACE(fault);
        TemporaryFolder folder;
        const std::string capture = folder.file("server.capture");
        const std::string onServer =
            "LC_ALL=C VXSIM_FAULT=" + quoteShellWord(fault) + " " + probeCommand();
        // Unmasked, the replay is the server as it showed itself.
        const ShellRun made = runShell(onServer + " --simulate --no-mask capture --output " +
                                       quoteShellWord(capture));
        EXPECT_EQ(made.result, 0) << made.errorOutput;
        EXPECT_NE(made.errorOutput.find("mpio-probe: wrote "), std::string::npos)
            << made.errorOutput;
        // No volume manager, simulated or real, where it is replayed.
        const std::string replayed =
            "PATH=/usr/bin:/bin " + probeCommand() + " --quiet --replay " + quoteShellWord(capture);
        for (const char* view : kViews) {
            SCOPED_TRACE(view);
            EXPECT_EQ(viewOf(replayed + " " + view), viewOf(onServer + " --simulate " + view));
        }
    }
}

TEST(ProbeCaptureTest, AServerOfAnyBytesComesBackWhole) {
    // Names with escapes, quotes, UTF-8 and bytes that are none, and output
    // that is binary.
    TemporaryFolder folder;
    const std::string topology = folder.file("t");
    runShell(
        "printf 'disk %%1B[31mred auto - - online\\npath %%1B[31mred sdb\\npath %%1B[31mred "
        "sdc\\ndisk it%%27s%%FF auto - - online\\npath it%%27s%%FF sdd\\npath it%%27s%%FF "
        "sde\\ndisk caf%%C3%%A9 auto - - online\\npath caf%%C3%%A9 sdf\\n' >" +
        quoteShellWord(topology));
    const std::string capture = folder.file("c");
    const std::string fault = "LC_ALL=C VXSIM_FAULT='args=vxdisk,list,caf%C3%A9 garbage' ";
    const ShellRun made =
        runShell(fault + probeCommand() + " --topology " + quoteShellWord(topology) +
                 " --no-mask capture -o " + quoteShellWord(capture));
    // grep takes the binary output for a file, and the listing fails: as
    // worth capturing as any.
    ASSERT_NE(made.errorOutput.find("mpio-probe: wrote "), std::string::npos) << made.errorOutput;
    // Read back, each of the volume manager's own answers is what the live
    // server gives, byte for byte, its binary output included.
    const std::string text = runShell("cat " + quoteShellWord(capture)).output;
    common::Capture read;
    std::string problem;
    ASSERT_TRUE(common::readCapture(text, "c", read, problem)) << problem;
    size_t compared = 0;
    for (const common::CapturedCommand& recorded : read.commands) {
        if (recorded.byPlugin) {
            continue;
        }
        SCOPED_TRACE(recorded.line);
        const ShellRun live =
            runShell(fault + "VXSIM_TOPOLOGY=" + quoteShellWord(topology) +
                     " PATH=" + quoteShellWord(VXSIM_DIR) + ":/usr/bin:/bin " + recorded.line);
        EXPECT_EQ(recorded.output, live.output);
        EXPECT_EQ(recorded.error, live.errorOutput);
        EXPECT_EQ(recorded.result, live.result);
        ++compared;
    }
    // The whole listing, and two listings of each of the three disks.
    EXPECT_EQ(compared, 8u);
    bool binary = false;
    for (const common::CapturedCommand& recorded : read.commands) {
        binary = binary || recorded.output.find('\0') != std::string::npos;
    }
    EXPECT_TRUE(binary) << "the garbage fault's NUL bytes are in the capture";
    // The file holds no escape, no byte that is not UTF-8, for cat to pass
    // to a terminal.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\xff'), std::string::npos);
    EXPECT_NE(text.find("\\x1b[31mred"), std::string::npos);
    EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos);
    // And it replays: the views of the hostile server are the live ones.
    const std::string replayed =
        "PATH=/usr/bin:/bin " + probeCommand() + " --quiet --replay " + quoteShellWord(capture);
    for (const char* view : {"list", "--raw list", "--json list", "--trace list"}) {
        SCOPED_TRACE(view);
        EXPECT_EQ(viewOf(replayed + " " + view), viewOf(fault + probeCommand() + " --topology " +
                                                        quoteShellWord(topology) + " " + view));
    }
}

TEST(ProbeCaptureTest, ACommandThatTimedOutThereTimesOutInTheReplay) {
    TemporaryFolder folder;
    const std::string capture = folder.file("c");
    const std::string hanging = "LC_ALL=C VXSIM_FAULT='args=vxdisk,list sleep=30' ";
    const ShellRun made = runShell(hanging + probeCommand() +
                                   " --simulate --timeout 1 capture -o " + quoteShellWord(capture));
    // What the server did is data the capture holds: the capture is made,
    // and says what it holds.
    EXPECT_EQ(made.result, 0) << made.errorOutput;
    EXPECT_NE(made.errorOutput.find("\nmpio-probe: the capture holds: #1 timed out: vxdisk list | "
                                    "grep online"),
              std::string::npos)
        << made.errorOutput;
    const std::string text = runShell("cat " + quoteShellWord(capture)).output;
    EXPECT_NE(text.find("timeout 1\n"), std::string::npos);
    EXPECT_NE(text.find("state timed-out\n"), std::string::npos) << text;
    // No limit given: the capture's own, and the same end as on the server.
    const ShellRun live = runShell(hanging + probeCommand() + " --simulate --timeout 1 list");
    const ShellRun replayed = runShell("PATH=/usr/bin:/bin " + probeCommand() +
                                       " --quiet --replay " + quoteShellWord(capture) + " list");
    EXPECT_EQ(replayed.result, live.result);
    EXPECT_EQ(replayed.errorOutput, live.errorOutput);
    EXPECT_EQ(replayed.errorOutput,
              "mpio-probe: timed out after 1 s waiting for: vxdisk list | grep online | grep -v "
              "DEVICE | awk '{print $1}' (its processes were ended)\n");
    // A limit given to the replay is the replay's, not the capture's.
    const ShellRun given =
        runShell("PATH=/usr/bin:/bin " + probeCommand() + " --quiet --timeout 0.3 --replay " +
                 quoteShellWord(capture) + " list");
    EXPECT_EQ(given.result, 1);
    EXPECT_EQ(given.errorOutput,
              "mpio-probe: timed out after 0.3 s waiting for: vxdisk list | grep online | grep -v "
              "DEVICE | awk '{print $1}' (its processes were ended)\n");
}

TEST(ProbeCaptureTest, AReplayTakesEachCommandsDurationFromTheCapture) {
    // Durations written in by hand, which no run here could take.
    TemporaryFolder folder;
    const std::string capture = quoteShellWord(folder.file("c"));
    runShell(probeCommand() + " --simulate capture -o " + capture +
             " && sed -i 's/^seconds .*/seconds 2.5/' " + capture);
    const ShellRun r = runShell("PATH=/usr/bin:/bin " + probeCommand() + " --replay " + capture +
                                " --json --trace list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    const Json commands = Json::parse(r.output).at("commands");
    ASSERT_EQ(commands.size(), 11u) << r.output;
    for (const Json& command : commands) {
        EXPECT_EQ(command.at("seconds"), 2.5) << command.dump();
    }
}

TEST(ProbeCaptureTest, ADamagedCaptureIsRefusedAndNothingRuns) {
    TemporaryFolder folder;
    const std::string capture = folder.file("good");
    ASSERT_EQ(runProbe("--simulate capture -o " + quoteShellWord(capture)).result, 0);
    // A volume manager that leaves a mark if anything runs it.
    runShell("mkdir " + folder.quoted() + "/bin && printf '#!/bin/sh\\ntouch " + folder.path() +
             "/ran\\n' >" + folder.quoted() + "/bin/vxdisk && chmod +x " + folder.quoted() +
             "/bin/vxdisk && cp " + folder.quoted() + "/bin/vxdisk " + folder.quoted() +
             "/bin/vxdmpadm");
    const struct {
        const char* name;
        std::string edit;  // a shell command run on the copy $f
        std::string error;
    } cases[] = {
        {"cut short", "head -c -1 " + quoteShellWord(capture) + " >$f",
         ": the file is cut short: its last line has no line feed"},
        {"edited by hand", "sed '5s/^/x/' " + quoteShellWord(capture) + " >$f", ", line 5: "},
        {"an escape sequence put in", "printf 'mpio-probe capture 1\\nvendor \\033[31m\\n' >$f",
         // The reader quotes it escaped, and the probe escapes what it shows.
         ", line 2: a value with a byte or escape this probe never writes: 'vendor "
         "\\\\x1b[31m'"},
        {"oversized", "truncate -s 300M $f",
         ": it holds 314572800 bytes, more than the 268435456 a capture may hold"},
        {"not a capture", "echo hello >$f", ", line 1: not an mpio-probe capture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = folder.file(std::string("damaged-") + c.name);
        runShell("f=" + quoteShellWord(damaged) + "; " + c.edit);
        const ShellRun r =
            runShell("PATH=" + folder.quoted() + "/bin:/usr/bin:/bin " + probeCommand() +
                     " --replay " + quoteShellWord(damaged) + " list");
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput.rfind("mpio-probe: " + damaged, 0), 0u) << r.errorOutput;
        EXPECT_NE(r.errorOutput.find(c.error), std::string::npos) << r.errorOutput;
        EXPECT_EQ(r.errorOutput.find('\x1b'), std::string::npos);
        EXPECT_EQ(runShell("test -e " + folder.quoted() + "/ran && echo ran").output, "");
    }
    // What is no file at all is refused before it is read: a FIFO would
    // hold the probe, /dev/zero fill its memory.
    runShell("mkfifo " + folder.quoted() + "/fifo && mkdir " + folder.quoted() + "/folder");
    for (const std::string& given :
         {folder.file("fifo"), folder.file("folder"), std::string("/dev/zero")}) {
        SCOPED_TRACE(given);
        const ShellRun r =
            runShell("PATH=" + folder.quoted() + "/bin:/usr/bin:/bin timeout 60 " + probeCommand() +
                     " --replay " + quoteShellWord(given) + " list");
        // As root, /dev/zero fails the rule for what root trusts first.
        const bool byTheRule = given == "/dev/zero" && geteuid() == 0;
        EXPECT_EQ(r.result, byTheRule ? 2 : 1);
        EXPECT_EQ(r.errorOutput,
                  byTheRule
                      ? "mpio-probe: refusing /dev/zero: it may be written by everyone; as "
                        "root, only what no other user and no group but root's can change "
                        "is trusted\n"
                      : "mpio-probe: cannot read the capture " + given + ": not a regular file\n");
        EXPECT_EQ(runShell("test -e " + folder.quoted() + "/ran && echo ran").output, "");
    }
}

TEST(ProbeCaptureTest, AReplayChangesNothingAndSaysWhatItLacks) {
    TemporaryFolder folder;
    const std::string capture = folder.file("c");
    ASSERT_EQ(runProbe("--simulate capture -o " + quoteShellWord(capture)).result, 0);
    const std::string replay = "--quiet --replay " + quoteShellWord(capture);
    const struct {
        std::string arguments;
        int32_t result;
        std::string error;
    } cases[] = {
        {replay + " offline --yes emc0_01a2", 2,
         "mpio-probe: offline cannot be replayed: there is no server to change\n"
         "Try 'mpio-probe --help' for more information.\n"},
        {replay + " --simulate list", 2,
         "mpio-probe: --replay and --simulate cannot be used together: the capture is the "
         "server\nTry 'mpio-probe --help' for more information.\n"},
        {replay + " capture", 2,
         "mpio-probe: a replay cannot be captured again\nTry 'mpio-probe --help' for more "
         "information.\n"},
        {"--output x list", 2,
         "mpio-probe: --output goes with capture only\nTry 'mpio-probe --help' for more "
         "information.\n"},
        // What the capture does not hold fails as a missing program does.
        {replay + " paths emc0_zz", 1,
         "mpio-probe: Error: cmd: 'vxdmpadm getsubpaths dmpnodename='emc0_zz' | grep -v = | "
         "grep -v NAME | awk '{print $1}'' failed with error: 'mpio-probe: not in the capture " +
             capture +
             ": vxdmpadm getsubpaths dmpnodename='emc0_zz' | grep -v = | grep -v NAME | "
             "awk '{print $1}''\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ShellRun r = runShell("PATH=/usr/bin:/bin " + probeCommand() + " " + c.arguments);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.errorOutput, c.error);
    }
    // And is traced so: as a missing program, with its error text.
    const ShellRun traced =
        runShell("PATH=/usr/bin:/bin " + probeCommand() + " " + replay + " --trace paths emc0_zz");
    EXPECT_EQ(traced.errorOutput.rfind("mpio-probe: trace: #1 result 127 in ", 0), 0u)
        << traced.errorOutput;
    const std::string missing =
        "vxdmpadm getsubpaths dmpnodename='emc0_zz' | grep -v = | grep -v NAME | awk '{print $1}'";
    const std::string said = "mpio-probe: not in the capture " + capture + ": " + missing + "\n";
    EXPECT_NE(traced.errorOutput.find(", output 0 bytes, error " + std::to_string(said.size()) +
                                      " bytes: " + missing + "\n"),
              std::string::npos)
        << traced.errorOutput;
    // An existing file is never overwritten, nor a link followed.
    runShell("echo precious >" + folder.quoted() + "/keep && ln -s " + folder.quoted() + "/keep " +
             folder.quoted() + "/link");
    for (const char* name : {"keep", "link"}) {
        const ShellRun r = runProbe("--simulate capture -o " + folder.quoted() + "/" + name);
        EXPECT_EQ(r.result, 1);
        EXPECT_NE(r.errorOutput.find("cannot make the capture"), std::string::npos)
            << r.errorOutput;
    }
    EXPECT_EQ(runShell("cat " + folder.quoted() + "/keep").output, "precious\n");
    EXPECT_EQ(runShell("stat -c %a " + quoteShellWord(capture)).output, "600\n");
}

TEST(ProbeCaptureTest, TheSimulatorServesACaptureToAnyHost) {
    TemporaryFolder folder;
    const std::string capture = folder.file("c");
    ASSERT_EQ(runProbe("--simulate capture -o " + quoteShellWord(capture)).result, 0);
    // The C host lists it through vxsim, which reads the capture alone.
    const ShellRun host =
        runShell("PATH=" + quoteShellWord(VXSIM_DIR) +
                 ":/usr/bin:/bin VXSIM_CAPTURE=" + quoteShellWord(capture) + " " +
                 quoteShellWord(C_HOST) + " " + quoteShellWord(VXDMP_PLUGIN_PATH) + " list");
    EXPECT_EQ(host.result, 0) << host.errorOutput;
    EXPECT_NE(host.output.find("/dev/vx/dmp/emc_clariion0_58 /dev/sdai"), std::string::npos)
        << host.output;
    const ShellRun missing =
        runShell("VXSIM_CAPTURE=" + quoteShellWord(capture) + " " +
                 quoteShellWord(std::string(VXSIM_DIR) + "/vxdisk") + " list nope");
    EXPECT_EQ(missing.result, 127);
    EXPECT_EQ(missing.errorOutput, "vxsim: not in the capture " + capture + ": vxdisk list nope\n");
}

TEST(ProbeWhyTest, SaysInALineWhatMadeADeviceMultipathOrNot) {
    const struct {
        const char* device;
        int32_t result;
        std::string line;
    } cases[] = {
        {"/dev/vx/dmp/emc0_01a2", 0, "emc0_01a2 is a multipath device: online, 2 paths (sdb, sdj)"},
        {"sdf", 1, "sdf is not: it is online with 1 path (sdf)"},
        {"sda", 1, "sda is not: it is online invalid with 1 path (sda)"},
        {"emc0_01a9", 0,
         "emc0_01a9 is not listed: the volume manager reports it offline; is reports it as a "
         "multipath device because it counts paths"},
        {"emc0_01a7", 0,
         "emc0_01a7 is not listed: the volume manager reports it in the error state; is reports "
         "it as a multipath device because it counts paths"},
        {"/dev/sdb", 1,
         "sdb is a path of the multipath device emc0_01a2, not a device of its own; why "
         "emc0_01a2 says why that device is listed or not"},
        {"emc0_zz", 2,
         "emc0_zz is not known to the volume manager: vxdisk list 'emc0_zz' failed with VxVM "
         "vxdisk ERROR V-5-1-537 Device emc0_zz: Not in the configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const ShellRun r = runProbe(std::string("--simulate why ") + c.device);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, c.line + "\n");
        EXPECT_EQ(r.errorOutput, "");
    }
    // Error text with the status 0 is a failure too, as the plug-in takes it.
    const ShellRun quiet = runShell("VXSIM_FAULT='args=vxdisk,list,emc0_01a2 stderr=VxVM%20boom' " +
                                    probeCommand() + " --simulate why emc0_01a2");
    EXPECT_EQ(quiet.result, 2);
    EXPECT_EQ(quiet.output,
              "emc0_01a2 is not known to the volume manager: vxdisk list 'emc0_01a2' failed with "
              "VxVM boom\n");
    // The volume manager's own listings are traced with the plug-in's.
    const ShellRun traced = runProbe("--simulate --trace why sdf");
    EXPECT_NE(traced.errorOutput.find("bytes: vxdisk list\n"), std::string::npos);
    EXPECT_NE(traced.errorOutput.find("bytes: vxdisk list 'sdf'\n"), std::string::npos);
    const Json document = Json::parse(runProbe("--simulate --json why emc0_01a9").output);
    EXPECT_EQ(document["multipath"], true);
    EXPECT_EQ(document["listed"], false);
    EXPECT_EQ(document["status"], "offline");
    EXPECT_EQ(document["paths"], Json::parse(R"(["/dev/sdh", "/dev/sdq"])"));
    // An unknown device is a failure, and its document says so.
    const ShellRun unknown = runProbe("--simulate --json why emc0_zz");
    EXPECT_EQ(unknown.result, 2);
    EXPECT_EQ(Json::parse(unknown.output)["error"],
              "emc0_zz is not known to the volume manager: vxdisk list 'emc0_zz' failed with VxVM "
              "vxdisk ERROR V-5-1-537 Device emc0_zz: Not in the configuration");
}

}  // namespace
