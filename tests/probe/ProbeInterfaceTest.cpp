// SPDX-License-Identifier: Apache-2.0
// The probe with any plug-in: one that breaks the interface, one that runs
// commands from several threads, one of the other string ABI; and the probe
// where /proc is missing, on a large server, and in bash's completion.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ExpectedCommands.h"
#include "Frames.h"
#include "InteractiveBash.h"
#include "Messages.h"
#include "MountNamespace.h"
#include "ProbeRun.h"
#include "WithoutProc.h"

namespace {

using Json = nlohmann::json;

// How many processes carry `marker` in their environment, this shell's
// own lookup left out.
std::string processesMarked(const std::string& marker) {
    return runShell("grep -lsa " + quoteShellWord(marker) +
                    " /proc/[0-9]*/environ | grep -v /self/ | wc -l")
        .output;
}

ShellRun withBrokenPlugin(const std::string& behaviour, const std::string& arguments) {
    return runShell("STUB_BEHAVIOUR=" + behaviour + " " + probeCommand() +
                    " --plugin " BROKEN_PLUGIN " " + arguments);
}

TEST(ProbeBrokenPluginTest, EveryBreachIsReportedAndNoneCrashesTheProbe) {
    const std::string broke = "mpio-probe: the plug-in broke the interface: ";
    const struct {
        const char* behaviour;
        const char* arguments;
        int32_t result;
        std::string error;
    } cases[] = {
        {"negative-count", "list", 1,
         broke + "getMPIODevices stored a count of -5 for 65536 buffers"},
        {"overcount", "paths sdb", 1,
         broke + "getUnderlyingDevices stored a count of 100000 for 65536 buffers"},
        {"silent-failure", "list", 1, broke + "getMPIODevices failed without an error text"},
        {"stray-result", "list", 1,
         broke + "getMPIODevices asked for 2 buffers when it was given 65536"},
        {"unterminated-error", "list", 1,
         broke + "getMPIODevices failed with an error text that has no terminating NUL in 1024 "
                 "bytes"},
        {"throws-std", "paths sdb", 1,
         broke + "getUnderlyingDevices threw an exception of type std::runtime_error"},
        // A write past the last buffer meets a page kept inaccessible.
        {"overruns", "list", 1, broke + "getMPIODevices crashed with SIGSEGV"},
        {"aborts", "list", 1, broke + "getMPIODevices crashed with SIGABRT"},
        {"is-seven", "is sdb", 2, broke + "isMPIODevice returned 7, not 0 or 1"},
        {"delete-five", "offline --yes --force sdb", 1,
         broke + "deleteMPIODevice returned 5, not 0 or -1"},
        {"vendor-null", "list", 1, broke + "getVendorName returned a null pointer"},
        {"vendor-wild", "list", 1, broke + "getVendorName crashed with SIGSEGV"},
        {"vendor-unterminated", "list", 1,
         broke + "getVendorName returned a text with no terminating NUL in 4096 bytes"},
        // One byte too many meets the guard page, wherever the buffer ends.
        {"error-overrun", "list", 1, broke + "getMPIODevices crashed with SIGSEGV"},
        {"overruns-by-one", "list", 1, broke + "getMPIODevices crashed with SIGSEGV"},
        {"overruns-by-one", "paths sdb", 1, broke + "getUnderlyingDevices crashed with SIGSEGV"},
        // A breach while list asks for the paths is the run's, not a row's.
        {"crashes-in-paths", "list", 1, broke + "getUnderlyingDevices crashed with SIGSEGV"},
        // Given every buffer it asks for, it asks for as many again.
        {"greedy", "list", 1,
         broke + "getMPIODevices asked for 1400000 buffers when it was given 1400000"},
        {"greedy", "paths sdb", 1,
         broke + "getUnderlyingDevices asked for 1400000 buffers when it was given 1400000"},
        // More than memory holds: said with the figure.
        {"insatiable", "list", 1,
         "mpio-probe: out of memory: cannot offer 2147483647 buffers to getMPIODevices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + " " + c.arguments);
        const ShellRun r = withBrokenPlugin(c.behaviour, "--simulate " + std::string(c.arguments));
        EXPECT_EQ(r.result, c.result) << r.errorOutput;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput.rfind(c.error, 0), 0u) << r.errorOutput;
        EXPECT_EQ(std::count(r.errorOutput.begin(), r.errorOutput.end(), '\n'), 1) << r.errorOutput;
    }
}

TEST(ProbeBrokenPluginTest, TheLongestVendorNameIsTaken) {
    const ShellRun r = withBrokenPlugin("vendor-longest", "--simulate list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output.rfind("Vendor: " + std::string(4095, 'V') + "\n", 0), 0u);
}

TEST(ProbeFaultyPluginTest, NothingThePluginDoesReachesTheProbe) {
    // Files of someone else's, which a plug-in that takes over the probe's
    // descriptors could reach.
    TemporaryFolder victim;
    const char* const kFiles[] = {"topology", "topology.lock", "topology.calls", "args.log",
                                  "keep"};
    for (const char* name : kFiles) {
        runShell("echo precious >" + quoteShellWord(victim.file(name)));
    }
    const std::string broke = "mpio-probe: the plug-in broke the interface: ";
    const bool becomesNobody = geteuid() == 0 || (geteuid() == 65534 && getegid() == 65534);
    const struct {
        const char* behaviour;
        const char* arguments;
        int32_t result;
        std::string error;  // the whole of standard error, timings as N s
    } cases[] = {
        {"closes-descriptors", "list", 1,
         broke + "getMPIODevices closed the channel between its process and the probe\n"},
        {"wild-address", "list", 1,
         broke + "getMPIODevices replaced the address of buffer 0 with one of its own\n"},
        {"home-address", "list", 1,
         broke + "getMPIODevices replaced the address of buffer 0 with one of its own\n"},
        // The limit leaves the storm's one-second commands time to end on a
        // loaded machine (under a whole suite at once they took more than 6
        // s); only the long one after them may reach it.
        {"thread-storm", "--timeout 15 list", 1,
         "mpio-probe: timed out after 15 s waiting for: sleep 30 (its processes were ended)\n"},
        // Root's plug-in becomes nobody and the probe is none the worse
        // (as nobody's, which is nobody already); any other user's
        // cannot, and says so as a failure.
        {"changes-user", "list", becomesNobody ? 0 : 1,
         becomesNobody ? "" : "mpio-probe: cannot change the user\n"},
        {"load-runs", "--trace list", 0,
         "mpio-probe: trace: #1 result 0 in N s, output 21 bytes, error 0 bytes: echo from the "
         "initialiser\n"},
        {"loops", "--timeout 1 list", 1,
         "mpio-probe: timed out after 1 s: getMPIODevices ran 1 s without running a command (its "
         "processes were ended)\n"},
        {"blocks-signals", "--timeout 1 list", 1,
         "mpio-probe: timed out after 1 s: getMPIODevices ran 1 s without running a command (its "
         "processes were ended)\n"},
        {"forks", "list", 1,
         broke + "getMPIODevices left 1 process running after its calls returned; the probe ended "
                 "it\n"},
        {"forks-a-family", "list", 1,
         broke + "getMPIODevices left 2 processes running after its calls returned; the probe "
                 "ended them\n"},
        // The limit bounds each stretch, a command's or the plug-in's own
        // code's after it, not the call as a whole.
        {"spins-after-command", "--timeout 5 list", 0, ""},
        // Blamed on the entry point that started it, not the last one called.
        {"daemon-in-vendor", "list", 1,
         broke + "getVendorName left 1 process running after its calls returned; the probe ended "
                 "it\n"},
        {"closes-streams", "list", 0, ""},
        // What it plants in the private folder goes with the folder.
        {"plants", "list", 0, ""},
        // Its parent is the probe, which it may signal as root may; the
        // probe ends by the signal, and cleans up as it goes (the shell
        // that ran it says so).
        {"signals-parent", "list", 128 + SIGTERM, "Terminated\n"},
        {"prints", "list", 0, "mpio-probe: the plug-in printed: hello\\x1b[31m from the plug-in\n"},
        {"prints-then-runs", "--trace list", 0,
         "mpio-probe: the plug-in printed: before\nmpio-probe: trace: #1 result 0 in N s, output "
         "6 bytes, error 0 bytes: echo after\n"},
        {"prints-in-pieces", "list", 0,
         "mpio-probe: the plug-in printed: first line\nmpio-probe: the plug-in printed: second "
         "line\nmpio-probe: the plug-in printed: last, unended\n"},
        {"crashes", "list", 1, broke + "getMPIODevices crashed with SIGSEGV\n"},
        {"overflows-stack", "list", 1, broke + "getMPIODevices crashed with SIGSEGV\n"},
        {"exits", "list", 1, broke + "getMPIODevices called exit()\n"},
        {"throws", "list", 1, broke + "getMPIODevices threw an exception of type int\n"},
        {"overcount", "list", 1,
         broke + "getMPIODevices stored a count of 100000 for 65536 buffers\n"},
        {"unterminated-name", "list", 1,
         broke + "getMPIODevices left buffer 0 without a terminating NUL in 1024 bytes\n"},
        {"load-crashes", "list", 1, broke + "its initialisers, in dlopen, crashed with SIGSEGV\n"},
        {"load-exits", "list", 1, broke + "its initialisers, in dlopen, called exit()\n"},
#ifndef VXDMP_SANITIZED_BUILD
        // Out of dlopen, through nothing of the probe's: the host process
        // is a program of its own, and says what was thrown. (Under the
        // sanitizers dlopen is their interceptor, which no exception
        // unwinds through: the runtime terminates, as a host built so would.)
        {"load-throws", "list", 1,
         broke + "its initialisers, in dlopen, threw std::runtime_error: no configuration in "
                 "/etc/broken.conf\n"},
        {"load-throws-int", "list", 1, broke + "its initialisers, in dlopen, threw int\n"},
#endif
        // The doctor's checks stand; the breach follows them.
        {"load-exits", "doctor", 1, broke + "its initialisers, in dlopen, called exit()\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + " " + c.arguments);
        TemporaryFolder tmp;
        const std::string marker =
            "VXDMP_FAULTY_TEST=" + std::to_string(getpid()) + "-" + c.behaviour;
        const ShellRun r =
            runShell(marker + " STUB_BEHAVIOUR=" + c.behaviour + " STUB_VICTIM=" + victim.quoted() +
                     " TMPDIR=" + tmp.quoted() + " " + probeCommand() +
                     " --plugin " BROKEN_PLUGIN " --simulate " + c.arguments);
        EXPECT_EQ(r.result, c.result) << r.errorOutput;
        EXPECT_EQ(withoutTimings(r.errorOutput), c.error);
        EXPECT_EQ(processesMarked(marker), "0\n") << "the plug-in left a process running";
        EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n")
            << "the private folder was left behind";
        for (const char* name : kFiles) {
            EXPECT_EQ(runShell("cat " + quoteShellWord(victim.file(name))).output, "precious\n")
                << name;
        }
        EXPECT_EQ(runShell("ls -A " + victim.quoted() + " | wc -l").output, "5\n");
    }
}

// `frame` as STUB_FRAMES takes it.
std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

std::string forged(uint8_t kind, const std::string& payload) {
    std::string frame;
    probe::wire::appendFrame(frame, kind, payload);
    return frame;
}

// The largest resident size of the probe run by `command`, and of all it
// waited for, in KiB: the shell's children, measured as it ends.
long largestResidentKib(const std::string& command, ShellRun& run) {
    run = runShell(command);
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

TEST(ProbeForgedFrameTest, EachForgedFrameEndsTheHostAsBreakingTheInterface) {
    using probe::wire::Builder;
    const std::string corrupted =
        "mpio-probe: the plug-in broke the interface: getMPIODevices "
        "corrupted the channel between its process and the probe (";
    const std::string finished = Builder().u32(9).i32(0).u64(0).u64(0).u64(0).u8(0).u64(0).bytes();
    // The discovery announced and answered with one device, as a host
    // would, before its names.
    probe::Answer oneDevice;
    oneDevice.capacity = 1;
    oneDevice.count = 1;
    const std::string answered =
        forged(probe::wire::kCalling, probe::wire::encodeEntry(probe::EntryPoint::getMPIODevices)) +
        forged(probe::wire::kAnswer, probe::wire::encodeAnswer(oneDevice));
    const struct {
        const char* forged;
        std::string frames;
        const char* repeat;
        std::string error;
    } cases[] = {
        {"a frame of a kind there is none of", forged(99, ""), "1",
         corrupted + "a frame of kind 99 out of place)\n"},
        {"a header announcing more than a frame may hold", std::string("\xff\xff\xff\xff\x12", 5),
         "1", corrupted + "a frame of 4294967295 bytes, beyond the 1048576 allowed)\n"},
        {"bytes that are no frame", "hello, probe", "1",
         corrupted + "a frame of 1819043176 bytes, beyond the 1048576 allowed)\n"},
        {"a name before any answer", forged(probe::wire::kName, Builder().u8(1).text("a").bytes()),
         "1", corrupted + "a frame of kind 22 out of place)\n"},
        {"more names than the answer counts",
         answered + forged(probe::wire::kName,
                           probe::wire::encodeName(probe::BoundedText{"/dev/vx/dmp/a", true}) +
                               probe::wire::encodeName(probe::BoundedText{"/dev/vx/dmp/b", true})),
         "1", corrupted + "names that do not decode, or more than its answer counts)\n"},
        {"a frame of no names", answered + forged(probe::wire::kName, ""), "1",
         corrupted + "names that do not decode, or more than its answer counts)\n"},
        {"a load report in the middle of a call", forged(probe::wire::kLoaded, ""), "1",
         corrupted + "a frame of kind 16 out of place)\n"},
        {"a call of another entry point announced",
         forged(probe::wire::kCalling, probe::wire::encodeEntry(probe::EntryPoint::init)), "1",
         corrupted + "a call announced that was not asked for)\n"},
        {"a call announced twice",
         forged(probe::wire::kCalling, probe::wire::encodeEntry(probe::EntryPoint::getMPIODevices)),
         "2", corrupted + "a call announced that was not asked for)\n"},
        {"the end of a command that never started", forged(probe::wire::kCommandFinished, finished),
         "1", corrupted + "a command's end that does not decode, or of no running command)\n"},
        {"the text of a command that never started",
         forged(probe::wire::kCommandText, Builder().u32(9).u8(0).text("x").bytes()), "1",
         corrupted + "a command's text that does not decode, or of no running command)\n"},
        {"a start that does not decode",
         forged(probe::wire::kCommandStarted,
                Builder().u32(9).text("ls").u8(2).u32(0).u64(0).bytes()),
         "1", corrupted + "a command reported twice, or not decoding)\n"},
        {"a start reported twice",
         forged(probe::wire::kCommandStarted,
                Builder().u32(9).text("ls").u8(0).u32(0).u64(0).bytes()),
         "2", corrupted + "a command reported twice, or not decoding)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forged);
        TemporaryFolder tmp;
        const std::string marker = "VXDMP_FORGED_TEST=" + std::to_string(getpid());
        const ShellRun r =
            runShell(marker + " STUB_BEHAVIOUR=forges STUB_FRAMES=" + hexOf(c.frames) +
                     " STUB_REPEAT=" + c.repeat + " TMPDIR=" + tmp.quoted() + " " + probeCommand() +
                     " --plugin " BROKEN_PLUGIN " --simulate list");
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.errorOutput, c.error);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(processesMarked(marker), "0\n");
        EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n");
    }
}

TEST(ProbeForgedFrameTest, AForgedCommandsTimeLiesWithinTheCallThatReportedIt) {
    // A command said to start a nanosecond after boot and to end in 2262:
    // the probe takes its start for the call's, its end for when the report
    // was read, and so traces it as no longer than the run.
    using probe::wire::Builder;
    const uint32_t number = 4000000000;
    const std::string frames =
        forged(
            probe::wire::kCommandStarted,
            Builder().u32(number).text("forged").u8(0).u32(probe::wire::kNoCall).u64(1).bytes()) +
        forged(probe::wire::kCommandFinished, Builder()
                                                  .u32(number)
                                                  .i32(0)
                                                  .u64(0)
                                                  .u64(0)
                                                  .u64(0)
                                                  .u8(0)
                                                  .u64(0)
                                                  .u64(uint64_t{INT64_MAX})
                                                  .bytes());
    const auto started = std::chrono::steady_clock::now();
    const ShellRun r =
        runShell("STUB_BEHAVIOUR=forges STUB_FRAMES=" + hexOf(frames) + " " + probeCommand() +
                 " --plugin " BROKEN_PLUGIN " --simulate --trace list");
    const double run =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    const std::string::size_type line = r.errorOutput.find(" bytes: forged\n");
    ASSERT_NE(line, std::string::npos) << r.errorOutput;
    const std::string::size_type in = r.errorOutput.rfind(" in ", line);
    ASSERT_NE(in, std::string::npos) << r.errorOutput;
    const double seconds = std::stod(r.errorOutput.substr(in + 4));
    EXPECT_GE(seconds, 0.0);
    EXPECT_LE(seconds, run) << r.errorOutput;
}

TEST(ProbeForgedFrameTest, AFloodOfCommandsIsEndedWithinTheProbesBound) {
    // 300 commands of a mebibyte each that never end, 300 MiB: the probe
    // holds 256 MiB of lines and texts at once, then ends the host, and
    // says so once, each line it names shortened.
    ShellRun r;
    const long kib = largestResidentKib(
        "STUB_BEHAVIOUR=floods STUB_FLOOD_BYTES=1048000 "
        "STUB_REPEAT=300 " +
            probeCommand() + " --plugin " BROKEN_PLUGIN " --simulate --timeout 60 list",
        r);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errorOutput,
              "mpio-probe: the plug-in broke the interface: getMPIODevices sent more than 256 MiB "
              "of command lines and texts to hold at once, more than the probe keeps\n");
    // What it holds, with room for its copies: never several times what
    // was sent.
    EXPECT_LT(kib, 1024L * 1024) << kib << " KiB";
}

TEST(ProbeThreadsTest, CommandsFromSeveralThreadsAreEachTracedOnce) {
    std::string commands;
    for (int i = 1; i <= 8; ++i) {
        commands += "echo " + std::to_string(i) + "\n";
    }
    const std::string run = "STUB_BEHAVIOUR=threads STUB_COMMANDS=" + quoteShellWord(commands) +
                            " " + probeCommand() + " --plugin " BROKEN_PLUGIN;
    const ShellRun json = runShell(run + " --json --trace=full list");
    ASSERT_EQ(json.result, 0) << json.errorOutput;
    const Json document = Json::parse(json.output);
    std::multiset<std::string> outputs;
    for (const Json& command : document["commands"]) {
        outputs.insert(command["output"].get<std::string>());
    }
    EXPECT_EQ(outputs,
              (std::multiset<std::string>{"1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n", "8\n"}));

    const ShellRun traced = runShell(run + " --trace list");
    ASSERT_EQ(traced.result, 0) << traced.errorOutput;
    for (int number = 1; number <= 8; ++number) {
        EXPECT_EQ(occurrences(traced.errorOutput, "trace: #" + std::to_string(number) + " "), 1u)
            << traced.errorOutput;
    }
}

TEST(ProbeThreadsTest, SeveralCommandsOfEachCallUnderJobsAreAllToldInOrder) {
    // Each call runs two commands, the later devices' calls ending first.
    const std::string run = "STUB_BEHAVIOUR=two-commands-a-device " + probeCommand() +
                            " --plugin " BROKEN_PLUGIN " --trace paths d1 d2 d3 d4";
    const ShellRun one = runShell(run + " --jobs 1");
    const ShellRun four = runShell(run + " --jobs 4");
    ASSERT_EQ(one.result, 0) << one.errorOutput;
    ASSERT_EQ(four.result, 0) << four.errorOutput;
    EXPECT_EQ(occurrences(one.errorOutput, "mpio-probe: trace: #"), 8u) << one.errorOutput;
    EXPECT_EQ(withoutTimings(four.errorOutput), withoutTimings(one.errorOutput));
    EXPECT_NE(one.errorOutput.find("echo first d1\n"), std::string::npos) << one.errorOutput;
    EXPECT_LT(one.errorOutput.find("echo second d1\n"), one.errorOutput.find("echo first d2\n"));
}

TEST(ProbeThreadsTest, ATimeoutNamesEveryCommandItEnded) {
    // The second starts 600 ms after the first; when the first runs out of
    // its second, the second is ended with it.
    const std::string marker = "VXDMP_TIMEOUT_TEST=" + std::to_string(getpid()) + "-threads";
    const ShellRun r =
        runShell(marker + " STUB_BEHAVIOUR=threads STUB_STAGGER_MS=600 STUB_COMMANDS=" +
                 quoteShellWord("sleep 30; : first\nsleep 30; : second") + " " + probeCommand() +
                 " --plugin " BROKEN_PLUGIN " --timeout 1 list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errorOutput,
              "mpio-probe: timed out after 1 s waiting for: sleep 30; : first (its processes were "
              "ended)\nmpio-probe: ended with it: sleep 30; : second\n");
    // The trace tells each apart: one ran out, the other was ended.
    const ShellRun traced =
        runShell(marker + " STUB_BEHAVIOUR=threads STUB_STAGGER_MS=600 STUB_COMMANDS=" +
                 quoteShellWord("sleep 30; : first\nsleep 30; : second") + " " + probeCommand() +
                 " --plugin " BROKEN_PLUGIN " --timeout 1 --trace list");
    EXPECT_NE(traced.errorOutput.find(", timed out: sleep 30; : first\n"), std::string::npos)
        << traced.errorOutput;
    EXPECT_NE(traced.errorOutput.find(", ended by the timeout: sleep 30; : second\n"),
              std::string::npos)
        << traced.errorOutput;
}

TEST(ProbeOtherAbiTest, APluginAndRuntimeOfTheOtherAbiListTraceAndPassTheDoctor) {
    const ShellRun r =
        runProbe("--plugin " OTHER_ABI_PLUGIN " --simulate --trace --no-headings list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(occurrences(r.output, "/dev/vx/dmp/"), 4u) << r.output;
    EXPECT_EQ(occurrences(r.errorOutput, "mpio-probe: trace: #"), 11u) << r.errorOutput;

    const ShellRun doctor =
        runShell("LC_ALL=C " + probeCommand() + " --plugin " OTHER_ABI_PLUGIN " --simulate doctor");
    EXPECT_EQ(doctor.result, 0) << doctor.output;
    const std::string otherAbi = std::string(STRING_ABI) == "old" ? "C++11" : "old";
    EXPECT_NE(doctor.output.find(" (" + otherAbi + " string ABI)\n"), std::string::npos)
        << doctor.output;
}

// The sanitizers' runtimes cannot start without /proc.
#ifndef VXDMP_SANITIZED_BUILD
TEST(ProbeWithoutProcTest, FindsWhatWasInstalledWithItThroughItsName) {
    const std::string noNamespace = whyNoMountNamespace();
    if (!noNamespace.empty()) {
        GTEST_SKIP() << noNamespace;
    }
    const std::string bin = std::string(MPIO_PROBE).substr(0, std::string(MPIO_PROBE).rfind('/'));
    const std::string root = bin.substr(0, bin.rfind('/'));
    const std::string marker = "VXDMP_NOPROC_TEST=" + std::to_string(getpid());
    const struct {
        const char* name;
        std::string command;
        int32_t result;
        std::string error;
    } cases[] = {
        {"a relative path", "cd " + quoteShellWord(root) + " && ./bin/mpio-probe --simulate list",
         0, ""},
        {"a name found on PATH",
         "PATH=" + quoteShellWord(bin) + ":/usr/bin:/bin mpio-probe --simulate list", 0, ""},
        {"a name that names no file",
         "PATH=/usr/bin:/bin bash -c " +
             quoteShellWord("exec -a mpio-probe " + probeCommand() + " --simulate list"),
         1,
         "mpio-probe: cannot tell where the probe is installed: /proc/self/exe cannot be read "
         "(is /proc mounted?) and the program name 'mpio-probe' names no file; give the plug-in "
         "with --plugin PATH\n"},
        // The probe cannot see the command's processes, but ends their
        // group and sees that none is left below it.
        {"a time-out",
         "VXSIM_FAULT='any sleep=2' " + probeCommand() + " --simulate --timeout 0.5 list", 1,
         "mpio-probe: timed out after 0.5 s waiting for: " + expected::onlineDiskListing() +
             " (its processes were ended)\n"},
        // A process that left the group is out of its sight: it says so,
        // and never that everything was ended.
        {"a daemon of the plug-in's",
         marker + " STUB_BEHAVIOUR=daemon-in-vendor " + probeCommand() +
             " --plugin " BROKEN_PLUGIN " list",
         1,
         "mpio-probe: the plug-in broke the interface: getVendorName left processes running "
         "after its calls returned; the probe ended what it could\nmpio-probe: its processes "
         "could not all be ended: /proc cannot be read, so the probe cannot see those that left "
         "its process group\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellRun r =
            runShell("unshare --mount sh -c " + quoteShellWord(kDetachEveryProc + c.command));
        EXPECT_EQ(r.result, c.result) << r.errorOutput;
        EXPECT_EQ(r.errorOutput, c.error);
        if (c.result == 0) {
            EXPECT_NE(r.output.find("\n4 multipath devices\n"), std::string::npos) << r.output;
        }
    }
    // With /proc again, what the daemon left is found and ended.
    endProcessesMarked(marker);
}

#endif

TEST(ProbeLargeServerTest, EachDiskIsQueriedOnce) {
    TemporaryFolder folder;
    std::string topology;
    for (int i = 0; i < 150; ++i) {
        const std::string name = "emc0_" + std::to_string(1000 + i);
        topology += "disk " + name + " auto:cdsdisk - - online\npath " + name + " sd" +
                    std::to_string(i) + "a\npath " + name + " sd" + std::to_string(i) + "b\n";
    }
    runShell("printf '%s' " + quoteShellWord(topology) + " >" + folder.quoted() + "/t");
    const ShellRun r = runProbe("--topology " + folder.quoted() + "/t --trace --raw list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(occurrences(r.output, "\n"), 300u);
    // The listing, one path count and one path listing per disk.
    EXPECT_EQ(occurrences(r.errorOutput, "mpio-probe: trace: #"), 301u);
    for (int i = 0; i < 150; ++i) {
        const std::string name = "emc0_" + std::to_string(1000 + i);
        ASSERT_EQ(occurrences(r.errorOutput, expected::pathCountQuery(expected::plainWord(name))),
                  1u)
            << name;
    }
}

TEST(ProbeLargeServerTest, ADeviceWithThreeHundredPathsListsThemAll) {
    TemporaryFolder folder;
    std::string topology = "disk wide auto:cdsdisk - - online\n";
    for (int i = 0; i < 300; ++i) {
        topology += "path wide sd" + std::to_string(i) + "\n";
    }
    runShell("printf '%s' " + quoteShellWord(topology) + " >" + folder.quoted() + "/t");
    const std::string onTopology = "--topology " + folder.quoted() + "/t ";
    const ShellRun paths = runProbe(onTopology + "paths wide");
    EXPECT_EQ(paths.result, 0) << paths.errorOutput;
    EXPECT_EQ(occurrences(paths.output, "\n"), 300u);
    EXPECT_EQ(occurrences(paths.output, "/dev/sd299\n"), 1u);
    const ShellRun list = runProbe(onTopology + "list");
    EXPECT_EQ(list.result, 0) << list.errorOutput;
    EXPECT_NE(list.output.find("/dev/vx/dmp/wide    300  /dev/sd0\n"), std::string::npos)
        << list.output.substr(0, 200);
}

TEST(ProbeLargeServerTest, ThousandsOfDevicesAreListedInOneDiscovery) {
    // 5,000 multipath devices, more than any first offer of old: the
    // discovery, which marks each of its calls with a command, runs once.
    const ShellRun r = runShell("STUB_BEHAVIOUR=many " + probeCommand() +
                                " --plugin " BROKEN_PLUGIN " --trace --raw list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(occurrences(r.output, "\n"), 5000u);
    EXPECT_EQ(occurrences(r.output, "/dev/vx/dmp/d4999 -\n"), 1u);
    EXPECT_EQ(occurrences(r.errorOutput, "echo discovery"), 1u) << r.errorOutput;
}

TEST(ProbeLargeServerTest, MoreDevicesThanAnyFirstOfferAreListed) {
    // Beyond the first offer, the plug-in asks for as many buffers as it
    // needs and gets them: its discovery runs twice, and every device is
    // listed.
    const ShellRun r = runShell("STUB_BEHAVIOUR=many STUB_DEVICES=70000 " + probeCommand() +
                                " --plugin " BROKEN_PLUGIN " --trace --raw --quiet list");
    EXPECT_EQ(r.result, 0) << r.errorOutput.substr(0, 500);
    EXPECT_EQ(occurrences(r.output, "\n"), 70000u);
    EXPECT_EQ(occurrences(r.output, "/dev/vx/dmp/d69999 -\n"), 1u);
    EXPECT_EQ(occurrences(r.errorOutput, "echo discovery"), 2u);
}

// Under the sanitizers no program starts within such a limit.
#ifndef VXDMP_SANITIZED_BUILD
TEST(ProbeLargeServerTest, WhereMemoryIsTightThePluginIsCalledAgainWithWhatItAsks) {
    // Too little address space for the whole bound: fewer buffers are
    // offered, and the plug-in that needs more gets exactly that many on
    // the second call, the last of them still against the guard.
    const std::string limited = "ulimit -v 40000; ";
    const ShellRun r = runShell(limited + "STUB_BEHAVIOUR=many " + probeCommand() +
                                " --plugin " BROKEN_PLUGIN " --trace --raw list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(occurrences(r.output, "\n"), 5000u);
    EXPECT_EQ(occurrences(r.output, "/dev/vx/dmp/d4999 -\n"), 1u);
    EXPECT_EQ(occurrences(r.errorOutput, "echo discovery"), 2u) << r.errorOutput;
    const ShellRun overrun = runShell(limited + "STUB_BEHAVIOUR=overruns-by-one " + probeCommand() +
                                      " --plugin " BROKEN_PLUGIN " list");
    EXPECT_EQ(overrun.errorOutput,
              "mpio-probe: the plug-in broke the interface: getMPIODevices crashed with SIGSEGV\n");
}
#endif

constexpr char kBashCompletion[] = "/usr/share/bash-completion/bash_completion";

// Completions bash offers for `line`, the completion loaded as installed:
// after the bash-completion package where `withPackage`, else alone.
std::string completions(const std::string& line, bool withPackage) {
    // bash's own split of the line: words at blanks, "=" a word of its own.
    const std::string script =
        (withPackage ? std::string("source ") + kBashCompletion + "; " : std::string()) +
        "source " + quoteShellWord(MPIO_PROBE_COMPLETION) + "; COMP_LINE=" + quoteShellWord(line) +
        "; read -ra COMP_WORDS <<<\"${COMP_LINE//=/ = }\"; " +
        (line.back() == ' ' || line.back() == '=' ? "COMP_WORDS+=(''); " : "") +
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_POINT=${#COMP_LINE}; _mpio_probe; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    TemporaryFolder folder;
    const ShellRun r =
        runShell("cd " + folder.quoted() + " && touch my.topology plug.so && bash -c " +
                 quoteShellWord(script) + " 2>&1");
    return r.output;
}

TEST(ProbeCompletionTest, CompletesTheSplitFormsWithAndWithoutBashCompletion) {
    const std::string probe = MPIO_PROBE;
    const struct {
        std::string line;
        std::string offered;
    } cases[] = {
        {"mpio-probe --trace=f", "full\n"},
        {"mpio-probe --trace=", "full\n"},
        {"mpio-probe --simulate=my", "my.topology\n"},
        {"mpio-probe --topology=my", "my.topology\n"},
        {"mpio-probe --plugin=pl", "plug.so\n"},
        {"mpio-probe --plugin pl", "plug.so\n"},
        {"mpio-probe --js", "--json\n"},
        {"mpio-probe --simulate do", "doctor\n"},
        {"mpio-probe li", "list\n"},
        // After a blank comes the command: the optional values take "=".
        {"mpio-probe --trace l", "list\n"},
        {"mpio-probe --trace f", "\n"},
        {"mpio-probe --simulate li", "list\n"},
        // why takes a device or one of its paths; the others a device.
        {probe + " --simulate why /dev/sdj", "/dev/sdj\n"},
        {probe + " --simulate why /dev/vx/dmp/emc0_01a",
         "/dev/vx/dmp/emc0_01a2\n/dev/vx/dmp/emc0_01a3\n"},
        // And every disk of a topology file, multipath or not.
        {probe + " --topology " EXAMPLE_TOPOLOGY " why /dev/vx/dmp/sd",
         "/dev/vx/dmp/sda\n/dev/vx/dmp/sdf\n"},
        {probe + " --simulate=" EXAMPLE_TOPOLOGY " why /dev/vx/dmp/sd",
         "/dev/vx/dmp/sda\n/dev/vx/dmp/sdf\n"},
        {probe + " --topology " EXAMPLE_TOPOLOGY " is /dev/vx/dmp/sd", "\n"},
        {probe + " --simulate is /dev/sdj", "\n"},
        {probe + " --simulate paths /dev/vx/dmp/emc0_01a3", "/dev/vx/dmp/emc0_01a3\n"},
    };
    ASSERT_EQ(access(kBashCompletion, R_OK), 0)
        << "the bash-completion package is missing: scripts/install-deps.sh installs it";
    for (const bool withPackage : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.line + (withPackage ? " (bash-completion)" : " (alone)"));
            EXPECT_EQ(completions(c.line, withPackage), c.offered);
        }
    }
}

// Each line of `cases` typed into an interactive bash in `folder`, with
// the completion loaded after bash-completion and alone, then Tab and
// Enter: what completion inserted and what the command printed.
struct TypedCompletion {
    std::string typed;
    std::string inserted;
    std::string printed;
};

void expectQuotedCompletions(const std::string& folder, const std::vector<TypedCompletion>& cases,
                             const std::string& prefix = "") {
    ASSERT_EQ(runShell("command -v tmux").result, 0)
        << "tmux is missing: scripts/install-deps.sh installs it";
    const std::string probe = MPIO_PROBE;
    for (const bool withPackage : {false, true}) {
        SCOPED_TRACE(withPackage ? "with bash-completion" : "alone");
        InteractiveBash bash(folder, probe.substr(0, probe.rfind('/')) + ":/usr/bin:/bin",
                             (withPackage ? std::string("source ") + kBashCompletion + "; " : "") +
                                 "source " + quoteShellWord(MPIO_PROBE_COMPLETION),
                             prefix);
        ASSERT_TRUE(bash.started());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            // The whole line as completed: the typed line with its last
            // word replaced by what completion inserts.
            const std::string completed = c.typed.substr(0, c.typed.rfind(' ') + 1) + c.inserted;
            EXPECT_TRUE(bash.type(c.typed, "Tab", "$ " + completed)) << bash.screen();
            bash.run("");
            const std::string screen = bash.screen();
            EXPECT_NE(screen.find(completed + " ; echo ended-''"), std::string::npos) << screen;
            EXPECT_NE(screen.find(c.printed), std::string::npos) << screen;
            EXPECT_NE(access((folder + "/PWNL").c_str(), F_OK), 0) << "a device name was run";
            bash.run("clear");
        }
    }
}

TEST(ProbeCompletionTest, TheSimulatedServersDevicesAreInsertedQuotedAndNeverRun) {
    // Names a shell would run or take apart, on a topology in the folder
    // where the shell runs.
    TemporaryFolder folder;
    runShell(
        "printf 'disk $(touch${IFS}PWNL) auto - - online\\npath $(touch${IFS}PWNL) sdb\\n"
        "path $(touch${IFS}PWNL) sdc\\ndisk \"a;b|c\" auto - - online\\n"
        "path \"a;b|c\" sdd\\npath \"a;b|c\" sde\\n' >" +
        quoteShellWord(folder.file("t")));
    const std::string hostile = "/dev/vx/dmp/\\$\\(touch\\$\\{IFS\\}PWNL\\)";
    expectQuotedCompletions(
        folder.path(),
        {{"mpio-probe --topology t paths /dev/vx/dmp/\\$", hostile, "/dev/sdb"},
         // why also reads the topology's own disk lines.
         {"mpio-probe --topology t why /dev/vx/dmp/\\$", hostile,
          "is a multipath device: online, 2 paths (sdb, sdc)"},
         {"mpio-probe --topology=t is /dev/vx/dmp/\\$", hostile, "is a multipath device"},
         {"mpio-probe --topology t paths /dev/vx/dmp/\\\"", "/dev/vx/dmp/\\\"a\\;b\\|c\\\"",
          "/dev/sdd"}});
}

TEST(ProbeCompletionTest, DmpsOwnDevicesAreInsertedQuotedAndNeverRun) {
    // /dev/vx/dmp as a folder of this test's own, in a mount namespace.
    const std::string noNamespace = whyNoMountNamespace();
    if (!noNamespace.empty()) {
        GTEST_SKIP() << noNamespace;
    }
    TemporaryFolder folder;
    // The shell starts in the namespace, where a folder of the test's own
    // stands on /dev/vx; made first where no /dev/vx stands, it goes after.
    const bool made = access("/dev/vx", F_OK) != 0 && mkdir("/dev/vx", 0755) == 0;
    runShell("mkdir " + folder.quoted() + "/vx " + folder.quoted() + "/vx/dmp && cd " +
             folder.quoted() + "/vx/dmp && touch '$(touch${IFS}PWNL)' 'two words'");
    expectQuotedCompletions(
        folder.path(),
        {{"mpio-probe paths /dev/vx/dmp/\\$", "/dev/vx/dmp/\\$\\(touch\\$\\{IFS\\}PWNL\\)",
          "dmpnodename='$(touch${IFS}PWNL)'"},
         // One word, whose blank the plug-in's naming rule then drops.
         {"mpio-probe is /dev/vx/dmp/tw", "/dev/vx/dmp/two\\ words", "vxdisk list 'twowords'"}},
        "unshare --mount sh -c " +
            quoteShellWord("mount --bind " + folder.path() + "/vx /dev/vx && exec \"$0\" \"$@\""));
    if (made) {
        rmdir("/dev/vx");
    }
}

}  // namespace
