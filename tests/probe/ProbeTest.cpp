// mpio-probe run as a user runs it, through /bin/sh.
#include <gtest/gtest.h>

#include "ShellRun.h"
#include "ShellWord.h"
#include "TextOutput.h"

namespace {

ShellRun probe(const std::string& arguments) {
    return runShell(quoteShellWord(MPIO_PROBE) + " " + arguments);
}

TEST(ProbeTest, ListsTheExampleTopologyAsATable) {
    const ShellRun r = probe("--simulate list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output,
              "Vendor: VeritasDMP\n"
              "\n"
              "MULTIPATH DEVICE              PATHS  PATH\n"
              "/dev/vx/dmp/emc0_01a2             2  /dev/sdb\n"
              "                                     /dev/sdj\n"
              "/dev/vx/dmp/emc0_01a3             2  /dev/sdc\n"
              "                                     /dev/sdk\n"
              "/dev/vx/dmp/emc_clariion0_57      4  /dev/sdd\n"
              "                                     /dev/sdn\n"
              "                                     /dev/sdx\n"
              "                                     /dev/sdah\n"
              "/dev/vx/dmp/emc_clariion0_58      4  /dev/sde\n"
              "                                     /dev/sdo\n"
              "                                     /dev/sdy\n"
              "                                     /dev/sdai\n"
              "\n"
              "4 multipath devices\n");
}

TEST(ProbeTest, ListsAsJson) {
    const ShellRun r = probe("--simulate --json list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.output,
              "{\"vendor\": \"VeritasDMP\", \"devices\": ["
              "{\"device\": \"/dev/vx/dmp/emc0_01a2\", \"paths\": [\"/dev/sdb\", \"/dev/sdj\"]}, "
              "{\"device\": \"/dev/vx/dmp/emc0_01a3\", \"paths\": [\"/dev/sdc\", \"/dev/sdk\"]}, "
              "{\"device\": \"/dev/vx/dmp/emc_clariion0_57\", \"paths\": [\"/dev/sdd\", "
              "\"/dev/sdn\", \"/dev/sdx\", \"/dev/sdah\"]}, "
              "{\"device\": \"/dev/vx/dmp/emc_clariion0_58\", \"paths\": [\"/dev/sde\", "
              "\"/dev/sdo\", \"/dev/sdy\", \"/dev/sdai\"]}]}\n");
}

TEST(ProbeTest, ExitStatusSaysWhatHappened) {
    const struct {
        std::string arguments;
        int32_t result;
        std::string out;
        std::string errContains;
    } cases[] = {
        {"--simulate is /dev/vx/dmp/emc0_01a2", 0, "/dev/vx/dmp/emc0_01a2 is a multipath device\n",
         ""},
        {"--simulate --json is /dev/vx/dmp/sdf", 0,
         "{\"device\": \"/dev/vx/dmp/sdf\", \"multipath\": false}\n", ""},
        {"--simulate paths /dev/vx/dmp/emc0_01a3", 0, "/dev/sdc\n/dev/sdk\n", ""},
        {"--simulate offline --yes /dev/vx/dmp/emc0_01a3", 0, "/dev/vx/dmp/emc0_01a3 is offline\n",
         ""},
        {"--simulate offline /dev/vx/dmp/emc0_01a3", 2, "", "add --yes"},
        {"--simulate is /dev/vx/dmp/nope", 1, "",
         "mpio-probe: Error: cmd: 'vxdisk list 'nope' | grep numpaths | awk '{print $2}'' failed "
         "with error: 'VxVM vxdisk ERROR V-5-1-537 Device nope: Not in the configuration"},
        {"frobnicate", 2, "", "unknown command frobnicate"},
        {"paths", 2, "", "paths takes one DEVICE"},
        {"--plugin /nonexistent/libVeritasDMP.so list", 1, "",
         "cannot load /nonexistent/libVeritasDMP.so"},
        {"--plugin " PARTIAL_PLUGIN " list", 1, "",
         "the plug-in has no entry point deleteMPIODevice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ShellRun r = probe(c.arguments);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, c.out);
        EXPECT_NE(r.errorOutput.find(c.errContains), std::string::npos) << r.errorOutput;
    }
}

TEST(ProbeTest, HelpDescribesTheCommands) {
    const ShellRun r = probe("--help");
    EXPECT_EQ(r.result, 0);
    for (const char* word : {"list", "is DEVICE", "paths DEVICE", "offline DEVICE", "--simulate",
                             "--json", "--yes", "--plugin"}) {
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
    }
}

TEST(ProbeTextOutputTest, HostileNamesAreEscapedForTerminalsAndJson) {
    const struct {
        std::string raw;
        std::string printable;
        std::string json;
    } cases[] = {
        {"sdb", "sdb", "\"sdb\""},
        {"a\nb\tc", "a\\x0ab\\x09c", "\"a\\nb\\tc\""},
        {"q\"b\\", "q\"b\\\\", "\"q\\\"b\\\\\""},
        {"\x1b[31m", "\\x1b[31m", "\"\\u001b[31m\""},
        {"caf\xc3\xa9", "caf\\xc3\\xa9", "\"caf\xc3\xa9\""},
        {"bad\xff", "bad\\xff", "\"bad\\u00ff\""},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\u00ed\\u00a0\\u0080\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printable);
        EXPECT_EQ(probe::printable(c.raw), c.printable);
        EXPECT_EQ(probe::jsonString(c.raw), c.json);
    }
}

}  // namespace
