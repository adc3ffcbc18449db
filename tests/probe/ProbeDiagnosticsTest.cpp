// What the probe shows an administrator: the commands the plug-in runs,
// with our runtime and with one that is not ours; progress on a terminal;
// commands that hang; the doctor's checks; why a plug-in does not load.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ShellRun.h"
#include "ShellWord.h"

namespace {

using Json = nlohmann::json;

ShellRun probe(const std::string& arguments) {
    return runShell(quoteShellWord(MPIO_PROBE) + " " + arguments);
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A folder holding a copy of the plug-in, beside which the test puts the
// runtime it wants the plug-in to load; removed at the end.
class PluginCopy {
  public:
    explicit PluginCopy(const std::string& runtime) {
        dir_ = runShell("mktemp -d").output;
        dir_.pop_back();
        std::string copy = "cp " + quoteShellWord(VXDMP_PLUGIN_PATH) + " " + quoteShellWord(dir_);
        if (!runtime.empty()) {
            copy += " && cp " + quoteShellWord(runtime) + " " + quoteShellWord(dir_);
        }
        EXPECT_EQ(runShell(copy).result, 0);
    }
    ~PluginCopy() { runShell("rm -rf " + quoteShellWord(dir_)); }
    std::string plugin() const { return quoteShellWord(dir_ + "/libVeritasDMP.so"); }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
};

TEST(ProbeTraceTest, ShowsEveryCommandAsItRuns) {
    const ShellRun r = probe("--simulate --trace list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("4 multipath devices"), std::string::npos);
    // The listing, one path count per online disk, one path listing per
    // multipath device.
    EXPECT_EQ(count(r.errorOutput, "mpio-probe: trace: #"), 11u) << r.errorOutput;
    EXPECT_NE(r.errorOutput.find("#1 result 0 in "), std::string::npos);
    EXPECT_NE(
        r.errorOutput.find(": vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'\n"),
        std::string::npos);
    EXPECT_EQ(count(r.errorOutput, ": vxdisk list '"), 6u);
    EXPECT_EQ(count(r.errorOutput, ": vxdmpadm getsubpaths dmpnodename='"), 4u);

    const ShellRun full = probe("--simulate --trace=full is emc0_01a2");
    EXPECT_NE(full.errorOutput.find("output 2 bytes, error 0 bytes: vxdisk list 'emc0_01a2'"),
              std::string::npos)
        << full.errorOutput;
    EXPECT_NE(full.errorOutput.find("\n    | 2\n"), std::string::npos) << full.errorOutput;
}

TEST(ProbeTraceTest, JsonCarriesTheCommands) {
    const ShellRun r = probe("--simulate --json --trace list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.errorOutput, "");
    const Json document = Json::parse(r.output);
    EXPECT_EQ(document["version"], 1);
    ASSERT_EQ(document["commands"].size(), 11u);
    const Json& first = document["commands"][0];
    EXPECT_EQ(first["command"], "vxdisk list | grep online | grep -v DEVICE | awk '{print $1}'");
    EXPECT_EQ(first["result"], 0);
    EXPECT_GT(first["output_bytes"].get<int>(), 0);
    EXPECT_TRUE(first["seconds"].is_number());
    EXPECT_FALSE(first.contains("output")) << "texts only with --trace=full";
}

TEST(ProbeTraceTest, WorksWithARuntimeThatIsNotOurs) {
    PluginCopy copy(FOREIGN_RUNTIME);
    const ShellRun r = probe("--plugin " + copy.plugin() + " --simulate --trace list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_NE(r.output.find("4 multipath devices"), std::string::npos);
    EXPECT_EQ(count(r.errorOutput, "mpio-probe: trace: #"), 11u) << r.errorOutput;

    const ShellRun doctor = probe("--plugin " + copy.plugin() + " --simulate doctor");
    EXPECT_EQ(doctor.result, 0) << doctor.output;
    EXPECT_NE(doctor.output.find("runtime bound      " + copy.dir() + "/libPemraLib.so"),
              std::string::npos)
        << doctor.output;
}

TEST(ProbeProgressTest, ShowsProgressOnATerminalOnly) {
    // script(1) gives the probe a pseudo-terminal.
    const std::string onTerminal = "script -qfec " +
                                   quoteShellWord(std::string(MPIO_PROBE) + " --simulate list") +
                                   " /dev/null";
    const ShellRun shown = runShell(onTerminal);
    EXPECT_NE(shown.output.find("of 6 disks queried"), std::string::npos) << shown.output;
    const ShellRun quiet = runShell(
        "script -qfec " + quoteShellWord(std::string(MPIO_PROBE) + " --quiet --simulate list") +
        " /dev/null");
    EXPECT_EQ(quiet.output.find("disks queried"), std::string::npos);
    EXPECT_NE(quiet.output.find("4 multipath devices"), std::string::npos);
    const ShellRun piped = probe("--simulate list");
    EXPECT_EQ(piped.errorOutput, "");
}

TEST(ProbeTimeoutTest, AHangingCommandIsStoppedAndNothingIsLeft) {
    // Every command hangs; the marker finds any process left behind.
    const std::string marker = "VXDMP_TIMEOUT_TEST=" + std::to_string(getpid());
    const ShellRun r = runShell(marker + " VXSIM_FAULT='any sleep=5' " +
                                quoteShellWord(MPIO_PROBE) + " --simulate --timeout 1 list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_NE(r.errorOutput.find("mpio-probe: timed out after 1 s waiting for: vxdisk list | grep "
                                 "online | grep -v DEVICE | awk '{print $1}' (its processes were "
                                 "ended)"),
              std::string::npos)
        << r.errorOutput;
    const ShellRun left = runShell("grep -lsa " + quoteShellWord(marker) +
                                   " /proc/[0-9]*/environ | grep -v /self/ | wc -l");
    EXPECT_EQ(left.output, "0\n") << "a process of the stopped command is still there";
}

TEST(ProbeDoctorTest, PassesOnTheSimulatorAndNamesWhatIsMissing) {
    const ShellRun ok = probe("--simulate doctor");
    EXPECT_EQ(ok.result, 0) << ok.output;
    EXPECT_EQ(count(ok.output, "\nok  "), 9u) << ok.output;
    EXPECT_NE(ok.output.find("read-only listing  4 multipath devices in "), std::string::npos);

    const ShellRun missing =
        runShell("PATH=/usr/bin:/bin " + quoteShellWord(MPIO_PROBE) + " doctor");
    EXPECT_EQ(missing.result, 1);
    EXPECT_NE(missing.output.find("FAIL  vxdisk on PATH     not found in /usr/bin:/bin\n"
                                  "      add the volume manager's folder"),
              std::string::npos)
        << missing.output;
    EXPECT_NE(missing.output.find("FAIL  read-only listing"), std::string::npos);

    const ShellRun json = probe("--simulate --json doctor");
    EXPECT_EQ(json.result, 0);
    EXPECT_EQ(Json::parse(json.output)["checks"].size(), 10u);
}

TEST(ProbeLoadFailureTest, SaysWhyAndWhatToDo) {
    PluginCopy alone("");
    PluginCopy otherAbi(OTHER_ABI_RUNTIME);
    const std::string ourAbi = STRING_ABI;
    const struct {
        const char* name;
        std::string plugin;
        std::vector<std::string> advice;
    } cases[] = {
        {"no runtime on the run path",
         alone.plugin(),
         {"libPemraLib.so: cannot open shared object file",
          "through its run path\n  $ORIGIN:$ORIGIN/../Base64, that is " + alone.dir() +
              "/libPemraLib.so and " + alone.dir() + "/../Base64/libPemraLib.so",
          "cmake --install BUILD --component runtime"}},
        {"a runtime of the other string ABI",
         otherAbi.plugin(),
         {"undefined symbol: _ZN12PemraProcess6systemEPKc",
          ourAbi == "old" ? "built for the old string ABI" : "built for the C++11 string ABI",
          ourAbi == "old" ? "uses the C++11 string ABI" : "uses the old string ABI",
          ourAbi == "old" ? "cxx11abi.tar.gz" : "oldabi.tar.gz"}},
        {"a libstdc++ older than the build",
         quoteShellWord(TOO_NEW_PLUGIN),
         {"version `GLIBCXX_3.4.99' not found",
          "newer libstdc++ than this system's, which lacks GLIBCXX_3.4.99",
          "Install the release build"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = probe("--plugin " + c.plugin + " list");
        EXPECT_EQ(r.result, 1);
        for (const std::string& line : c.advice) {
            EXPECT_NE(r.errorOutput.find(line), std::string::npos) << line << "\n" << r.errorOutput;
        }
        const ShellRun doctor = probe("--plugin " + c.plugin + " doctor");
        EXPECT_EQ(doctor.result, 1);
        EXPECT_NE(doctor.output.find("FAIL  plug-in loads"), std::string::npos) << doctor.output;
        EXPECT_NE(doctor.output.find(c.advice.back()), std::string::npos) << doctor.output;
    }
}

TEST(ProbeScriptModeTest, RawNoHeadingsAndABoundedColumn) {
    const std::string longName(300, 'n');
    const ShellRun r = runShell(
        "t=$(mktemp) && printf 'disk %s auto - - online\\npath %s sdb\\npath %s sdc\\n"
        "disk short auto - - online\\npath short sdd\\npath short sde\\n' " +
        longName + " " + longName + " " + longName + " >$t && " + quoteShellWord(MPIO_PROBE) +
        " --topology $t --no-headings list; " + quoteShellWord(MPIO_PROBE) +
        " --topology $t --raw list; rm -f $t");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output.find("Vendor"), std::string::npos);
    EXPECT_EQ(r.output.find("multipath devices"), std::string::npos);
    // The long name stands alone; the other rows keep their width.
    EXPECT_NE(r.output.find("/dev/vx/dmp/" + longName + "\n"), std::string::npos);
    EXPECT_NE(r.output.find("\n/dev/vx/dmp/short                             2  /dev/sdd\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("/dev/vx/dmp/short /dev/sdd\n/dev/vx/dmp/short /dev/sde\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("/dev/vx/dmp/" + longName + " /dev/sdb\n"), std::string::npos);
}

TEST(ProbeTemporaryFilesTest, HonourTmpdirAndGoOnSigterm) {
    const ShellRun r = runShell(
        "t=$(mktemp -d); VXSIM_FAULT='any sleep=3' TMPDIR=$t " + quoteShellWord(MPIO_PROBE) +
        " --simulate list >/dev/null 2>&1 & p=$!; i=0; "
        "while [ -z \"$(ls $t)\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
        "ls $t | grep -c '^mpio-probe\\.'; kill -TERM $p; wait $p; echo status=$?; "
        "ls -A $t | wc -l; rm -rf $t");
    EXPECT_EQ(r.output, "1\nstatus=143\n0\n") << r.errorOutput;
}

}  // namespace
