// SPDX-License-Identifier: Apache-2.0
// mpio-probe conform against the plug-ins it must judge: this project's
// passes every case; each break of the interface fails the cases that
// concern it, and those alone; a plug-in of another vendor runs its
// interface cases only; the reports are what CI systems read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ProbeRun.h"

namespace {

using Json = nlohmann::json;

// The failing cases of a run, by name, from its JSON document.
std::set<std::string> failing(const Json& document) {
    // `at` throws on a missing key, so a malformed report ends the test with an error instead of
    // passing for a run without failures. The set drops the order of the cases, which the tests
    // here leave open.
    std::set<std::string> names;
    for (const Json& entry : document.at("cases")) {
        if (entry.at("result") == "fail") {
            names.insert(entry.at("name").get<std::string>());
        }
    }
    return names;
}

// Sets are compared as text so that a mismatch prints both lists readably. The names come out
// sorted, with a space behind each one: {"b", "a"} gives "a b ", and an empty set gives an empty
// string.
std::string shown(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += name + " ";
    }
    return text;
}

// Runs the probe once per row and demands exactly the row's set of failures. It then holds the
// union of those sets against the catalogue, its summary and the manual, so a new case needs both
// a row here and an entry there.
TEST(ProbeConformTest, EachBreakFailsTheCasesItConcernsAndNoOther) {
    // The rows with an empty mode are the baseline: the breaking plug-in passes when nothing is
    // broken, so a failure in a later row comes from its mode and not from the plug-in itself.
    const struct {
        const char* plugin;
        const char* mode;  // CONFORM_BREAK
        // The whole set, not a minimum: an unexpected extra failure fails the row too. Empty means
        // a clean run.
        std::set<std::string> fails;
    } cases[] = {
        {VXDMP_PLUGIN_PATH, "", {}},
        {BREAKING_PLUGIN, "", {}},
        {PARTIAL_PLUGIN, "", {"symbols.resolve"}},
        {BREAKING_PLUGIN, "vendor-moves", {"vendor.stable"}},
        {BREAKING_PLUGIN, "init-answers-1", {"fixed.init"}},
        {BREAKING_PLUGIN, "refresh-writes-argument", {"fixed.refreshMPIO"}},
        {BREAKING_PLUGIN, "partition-answers-1", {"fixed.isPartitionDevice"}},
        {BREAKING_PLUGIN, "partition-count-1", {"fixed.getPartitionDevices"}},
        {BREAKING_PLUGIN, "devices-ignore-short-capacity", {"count.devices"}},
        {BREAKING_PLUGIN, "paths-write-when-short", {"count.paths"}},
        {BREAKING_PLUGIN, "dirty-behind-nul", {"names.nul"}},
        {BREAKING_PLUGIN, "error-on-success", {"errortext.success"}},
        {BREAKING_PLUGIN, "error-unpadded", {"errortext.failure"}},
        {BREAKING_PLUGIN, "multipath-misses-mp5", {"multipath.agrees"}},
        {BREAKING_PLUGIN, "hostile-runs", {"hostile.names"}},
        {BREAKING_PLUGIN, "unstable-order", {"concurrency.stable"}},
        {BREAKING_PLUGIN, "leaks-descriptor", {"host.unchanged"}},
        {BREAKING_PLUGIN, "continues-after-failure", {"failure.getMPIODevices"}},
        // Answering 1 when the query fails also calls a path multipath.
        {BREAKING_PLUGIN, "failure-answers-1", {"failure.isMPIODevice", "multipath.agrees"}},
        {BREAKING_PLUGIN, "failure-writes-count", {"failure.getUnderlyingDevices"}},
        {BREAKING_PLUGIN, "offline-failure-answers-0", {"failure.deleteMPIODevice"}},
        {BREAKING_PLUGIN, "offline-does-nothing", {"offline.takes"}},
    };
    // Gathers what the rows expect. That is enough, because the comparison in the loop has already
    // tied each row's expectation to the real failures.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + " " + c.mode);
        // The mode goes into the command line unquoted, so it must stay free of blanks and shell
        // characters. An empty mode still sets the variable, to an empty string.
        const ShellRun r = runShell(std::string("CONFORM_BREAK=") + c.mode + " " + probeCommand() +
                                    " --plugin " + quoteShellWord(c.plugin) + " --json conform");
        // The exit code follows the cases: 0 when none fails, 1 as soon as one does.
        EXPECT_EQ(r.result, c.fails.empty() ? 0 : 1) << r.errorOutput;
        const Json document = Json::parse(r.output);
        // The document is cut to 3,000 characters to keep the message of a failing row readable.
        EXPECT_EQ(shown(failing(document)), shown(c.fails)) << r.output.substr(0, 3000);
        covered.insert(c.fails.begin(), c.fails.end());
    }
    // Every case of the catalogue has a break that it alone catches.
    const Json all = Json::parse(runProbe("--json conform").output);
    std::set<std::string> names;
    std::map<std::string, size_t> results;
    for (const Json& entry : all.at("cases")) {
        names.insert(entry.at("name").get<std::string>());
        // A result not met before starts at zero, so reading results["fail"] below gives 0 when
        // nothing failed, which is the number the summary must carry.
        ++results[entry.at("result").get<std::string>()];
    }
    // Catches both directions: a case that no row breaks, and a row that names a case the
    // catalogue no longer has.
    EXPECT_EQ(shown(covered), shown(names));
    // The summary counts what the cases say.
    EXPECT_EQ(all.at("summary"), Json({{"passed", results["pass"]},
                                       {"failed", results["fail"]},
                                       {"skipped", results["skip"]}}));
    // And the manual lists each, with what it checks.
    std::ifstream in(MPIO_PROBE_MANUAL);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // the declaration of a function.
    const std::string manual((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    // Without the heading, or with a manual that cannot be read, find gives npos and substr
    // throws, so the test cannot pass on an empty section.
    const std::string section = manual.substr(manual.find(".SH CONFORMANCE"));
    for (const std::string& name : names) {
        EXPECT_NE(section.find(name), std::string::npos) << name;
    }
}

// The filters work together: --only selects symbols.resolve and the four fixed cases, --skip then
// takes fixed.refreshMPIO away, and 5 - 1 leaves the four cases counted below.
TEST(ProbeConformTest, OneLinePerCaseASummaryAndAJunitReport) {
    TemporaryFolder folder;
    const ShellRun r =
        runShell("CONFORM_BREAK=init-answers-1 " + probeCommand() +
                 " --plugin " BREAKING_PLUGIN " --only '^(fixed|symbols)' --skip refresh --junit " +
                 folder.quoted() + "/report.xml conform");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output,
              "PASS symbols.resolve\n"
              "FAIL fixed.init: init returned 1 (the interface: 0, whatever its arguments, on "
              "every call)\n"
              "PASS fixed.isPartitionDevice\n"
              "PASS fixed.getPartitionDevices\n"
              "3 passed, 1 failed, 0 skipped, of 4 cases, on the simulated volume manager\n");
    const std::string junit = folder.read("report.xml");
    // The report's counts must agree with the summary line above: three passed and one failed make
    // tests="4" failures="1".
    EXPECT_NE(junit.find("<testsuite name=\"mpio-probe conform\" tests=\"4\" failures=\"1\" "
                         "errors=\"0\" skipped=\"0\""),
              std::string::npos)
        << junit;
    EXPECT_NE(junit.find("<testcase classname=\"conform\" name=\"fixed.init\""), std::string::npos);
    EXPECT_NE(junit.find("<failure message=\"init returned 1 (the interface: 0, whatever its "
                         "arguments, on every call)\"/>"),
              std::string::npos)
        << junit;
    // Written again over the last, as CI runs it again.
    EXPECT_EQ(runProbe("--only vendor --junit " + folder.quoted() + "/report.xml conform").result,
              0);
    // Only vendor.stable matches "vendor". The count of 1 in place of the former 4 shows that the
    // second report replaced the first.
    EXPECT_NE(folder.read("report.xml").find("tests=\"1\" failures=\"0\""), std::string::npos);
    // ls -A also lists names that begin with a dot, so a temporary file left behind by the writing
    // would show up here.
    EXPECT_EQ(runShell("ls -A " + folder.quoted()).output, "report.xml\n");
}

TEST(ProbeConformTest, AnotherVendorsPluginRunsItsInterfaceCasesOnly) {
    const ShellRun r = runShell("STUB_BEHAVIOUR=numbered " + probeCommand() +
                                " --plugin " BROKEN_PLUGIN " --json conform");
    // Skipped cases do not count as failures, so a run that skips many of them still exits with 0.
    EXPECT_EQ(r.result, 0) << r.output;
    const Json document = Json::parse(r.output);
    EXPECT_EQ(document.at("vendor"), "Broken");
    for (const Json& entry : document.at("cases")) {
        SCOPED_TRACE(entry.dump());
        const std::string name = entry.at("name");
        // These cases need no answer from the simulated volume manager. rfind with position 0 can
        // match only at the start, which makes it a test for the prefix "fixed.".
        const bool interface = name == "symbols.resolve" || name == "vendor.stable" ||
                               name.rfind("fixed.", 0) == 0 || name == "hostile.names" ||
                               name == "host.unchanged";
        EXPECT_EQ(entry.at("result"), interface ? "pass" : "skip");
        // A skip has to give its reason, or a reader of the report could not tell it from a case
        // left out by a filter.
        if (!interface) {
            EXPECT_NE(entry.at("detail").get<std::string>().find(
                          "whose commands the simulated volume manager does not serve"),
                      std::string::npos);
        }
    }
}

TEST(ProbeConformTest, LiveRunsTheReadOnlyCasesOnThisServer) {
    // This server's volume manager is the simulator's commands on PATH.
    const std::string onServer =
        "PATH=" + quoteShellWord(VXSIM_DIR) +
        ":/usr/bin:/bin VXSIM_TOPOLOGY=" + quoteShellWord(EXAMPLE_TOPOLOGY) + " " + probeCommand();
    const ShellRun r = runShell(onServer + " --live conform");
    EXPECT_EQ(r.result, 0) << r.output;
    // One skip for want of the simulator's faults, one for want of permission to take a device
    // offline, and two cases that only read and so must really run.
    for (const char* line :
         {"SKIP failure.getMPIODevices: needs the simulator's faults, and --live runs on this "
          "server\n",
          "SKIP offline.takes: takes a device offline: with --live, --allow-offline DEVICE names "
          "the one it may take\n",
          "PASS count.paths\n", "PASS multipath.agrees\n"}) {
        EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output;
    }
    // The option without --live is refused as a usage error, with exit code 2, so that a script
    // can tell it from the 1 of a failing case.
    const ShellRun usage = runProbe("--allow-offline emc0_01a2 conform");
    EXPECT_EQ(usage.result, 2);
    EXPECT_EQ(usage.errorOutput,
              "mpio-probe: --allow-offline goes with --live: on the simulator the offline case "
              "runs anyway\nTry 'mpio-probe --help' for more information.\n");
}

}  // namespace
