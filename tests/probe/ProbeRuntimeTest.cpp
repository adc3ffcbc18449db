// SPDX-License-Identifier: Apache-2.0
// The runtime the plug-in binds, as the probe finds it and calls it: the
// one the loader chose, whatever its file is called, given each call's
// arguments unchanged and left to append to what the caller's streams held.
#include <gtest/gtest.h>

#include <string>

#include "ProbeRun.h"

namespace {

std::string folderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

ShellRun withBrokenPlugin(const std::string& environment, const std::string& arguments) {
    return runShell(environment + " " + probeCommand() + " --plugin " BROKEN_PLUGIN " " +
                    arguments);
}

TEST(ProbeRuntimeTest, EachCallsNumberAndFlagReachTheRuntimeUnchanged) {
    // The plug-in shows what the runtime gave it as its error text.
    const ShellRun r =
        withBrokenPlugin("LD_LIBRARY_PATH=" + quoteShellWord(folderOf(FOREIGN_RUNTIME)) +
                             " MINIMAL_RUNTIME_ECHO=1 STUB_BEHAVIOUR=numbered",
                         "--simulate list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.errorOutput,
              "mpio-probe: number=7 flag=1\\x0afirst\\x0anumber=-3 flag=0\\x0asecond\n");
}

TEST(ProbeRuntimeTest, WhatTheStreamsHeldBeforeACallIsKept) {
    const ShellRun live = withBrokenPlugin("STUB_BEHAVIOUR=prefilled", "--simulate list");
    EXPECT_EQ(live.errorOutput, "mpio-probe: kept output|out\\x0akept error|err\n");

    // A replay answers in the runtime's place, and appends as it does.
    TemporaryFolder folder;
    const std::string capture = folder.file("capture");
    ASSERT_EQ(runProbe("--simulate capture -o " + quoteShellWord(capture)).result, 0);
    const ShellRun replayed = withBrokenPlugin(
        "STUB_BEHAVIOUR=prefilled", "--quiet --replay " + quoteShellWord(capture) + " list");
    EXPECT_EQ(replayed.errorOutput,
              "mpio-probe: the plug-in is not the one captured: vendor Broken here, VeritasDMP "
              "in the capture\n"
              "mpio-probe: kept output|kept error|mpio-probe: not in the "
              "capture " +
                  capture + ": echo out; echo err >&2\n");
}

// The sanitizers' runtimes must come first of all libraries loaded.
#ifndef VXDMP_SANITIZED_BUILD
TEST(ProbeRuntimeTest, ALibraryLoadedBeforeThePluginIsTheRuntimeItBinds) {
    // Loaded first, under a name of its own, it is the one the plug-in's
    // calls reach: the probe names it, not the runtime beside the plug-in.
    TemporaryFolder folder;
    const std::string preloaded = folder.file("libHostRuntime.so");
    runShell("cp " + quoteShellWord(FOREIGN_RUNTIME) + " " + quoteShellWord(preloaded));
    const ShellRun doctor = runShell("LD_PRELOAD=" + quoteShellWord(preloaded) + " LC_ALL=C " +
                                     probeCommand() + " --simulate doctor");
    EXPECT_EQ(doctor.result, 0) << doctor.output;
    EXPECT_NE(doctor.output.find("ok    runtime bound      " + preloaded + " ("), std::string::npos)
        << doctor.output;
    const ShellRun calls = withBrokenPlugin("LD_PRELOAD=" + quoteShellWord(preloaded) +
                                                " MINIMAL_RUNTIME_ECHO=1 STUB_BEHAVIOUR=numbered",
                                            "--simulate list");
    EXPECT_EQ(calls.errorOutput,
              "mpio-probe: number=7 flag=1\\x0afirst\\x0anumber=-3 flag=0\\x0asecond\n");
}
#endif

}  // namespace
