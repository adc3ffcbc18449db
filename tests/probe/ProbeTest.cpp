// mpio-probe run as a user runs it, through /bin/sh.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ShellRun.h"
#include "ShellWord.h"
#include "TextOutput.h"

using Json = nlohmann::json;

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

TEST(ProbeTest, ListsAsJsonWithAVersion) {
    const ShellRun r = probe("--simulate --json list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    const Json document = Json::parse(r.output);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["command"], "list");
    EXPECT_EQ(document["vendor"], "VeritasDMP");
    ASSERT_EQ(document["devices"].size(), 4u);
    EXPECT_EQ(document["devices"][0]["device"], "/dev/vx/dmp/emc0_01a2");
    EXPECT_EQ(document["devices"][3]["paths"],
              Json::parse(R"(["/dev/sde", "/dev/sdo", "/dev/sdy", "/dev/sdai"])"));
    EXPECT_FALSE(document.contains("commands")) << "no trace was asked for";

    // A device as typed and as the plug-in resolves it.
    const ShellRun is = probe("--simulate --json is ' /dev/vx/dmp/sdf/'");
    EXPECT_EQ(is.result, 0) << is.errorOutput;
    const Json answer = Json::parse(is.output);
    EXPECT_EQ(answer["command"], "is");
    EXPECT_EQ(answer["device"], "/dev/vx/dmp/sdf");
    EXPECT_EQ(answer["typed"], " /dev/vx/dmp/sdf/");
    EXPECT_EQ(answer["multipath"], false);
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
        {"--simulate paths /dev/vx/dmp/emc0_01a3", 0, "/dev/sdc\n/dev/sdk\n", ""},
        {"--simulate --raw paths emc0_01a3", 0,
         "/dev/vx/dmp/emc0_01a3 /dev/sdc\n/dev/vx/dmp/emc0_01a3 /dev/sdk\n", ""},
        {"--simulate offline --yes /dev/vx/dmp/emc0_01a3", 0, "/dev/vx/dmp/emc0_01a3 is offline\n",
         ""},
        {"--simulate offline /dev/vx/dmp/emc0_01a3", 2, "", "add --yes"},
        {"--simulate is /dev/vx/dmp/nope", 1, "",
         "mpio-probe: Error: cmd: 'vxdisk list 'nope' | grep numpaths | awk '{print $2}'' failed "
         "with error: 'VxVM vxdisk ERROR V-5-1-537 Device nope: Not in the configuration"},
        {"--plugin /nonexistent/libVeritasDMP.so list", 1, "",
         "cannot load /nonexistent/libVeritasDMP.so"},
        {"--plugin " PARTIAL_PLUGIN " list", 1, "",
         "the plug-in has no entry point deleteMPIODevice"},
        // 1.4 GB of buffers would be asked for; under an address-space limit
        // that was an abort.
        {"--plugin " GREEDY_PLUGIN " list", 1, "",
         "the plug-in asks for 1400000 buffers, more than the 65536 the probe offers"},
        {"--plugin " GREEDY_PLUGIN " paths sdb", 1, "", "asks for 1400000 buffers"},
        {"--topology /tmp list", 1, "", "cannot read topology /tmp: not a regular file"},
        {"--simulate=/nonexistent/topology list", 1, "",
         "cannot read topology /nonexistent/topology"},
        {"--version", 0, "mpio-probe 1.0.0\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ShellRun r = probe(c.arguments);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, c.out);
        EXPECT_NE(r.errorOutput.find(c.errContains), std::string::npos) << r.errorOutput;
    }
}

TEST(ProbeTest, AUsageErrorIsOneLineAndAPointerToHelp) {
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"frobnicate", "unknown command 'frobnicate'"},
        {"paths", "paths takes one DEVICE"},
        {"list extra", "list takes no DEVICE"},
        {"", "no command given"},
        {"--frobnicate list", "unknown option '--frobnicate'"},
        {"-x list", "unknown option '-x'"},
        {"list --plugin", "option '--plugin' needs an argument"},
        {"--timeout soon list", "invalid --timeout 'soon': give a number of seconds above 0"},
        {"--trace=everything list", "invalid --trace 'everything': the only level is full"},
        // An optional argument is taken only after "=": here the device
        // stays the device, not a topology file.
        {"is --simulate emc0_01a2 extra", "is takes one DEVICE"},
        {"--json --raw list", "--json and --raw cannot be used together"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ShellRun r = probe(c.arguments);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput,
                  "mpio-probe: " + c.message + "\nTry 'mpio-probe --help' for more information.\n");
    }
}

TEST(ProbeTest, AFailedWriteToStandardOutputIsAnError) {
    for (const char* arguments : {"--simulate list", "--simulate --json list", "--version",
                                  "--help", "--simulate paths emc0_01a2", "--simulate doctor"}) {
        SCOPED_TRACE(arguments);
        const ShellRun r = probe(std::string(arguments) + " >/dev/full");
        EXPECT_EQ(r.result, 1);
        EXPECT_NE(r.errorOutput.find("mpio-probe: write error: No space left on device"),
                  std::string::npos)
            << r.errorOutput;
    }
}

TEST(ProbeTest, AFailureInJsonIsAnErrorObject) {
    const ShellRun r = probe("--simulate --json is /dev/vx/dmp/nope");
    EXPECT_EQ(r.result, 1);
    const Json document = Json::parse(r.output);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["command"], "is");
    EXPECT_NE(document["error"].get<std::string>().find("Not in the configuration"),
              std::string::npos);
}

TEST(ProbeTest, HelpDescribesTheCommands) {
    const ShellRun r = probe("--help");
    EXPECT_EQ(r.result, 0);
    for (const char* word :
         {"list", "is DEVICE", "paths DEVICE", "offline DEVICE", "--simulate", "--json", "--yes",
          "--plugin", "doctor", "--trace[=full]", "--timeout=SECONDS", "--raw", "--no-headings",
          "--topology=FILE", "--version"}) {
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
    }
}

TEST(ProbeTextOutputTest, HostileNamesAreEscapedForTerminalsAndJson) {
    const struct {
        std::string name;
        std::string printable;
        std::string raw;
        std::string json;  // the text a JSON string of it decodes to
    } cases[] = {
        {"sdb", "sdb", "sdb", "sdb"},
        {"a\nb\tc", "a\\x0ab\\x09c", "a\\x0ab\\x09c", "a\nb\tc"},
        {"q\"b\\", "q\"b\\\\", "q\"b\\\\", "q\"b\\x5c"},
        {"two words", "two words", "two\\x20words", "two words"},
        {"\x1b[31m", "\\x1b[31m", "\\x1b[31m", "\x1b[31m"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9", "caf\\xc3\\xa9", "caf\xc3\xa9"},
        // Not UTF-8: escaped so that the bytes can be had back, not mapped
        // to code points that name another device.
        {"bad\xff", "bad\\xff", "bad\\xff", "bad\\xff"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printable);
        EXPECT_EQ(probe::printable(c.name), c.printable);
        EXPECT_EQ(probe::rawField(c.name), c.raw);
        EXPECT_EQ(probe::jsonSafe(c.name), c.json);
    }
}

}  // namespace
