// SPDX-License-Identifier: Apache-2.0
// mpio-probe run as root on a shared server: nothing another user controls
// steers its file operations, nothing from outside reaches the terminal
// raw, and a command that hangs is ended however it behaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ExpectedCommands.h"
#include "ProbeRun.h"

namespace {

std::string contentOf(const std::string& path) {
    return runShell("cat " + quoteShellWord(path) + " 2>/dev/null || echo MISSING").output;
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

TEST(ProbePrivateFolderTest, WhatTheSimulatorKeepsBesideItsTopologyGoesWithIt) {
    // A counted fault makes the simulator keep a count and a lock beside
    // the topology, in the private folder.
    TemporaryFolder tmp;
    const ShellRun r =
        runShell("TMPDIR=" + tmp.quoted() + " VXSIM_FAULT='call=1 exit=3 stderr=boom' " +
                 probeCommand() + " --simulate list");
    EXPECT_EQ(r.result, 1) << r.errorOutput;
    EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n");
}

TEST(ProbeSimulateTest, RunsWithoutPathAsAHostStartedWithoutOne) {
    // The shell's own default search path finds grep and awk.
    const ShellRun r = runShell("env -u PATH " + probeCommand() + " --simulate --raw list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(occurrences(r.output, "/dev/vx/dmp/"), 12u) << r.output;
}

// The probe started straight from this process, as a shell starts a
// foreground job, with `environment` added to this process's own, in
// `folder` if one is given.
pid_t startProbe(const std::vector<std::string>& environment,
                 const std::vector<std::string>& arguments, const std::string& folder = "") {
    std::vector<std::string> words{MPIO_PROBE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables(environment);
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    }
    // Every signal at its default and none blocked, whatever this test was
    // started with (under nohup, a hang-up would not end the probe).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    if (posix_spawn(&pid, MPIO_PROBE, &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits until the probe has made its private folder in `tmp`: its command
// is then running.
bool privateFolderMade(const TemporaryFolder& tmp) {
    return runShell("i=0; while [ -z \"$(ls -A " + tmp.quoted() +
                    ")\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; [ $i -lt 400 ]")
               .result == 0;
}

TEST(ProbeSignalTest, ASignalDuringACommandCleansUpAndThenEndsTheProbeByIt) {
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryFolder tmp;
        const std::string marker =
            "VXDMP_SIGNAL_TEST=" + std::to_string(getpid()) + "-" + std::to_string(signal);
        const pid_t pid = startProbe({marker, "TMPDIR=" + tmp.path(), "VXSIM_FAULT=any sleep=20"},
                                     {"--simulate", "list"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(privateFolderMade(tmp));
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A shell loop around the probe stops on Ctrl-C only when it sees
        // the probe die of it, not exit.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, signal);
        EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n");
        EXPECT_EQ(processesMarked(marker), "0\n");
    }
}

TEST(ProbeSignalTest, ASignalTheMomentThePrivateFolderIsMadeStillRemovesIt) {
    // Between the folder's making and its registration for removal, a
    // signal is held: it ends the probe only once the folder can go.
    TemporaryFolder tmp;
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    const pid_t pid =
        startProbe({"LD_PRELOAD=" + std::string(SIGNAL_AFTER_MKDIRAT), "TMPDIR=" + tmp.path(),
                    // A sanitizer's runtime would otherwise refuse a library loaded
                    // before its own.
                    "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") +
                        ":verify_asan_link_order=0"},
                   {"--simulate", "list"});
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(runShell("ls -A " + tmp.quoted()).output, "");
}

TEST(ProbeSignalTest, AProbeKilledOutrightTakesThePluginsProcessWithIt) {
    // SIGKILL runs no handler of the probe's: the host process ends by
    // the death of its parent, not left spinning in a plug-in.
    const std::string marker = "VXDMP_KILLED_TEST=" + std::to_string(getpid());
    const pid_t pid = startProbe({marker, "STUB_BEHAVIOUR=loops"},
                                 {"--plugin", BROKEN_PLUGIN, "--timeout", "60", "list"});
    ASSERT_GT(pid, 0);
    // The probe and its host, within 20 s.
    for (int i = 0; i < 400 && std::stoi(processesMarked(marker)) < 2; ++i) {
        usleep(50000);
    }
    ASSERT_GE(std::stoi(processesMarked(marker)), 2);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (int i = 0; i < 200 && processesMarked(marker) != "0\n"; ++i) {
        usleep(50000);
    }
    EXPECT_EQ(processesMarked(marker), "0\n");
    // Whatever was left spins no longer.
    endProcessesMarked(marker);
}

TEST(ProbeSafetyTest, NothingOfTheProbeHoldsTheFolderItWasStartedIn) {
    // An administrator may unmount or remove the folder she started the
    // probe in while it runs; neither the probe, its host nor a command may
    // then stand in it.
    TemporaryFolder tmp;
    TemporaryFolder started;
    const std::string marker = "VXDMP_FOLDER_TEST=" + std::to_string(getpid());
    const pid_t pid = startProbe({marker, "TMPDIR=" + tmp.path(), "VXSIM_FAULT=any sleep=20"},
                                 {"--simulate", "list"}, started.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(privateFolderMade(tmp));
    // The probe, its host, and the command's shell and process at least.
    const std::string marked =
        "$(grep -lsa " + quoteShellWord(marker) + " /proc/[0-9]*/environ | grep -v /self/)";
    const ShellRun folders = runShell("i=0; while [ $(echo " + marked +
                                      " | wc -w) -lt 4 ] && [ $i -lt 400 ]; do sleep 0.05; "
                                      "i=$((i+1)); done; for f in " +
                                      marked + "; do readlink ${f%environ}cwd; done");
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_GE(occurrences(folders.output, "\n"), 4u) << folders.output;
    EXPECT_EQ(folders.output.find(started.path()), std::string::npos) << folders.output;
    EXPECT_EQ(occurrences(folders.output, "/\n"), occurrences(folders.output, "\n"))
        << folders.output;
}

TEST(ProbeSafetyTest, ALoopOfLinksOnAnyPathFailsAtOnceAndSaysSo) {
    // Every path the probe opens, given as a name in a loop of two links:
    // each is one line with the system's reason, never a hang.
    TemporaryFolder folder;
    runShell("cd " + folder.quoted() + " && ln -s a b && ln -s b a");
    const std::string loop = folder.file("a");
    const struct {
        std::string environment;
        std::string arguments;
        std::string error;
    } cases[] = {
        {"", "--topology " + loop + " list", "cannot read topology " + loop},
        {"", "--plugin " + loop + " list", "cannot load " + loop},
        {"", "--replay " + loop + " list", "cannot read the capture " + loop},
        {"TMPDIR=" + loop, "--simulate list", "cannot make a private folder in " + loop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ShellRun r =
            runShell(c.environment + " timeout 60 " + probeCommand() + " " + c.arguments);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.errorOutput,
                  "mpio-probe: " + c.error + ": Too many levels of symbolic links\n");
    }
}

TEST(ProbeSafetyTest, AHostileUmaskChangesNothingTheProbeMakes) {
    // umask 0277 would make the private folder 0500 and the capture 0400:
    // the probe makes each with the mode it means, and leaves nothing.
    TemporaryFolder tmp;
    TemporaryFolder out;
    const std::string umask = "umask 0277; TMPDIR=" + tmp.quoted() + " ";
    const ShellRun listed = runShell(umask + probeCommand() + " --simulate --raw list");
    EXPECT_EQ(listed.result, 0) << listed.errorOutput;
    EXPECT_EQ(occurrences(listed.output, "\n"), 12u);
    const ShellRun captured =
        runShell(umask + probeCommand() + " --simulate capture -o " + out.quoted() + "/c");
    EXPECT_EQ(captured.result, 0) << captured.errorOutput;
    EXPECT_EQ(runShell("stat -c %a " + out.quoted() + "/c " + out.quoted() + "/c.masks").output,
              "600\n600\n");
    EXPECT_EQ(runShell("ls -A " + tmp.quoted()).output, "");
}

TEST(ProbeSignalTest, AnInterruptedCaptureLeavesNoFileAndTheNextOneIsMade) {
    // The capture is written under a name of its own and linked to the one
    // given when complete: a signal before leaves nothing under either.
    TemporaryFolder tmp;
    TemporaryFolder out;
    const std::string capture = out.file("server.capture");
    const pid_t pid = startProbe({"TMPDIR=" + tmp.path(), "VXSIM_FAULT=any sleep=20"},
                                 {"--simulate", "capture", "--output", capture});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(privateFolderMade(tmp));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(runShell("ls -A " + out.quoted() + " | wc -l").output, "0\n");
    const ShellRun again = runProbe("--simulate capture --output " + quoteShellWord(capture));
    EXPECT_EQ(again.result, 0) << again.errorOutput;
    EXPECT_EQ(runShell("ls -A " + out.quoted()).output, "server.capture\nserver.capture.masks\n");
    EXPECT_EQ(
        runShell("stat -c %a " + quoteShellWord(capture) + " " + quoteShellWord(capture + ".masks"))
            .output,
        "600\n600\n");
    // And never over a file that stands there.
    const ShellRun third = runProbe("--simulate capture --output " + quoteShellWord(capture));
    EXPECT_EQ(third.result, 1);
    EXPECT_EQ(third.errorOutput,
              "mpio-probe: cannot make the capture " + capture + ": File exists\n");
}

TEST(ProbeStandardStreamsTest, ClosedOnesTakeNoFileOfTheProbes) {
    // A standard stream closed at the start would be the number the next
    // file opened gets: the capture would receive the trace, the private
    // folder's removal would write to a socket.
    const struct {
        const char* closed;
        const char* arguments;
        int32_t result;
        const char* error;
    } cases[] = {
        {"0<&-", "--simulate --trace capture --output", 0, nullptr},
        {"2>&-", "--simulate --trace capture --output", 0, nullptr},
        {"0<&- 1>&- 2>&-", "--simulate --trace capture --output", 0, nullptr},
        // Nothing to write to: an error, as for coreutils.
        {"1>&-", "--simulate list", 1, "mpio-probe: write error: Bad file descriptor\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed);
        TemporaryFolder tmp;
        TemporaryFolder out;
        const std::string capture = out.file("c");
        const bool capturing = c.error == nullptr;
        const ShellRun r =
            runShell("TMPDIR=" + tmp.quoted() + " " + probeCommand() + " " + c.arguments +
                     (capturing ? " " + quoteShellWord(capture) : std::string()) + " " + c.closed +
                     (capturing ? "" : " 2>" + quoteShellWord(out.file("err"))) + "; echo $?");
        EXPECT_EQ(r.output, std::to_string(c.result) + "\n") << r.errorOutput;
        if (capturing) {
            const std::string text = runShell("cat " + quoteShellWord(capture)).output;
            EXPECT_EQ(text.rfind("mpio-probe capture 1\n", 0), 0u) << text.substr(0, 200);
            EXPECT_EQ(text.find("mpio-probe: trace:"), std::string::npos);
        } else {
            EXPECT_EQ(runShell("cat " + quoteShellWord(out.file("err"))).output, c.error);
        }
        EXPECT_EQ(runShell("ls -A " + tmp.quoted() + " | wc -l").output, "0\n");
    }
}

TEST(ProbeSignalTest, WhatItWasStartedIgnoringStaysIgnored) {
    // As under nohup: the hang-up must not end the probe.
    TemporaryFolder tmp;
    const ShellRun r =
        runShell("t=" + tmp.quoted() + "; trap '' HUP; VXSIM_FAULT='call=1 sleep=2' " +
                 "TMPDIR=$t " + probeCommand() +
                 " --simulate --no-headings list >$t/out 2>&1 & p=$!; i=0; "
                 "while [ -z \"$(ls $t | grep mpio-probe)\" ] && [ $i -lt 400 ]; "
                 "do sleep 0.05; i=$((i+1)); done; kill -HUP $p; wait $p; "
                 "echo status=$?; grep -c /dev/vx/dmp/ $t/out");
    EXPECT_EQ(r.output, "status=0\n4\n") << r.errorOutput;
}

// Runs `command` as the unprivileged user nobody.
std::string asNobody(const std::string& command) {
    return "setpriv --reuid=nobody --regid=nogroup --clear-groups -- /bin/sh -c " +
           quoteShellWord(command);
}

// A user of the test's own, who owns nothing else on the machine.
constexpr const char* kAdversary = "12345";

std::string asAdversary(const std::string& command) {
    return std::string("setpriv --reuid=") + kAdversary + " --regid=" + kAdversary +
           " --clear-groups -- /bin/sh -c " + quoteShellWord(command);
}

// The whole content of every file below `folder`, names and bytes.
std::string everyFileIn(const std::string& folder) {
    return runShell("cd " + quoteShellWord(folder) +
                    " && find . -type f | sort | while read -r f; do echo \"== $f\"; cat \"$f\"; "
                    "done")
        .output;
}

TEST(ProbeRootRuleTest, NothingAnotherUserCanChangeSteersRoot) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    // Her folder, where she keeps a topology, a capture, a plug-in and a
    // TMPDIR, and root's own folder, which only root may enter. While
    // root runs, she swaps her folder for a link to root's, again and
    // again, as one does who times the swap (renameat2, inotify).
    TemporaryFolder base;
    TemporaryFolder victim;
    const std::string home = base.file("her");
    const std::string mine = home + "/mine";
    runShell("chmod 0755 " + base.quoted() + " && mkdir -p " + quoteShellWord(mine + "/tmp") +
             " && chown -R " + kAdversary + ":" + kAdversary + " " + quoteShellWord(home));
    const std::string topology = "disk d1 auto:cdsdisk - - online\npath d1 sdb\npath d1 sdc\n";
    runShell(asAdversary("printf '" + topology + "' >" + quoteShellWord(mine + "/topology") +
                         " && cp " + quoteShellWord(VXDMP_PLUGIN_PATH) + " " +
                         quoteShellWord(mine + "/libVeritasDMP.so")));
    runShell(probeCommand() + " --simulate capture >" + quoteShellWord(victim.file("capture")) +
             " && chmod 0644 " + quoteShellWord(victim.file("capture")) + " && cp " +
             quoteShellWord(victim.file("capture")) + " " + quoteShellWord(mine + "/capture") +
             " && chown " + kAdversary + " " + quoteShellWord(mine + "/capture"));
    for (const char* name : {"topology", "topology.lock", "topology.index", "out", "keep"}) {
        runShell("printf 'root only\\n' >" + quoteShellWord(victim.file(name)));
    }
    runShell("chmod 0700 " + victim.quoted());
    const std::string before = everyFileIn(victim.path());
    const std::string swapper = asAdversary(
        "cd " + quoteShellWord(home) + " && i=0; while [ ! -e stop ] && [ $i -lt 100000 ]; do " +
        "mv mine real && ln -s " + victim.quoted() + " mine; rm mine && mv real mine; " +
        "i=$((i+1)); done");
    const std::string rule =
        ": the folder " + home +
        " belongs to user 12345; as root, only what no other user and no group but root's can "
        "change is trusted\n";
    const std::string vxdisk = quoteShellWord(std::string(VXSIM_DIR) + "/vxdisk");
    const struct {
        const char* attack;
        std::string command;
        std::string error;
    } cases[] = {
        {"an offline on her topology",
         probeCommand() + " --topology " + quoteShellWord(mine + "/topology") + " offline --yes d1",
         "mpio-probe: refusing " + mine + "/topology" + rule},
        {"a question about her topology",
         probeCommand() + " --topology " + quoteShellWord(mine + "/topology") + " is d1",
         "mpio-probe: refusing " + mine + "/topology" + rule},
        {"her TMPDIR",
         "TMPDIR=" + quoteShellWord(mine + "/tmp") + " " + probeCommand() + " --simulate list",
         "mpio-probe: refusing " + mine + "/tmp" + rule},
        {"a replay of her capture",
         probeCommand() + " --replay " + quoteShellWord(mine + "/capture") + " list",
         "mpio-probe: refusing " + mine + "/capture" + rule},
        {"a capture into her folder",
         probeCommand() + " --simulate capture --output " + quoteShellWord(mine + "/out"),
         "mpio-probe: refusing " + mine + "/out" + rule},
        {"her plug-in",
         probeCommand() + " --plugin " + quoteShellWord(mine + "/libVeritasDMP.so") +
             " --simulate list",
         "mpio-probe: refusing " + mine + "/libVeritasDMP.so" + rule},
        {"the simulator on her topology",
         "VXSIM_TOPOLOGY=" + quoteShellWord(mine + "/topology") + " " + vxdisk + " offline d1",
         "VxVM vxdisk ERROR V-5-1-0 refusing " + mine + "/topology" + rule},
        {"the simulator serving her capture",
         "VXSIM_CAPTURE=" + quoteShellWord(mine + "/capture") + " " + vxdisk + " list",
         "VxVM vxdisk ERROR V-5-1-0 refusing " + mine + "/capture" + rule},
    };
    runShell("(" + swapper + ") >/dev/null 2>&1 &");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        for (int run = 0; run < 5; ++run) {
            const ShellRun r = runShell(c.command);
            EXPECT_EQ(r.result, 2);
            EXPECT_EQ(r.errorOutput, c.error);
        }
        EXPECT_EQ(everyFileIn(victim.path()), before) << "root's files changed";
    }
    runShell("touch " + quoteShellWord(home + "/stop") + " && sleep 0.1");
    EXPECT_EQ(runShell("ls -A " + quoteShellWord(mine + "/tmp") + " | wc -l").output, "0\n");
    // Where no other user can change anything on the way, the same root
    // topology is used.
    runShell("chown -R root:root " + quoteShellWord(home) + " && chmod -R go-w " +
             quoteShellWord(home));
    EXPECT_EQ(runProbe("--topology " + quoteShellWord(mine + "/topology") + " is d1").result, 0);
}

TEST(ProbeSharedTopologyTest, FilesPlantedBesideItAreNeverFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    // A sticky folder everyone may write to, where root's own topology is
    // allowed: the files planted beside it are not. (Without the sticky bit
    // root trusts nothing in it at all: ProbeRootRuleTest.)
    for (const char* mode : {"1777"}) {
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

TEST(ProbeSharedTopologyTest, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    // Whatever fs.protected_symlinks says, root does not follow a link of
    // another user's in a sticky folder everyone may write to: here to a
    // topology of root's, which an offline would rewrite.
    TemporaryFolder shared;
    TemporaryFolder own;
    runShell("chmod 1777 " + shared.quoted());
    const std::string target = own.file("topology");
    runShell("printf 'disk d1 auto:cdsdisk - - online\\npath d1 sdb\\npath d1 sdc\\n' >" +
             quoteShellWord(target));
    const std::string link = shared.file("t");
    runShell(asNobody("ln -s " + quoteShellWord(target) + " " + quoteShellWord(link)));
    for (const std::string& arguments : {"--simulate=" + quoteShellWord(link) + " offline --yes d1",
                                         "--topology " + quoteShellWord(link) + " list"}) {
        SCOPED_TRACE(arguments);
        const ShellRun r = runProbe(arguments);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.errorOutput, "mpio-probe: refusing to follow the link " + link +
                                     ": it belongs to user 65534 and lies in a folder everyone may "
                                     "write to (sticky), owned by user 0\n");
    }
    EXPECT_EQ(contentOf(target), "disk d1 auto:cdsdisk - - online\npath d1 sdb\npath d1 sdc\n");
    EXPECT_EQ(runShell("ls -A " + own.quoted()).output, "topology\n") << "no lock beside it";
    // The simulator applies the same rule to what it is told.
    const ShellRun direct =
        runShell("VXSIM_TOPOLOGY=" + quoteShellWord(link) + " " +
                 quoteShellWord(std::string(VXSIM_DIR) + "/vxdisk") + " offline d1");
    EXPECT_EQ(direct.result, 2);
    EXPECT_NE(direct.errorOutput.find("refusing to follow the link " + link), std::string::npos)
        << direct.errorOutput;
    EXPECT_EQ(contentOf(target), "disk d1 auto:cdsdisk - - online\npath d1 sdb\npath d1 sdc\n");
}

TEST(ProbeSharedTopologyTest, ATopologyBeyondItsBoundIsRefusedAtOnce) {
    TemporaryFolder folder;
    const std::string huge = folder.file("huge");
    // Sparse: a gibibyte that takes no room, and must take no memory.
    runShell("truncate -s 1G " + quoteShellWord(huge));
    const ShellRun r = runProbe("--topology " + quoteShellWord(huge) + " list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errorOutput, "mpio-probe: cannot read topology " + huge +
                                 ": it holds 1073741824 bytes, more than the 67108864 a topology "
                                 "may hold\n");
    const ShellRun direct = runShell("VXSIM_TOPOLOGY=" + quoteShellWord(huge) + " " +
                                     quoteShellWord(std::string(VXSIM_DIR) + "/vxdisk") + " list");
    EXPECT_EQ(direct.result, 2);
    EXPECT_EQ(direct.errorOutput, "VxVM vxdisk ERROR V-5-1-0 cannot read topology file " + huge +
                                      ": it holds 1073741824 bytes, more than the 67108864 a "
                                      "topology may hold\n");
}

TEST(ProbeInstallTest, AFolderThatCannotStandOnPathIsRefused) {
    // PATH reads ':' as a separator: the simulator's folder would split
    // into relative entries, which root would search from where it stands.
    TemporaryFolder base;
    const std::string tree = base.file("opt:veritas");
    const std::string bin = std::string(MPIO_PROBE).substr(0, std::string(MPIO_PROBE).rfind('/'));
    runShell("mkdir -p " + quoteShellWord(tree + "/bin") + " && cd " +
             quoteShellWord(bin.substr(0, bin.rfind('/'))) + " && cp -a lib libexec share " +
             quoteShellWord(tree) + " && cp bin/mpio-probe " + quoteShellWord(tree + "/bin"));
    const ShellRun r = runShell("cd " + base.quoted() + " && " +
                                quoteShellWord(tree + "/bin/mpio-probe") + " --simulate list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(
        r.errorOutput,
        "mpio-probe: cannot put the simulator's folder " +
            runShell("realpath " + quoteShellWord(tree))
                .output.substr(0, runShell("realpath " + quoteShellWord(tree)).output.size() - 1) +
            "/libexec/vxsim on PATH: PATH takes only absolute folders "
            "without ':'\n");
    EXPECT_EQ(r.output, "");
}

TEST(ProbeLoadTest, AsRootAPluginOthersCouldReplaceIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the rule holds for root";
    }
    const struct {
        const char* name;
        std::string setUp;  // given the folder $d holding the plug-in
        std::string refusal;
    } cases[] = {
        {"a plug-in of another user's", "chown nobody $d/libVeritasDMP.so",
         "it belongs to user 65534"},
        {"a plug-in everyone may write", "chmod o+w $d/libVeritasDMP.so",
         "it may be written by everyone"},
        {"a plug-in a group may write",
         "chgrp 100 $d/libVeritasDMP.so && chmod g+w "
         "$d/libVeritasDMP.so",
         "it may be written by group 100"},
        {"a folder of another user's", "chown nobody $d", "the folder $d belongs to user 65534"},
        {"a folder everyone may write", "chmod 0777 $d",
         "the folder $d may be written by everyone"},
        {"a folder a group may write", "chgrp 100 $d && chmod 0775 $d",
         "the folder $d may be written by group 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginCopy copy(VXDMP_RUNTIME_PATH);
        const std::string folder = copy.dir();
        runShell("d=" + quoteShellWord(folder) + "; " + c.setUp);
        const ShellRun r = runProbe("--plugin " + copy.plugin() + " --simulate list");
        EXPECT_EQ(r.result, 2);
        const std::string refusal = std::regex_replace(c.refusal, std::regex("\\$d"), folder);
        EXPECT_EQ(r.errorOutput, "mpio-probe: refusing " + folder +
                                     "/libVeritasDMP.so: " + refusal +
                                     "; as root, only what no other user and no group but "
                                     "root's can change is trusted\n");
        // In a folder only root can write, the same copy loads.
        runShell("chown -R root:root " + quoteShellWord(folder) + " && chmod -R go-w " +
                 quoteShellWord(folder));
        EXPECT_EQ(runProbe("--plugin " + copy.plugin() + " --simulate list").result, 0);
    }
}

TEST(ProbeLoadTest, APluginSwappedForAFifoNeverHoldsTheProbe) {
    // The plug-in's name flips between the plug-in and a FIFO while the
    // probe loads it again and again. Each run loads it, refuses what it
    // found, or, where the loader met the FIFO, ends at its time limit; none
    // waits for ever, and each says why it failed.
    PluginCopy copy(VXDMP_RUNTIME_PATH);
    const std::string d = quoteShellWord(copy.dir());
    const ShellRun r = runShell(
        "cd " + d + " || exit 1; cp libVeritasDMP.so real.so; mkfifo fifo; " +
        "( while [ ! -e stop ]; do ln -f fifo next && mv -f next libVeritasDMP.so; " +
        "ln -f real.so next && mv -f next libVeritasDMP.so; done ) & flipper=$!; " +
        "i=0; while [ $i -lt 50 ]; do " + probeCommand() + " --plugin " + d +
        "/libVeritasDMP.so --simulate --timeout 1 --raw list >/dev/null 2>err; s=$?; " +
        "if [ $s -gt 1 ] || { [ $s -eq 1 ] && ! grep -q '^mpio-probe: cannot load\\|^mpio-probe: " +
        "timed out after 1 s' err; }; then echo \"status $s\"; cat err; fi; i=$((i + 1)); done; " +
        "touch stop; wait $flipper; echo done");
    EXPECT_EQ(r.output, "done\n") << r.errorOutput;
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

TEST(ProbeTimeoutTest, ACommandIsAskedToEndBeforeItIsKilledAndTracedAsEnded) {
    // The command ends cleanly on SIGTERM, with status 0: it was still
    // ended by the time-out, which the trace says with result -1.
    TemporaryFolder bin;
    runShell("printf '#!/bin/sh\\ntrap \"echo graced >%s; exit 0\" TERM\\nsleep 30 &\\nwait\\n' " +
             quoteShellWord(bin.file("marker")) + " >" + quoteShellWord(bin.file("vxdisk")) +
             " && chmod +x " + quoteShellWord(bin.file("vxdisk")));
    const ShellRun r = runShell("PATH=" + bin.quoted() + ":/usr/bin:/bin " + probeCommand() +
                                " --timeout 1 --trace list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(withoutTimings(r.errorOutput),
              "mpio-probe: trace: #1 result -1 in N s, output 0 bytes, error 0 bytes, timed out: " +
                  expected::onlineDiskListing() +
                  "\nmpio-probe: timed out after 1 s waiting for: " +
                  expected::onlineDiskListing() + " (its processes were ended)\n");
    EXPECT_EQ(contentOf(bin.file("marker")), "graced\n");
}

TEST(ProbeTimeoutTest, AfterATimeOutNoOtherCommandStarts) {
    TemporaryFolder victim;
    // timeout(1) only guards the test: the probe ends long before.
    const ShellRun r =
        runShell("STUB_BEHAVIOUR=second-after-timeout STUB_VICTIM=" + victim.quoted() +
                 " timeout 60 " + probeCommand() +
                 " --plugin " BROKEN_PLUGIN
                 " --timeout 1 list; echo status=$?; "
                 "sleep 1; ls -A " +
                 victim.quoted());
    EXPECT_EQ(r.output, "status=1\n");
    EXPECT_EQ(r.errorOutput,
              "mpio-probe: timed out after 1 s waiting for: sleep 30 (its processes were ended)\n");
}

TEST(ProbeTimeoutTest, ACallIntoTheRuntimeThatNeverReturnsIsGivenUpOn) {
    PluginCopy copy(FOREIGN_RUNTIME);
    const ShellRun r =
        runShell("MINIMAL_RUNTIME_HANG=1 timeout 60 " + probeCommand() + " --plugin " +
                 copy.plugin() + " --simulate --timeout 1 list; echo status=$?");
    EXPECT_EQ(r.output, "status=1\n");
    EXPECT_EQ(r.errorOutput, "mpio-probe: timed out after 1 s waiting for: " +
                                 expected::onlineDiskListing() + " (its processes were ended)\n");
}

TEST(ProbeTimeoutTest, EachCallOfARequestHasTheWholeLimit) {
    // The paths of four devices go to the plug-in in one request; each call
    // takes 0.4 s of a 1 s limit, all four together 1.6 s.
    const ShellRun r = runShell("STUB_BEHAVIOUR=slow-paths " + probeCommand() +
                                " --plugin " BROKEN_PLUGIN " --timeout 1 --no-headings list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(occurrences(r.output, "/dev/vx/dmp/slow"), 4u) << r.output;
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

TEST(ProbeStartTest, EachStepOfStartingThePluginsProcessThatFailsSaysWhichAndWhy) {
    // A system out of descriptors or processes, or a program it will not
    // run: the probe names the step and its error, exits as it does when
    // it cannot finish, and leaves nothing behind.
    const struct {
        const char* call;  // NAME:N, the Nth call of NAME failing
        const char* subcommand;
        int status;
        const char* said;
    } cases[] = {
        {"socketpair:1", "list", 1,
         "cannot start the plug-in's process: socketpair: Too many open files"},
        {"pipe2:1", "list", 1, "cannot start the plug-in's process: pipe: Too many open files"},
        {"pipe2:2", "list", 1, "cannot watch the plug-in's process: pipe: Too many open files"},
        {"pipe2:3", "list", 1, "cannot start the plug-in's process: pipe: Too many open files"},
        {"fork:1", "list", 1,
         "cannot start the plug-in's process: fork: Resource temporarily unavailable"},
        {"fexecve:1", "list", 1,
         "cannot start the plug-in's process: exec of the probe's own program: Permission denied"},
        {"fexecve:1", "is sdb", 2,
         "cannot start the plug-in's process: exec of the probe's own program: Permission denied"},
    };
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    TemporaryFolder tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + c.subcommand);
        const ShellRun r = runShell(
            "LD_PRELOAD=" + quoteShellWord(FAILING_CALL) + " VXDMP_FAILING_CALL=" + c.call +
            " ASAN_OPTIONS=" +
            quoteShellWord(std::string(sanitizerOptions ? sanitizerOptions : "") +
                           ":verify_asan_link_order=0") +
            " TMPDIR=" + tmp.quoted() + " " + probeCommand() + " --simulate " + c.subcommand);
        EXPECT_EQ(r.result, c.status);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput, "mpio-probe: " + std::string(c.said) + "\n");
        EXPECT_EQ(runShell("ls -A " + tmp.quoted()).output, "");
    }
}

}  // namespace
