// SPDX-License-Identifier: Apache-2.0
// mpio-probe run as a user runs it, through /bin/sh: its views, exit
// statuses and usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "ProbeRun.h"
#include "TextOutput.h"

using Json = nlohmann::json;

namespace {

// The whole line that --version prints, rebuilt here from the build macros so the tests hold for
// each build variant. A STRING_ABI other than "old" reads "C++11", and the release macro picks the
// last word. The closing line feed is part of it because whole outputs are compared with it.
const std::string kVersionLine = std::string("mpio-probe ") + PROJECT_VERSION + " (" +
                                 (std::string(STRING_ABI) == "old" ? "old" : "C++11") +
                                 " string ABI, " +
#ifdef VXDMP_RELEASE_BUILD
                                 "release"
#else
                                 "local"
#endif
                                 " build)\n";

TEST(ProbeTest, ListsTheExampleTopologyAsATable) {
    // The simulation lets the probe run on a machine without a volume manager.
    const ShellRun r = runProbe("--simulate list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    expectFile(r.output, "probe/list.out");
}

TEST(ProbeTest, ListsAsJsonWithAVersion) {
    const ShellRun r = runProbe("--simulate --json list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    // The file is compared with the normalised text, but the version fields below are read from
    // the raw output.
    expectFile(normalised(r.output), "probe/list.json");
    // What was built, as --version says it.
    const Json document = Json::parse(r.output);
    // The three fields are joined back into the form of the version line, so the document and
    // --version cannot drift apart unnoticed. A new wording of that line has to be made here and
    // in kVersionLine together.
    EXPECT_EQ("mpio-probe " + document["probe_version"].get<std::string>() + " (" +
                  document["string_abi"].get<std::string>() + " string ABI, " +
                  document["build"].get<std::string>() + " build)\n",
              kVersionLine);

    // A device as typed and as the plug-in resolves it.
    const ShellRun is = runProbe("--simulate --json is ' /dev/vx/dmp/sdf/'");
    // Status 1 is the answer "not a multipath device", not a failure, so a full document is still
    // expected on standard output.
    EXPECT_EQ(is.result, 1) << is.errorOutput;
    const Json answer = Json::parse(is.output);
    EXPECT_EQ(answer["command"], "is");
    // The leading space and the trailing slash are gone from the resolved name, while "typed"
    // keeps both, so a script can match the answer to what it asked.
    EXPECT_EQ(answer["device"], "/dev/vx/dmp/sdf");
    EXPECT_EQ(answer["typed"], " /dev/vx/dmp/sdf/");
    EXPECT_EQ(answer["multipath"], false);
}

// The status depends on the command as well as on the outcome. For "is", 0 means yes, 1 means no
// and 2 means that it could not tell, so the same missing plug-in gives 1 with "list" but 2 with
// "is". A refused "offline" also gives 2, and a failed "paths" gives 1.
TEST(ProbeTest, ExitStatusSaysWhatHappened) {
    TemporaryFolder folder;
    // Only the file names are quoted, since the rest has to stay shell syntax. The FIFO has to
    // exist before the table is built and run, because one row passes it as a plug-in.
    runShell("mkfifo " + quoteShellWord(folder.file("fifo.so")) + " && cp " +
             quoteShellWord(VXDMP_PLUGIN_PATH) + " " + folder.quoted());
    // Each row holds the arguments as shell text, then the status and both streams in full. An
    // empty string means that the stream has to stay empty, so a stray warning fails the row too.
    const struct {
        std::string arguments;
        int32_t result;
        std::string out;
        std::string err;  // all of standard error
    } cases[] = {
        {"--simulate is /dev/vx/dmp/emc0_01a2", 0, "/dev/vx/dmp/emc0_01a2 is a multipath device\n",
         ""},
        // As multipath -c and grep answer a script.
        {"--simulate is sdf", 1, "sdf is not a multipath device\n", ""},
        {"--simulate paths /dev/vx/dmp/emc0_01a3", 0, "/dev/sdc\n/dev/sdk\n", ""},
        {"--simulate --raw paths emc0_01a3", 0,
         "/dev/vx/dmp/emc0_01a3 /dev/sdc\n/dev/vx/dmp/emc0_01a3 /dev/sdk\n", ""},
        {"--simulate offline --yes /dev/vx/dmp/emc0_01a3", 0, "/dev/vx/dmp/emc0_01a3 is offline\n",
         ""},
        // A local disk is refused as the slip it likely is, unless forced.
        {"--simulate offline --yes sdf", 2, "",
         "mpio-probe: sdf is not a multipath device (isMPIODevice answers 0); refusing to take "
         "it offline\nmpio-probe: add --force to take it offline all the same\n"},
        {"--simulate offline --yes --force sdf", 0, "sdf is offline\n", ""},
        {"--simulate offline --yes nope", 2, "",
         "mpio-probe: cannot tell whether nope is a multipath device: Error: cmd: 'vxdisk list "
         "'nope' | grep numpaths | awk '{print $2}'' failed with error: 'VxVM vxdisk ERROR "
         "V-5-1-537 Device nope: Not in the configuration'; refusing to take it offline\n"
         "mpio-probe: add --force to take it offline all the same\n"},
        // The plug-in's text on one line, its line feed escaped.
        {"--simulate is /dev/vx/dmp/nope", 2, "",
         "mpio-probe: Error: cmd: 'vxdisk list 'nope' | grep numpaths | awk '{print $2}'' failed "
         "with error: 'VxVM vxdisk ERROR V-5-1-537 Device nope: Not in the configuration'\n"},
        {"--simulate paths nope", 1, "",
         "mpio-probe: Error: cmd: 'vxdmpadm getsubpaths dmpnodename='nope' | grep -v = | grep -v "
         "NAME | awk '{print $1}'' failed with error: 'VxVM vxdmpadm ERROR V-5-1-10910 dmpnodename "
         "nope is not a valid dmpnode name'\n"},
        {"--plugin /nonexistent/libVeritasDMP.so list", 1, "",
         "mpio-probe: cannot load /nonexistent/libVeritasDMP.so: No such file or directory\n"},
        {"--plugin /nonexistent/libVeritasDMP.so is sdb", 2, "",
         "mpio-probe: cannot load /nonexistent/libVeritasDMP.so: No such file or directory\n"},
        // dlopen of a FIFO would wait for a writer forever.
        {"--plugin " + quoteShellWord(folder.file("fifo.so")) + " list", 1, "",
         "mpio-probe: cannot load " + folder.file("fifo.so") + ": not a regular file (a FIFO)\n"},
        {"--plugin " PARTIAL_PLUGIN " list", 1, "",
         "mpio-probe: the plug-in has no entry point deleteMPIODevice\n"},
        {"--topology /tmp list", 1, "",
         "mpio-probe: cannot read topology /tmp: not a regular file\n"},
        {"--simulate=/nonexistent/topology list", 1, "",
         "mpio-probe: cannot read topology /nonexistent/topology: No such file or directory\n"},
        {"--version", 0, kVersionLine, ""},
        {"--simulate --timeout 999999 is sdf", 1, "sdf is not a multipath device\n", ""},
    };
    for (const auto& c : cases) {
        // The rows share the same assertions, so the trace is what tells which row failed.
        SCOPED_TRACE(c.arguments);
        const ShellRun r = runProbe(c.arguments);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.output, c.out);
        EXPECT_EQ(r.errorOutput, c.err);
    }
}

// The one run of "list" here that uses the plug-in without a simulation, so the error comes from a
// real shell that finds no vxdisk.
TEST(ProbeTest, WithoutTheVolumeManagerItSaysWhereToLook) {
    // The short PATH keeps out a vxdisk installed in another folder. The assignment has to stand
    // before the command word, which is why the line is built from probeCommand() and not passed
    // to runProbe().
    const ShellRun r = runShell("PATH=/usr/bin:/bin " + probeCommand() + " list");
    EXPECT_EQ(r.result, 1);
    // Takes the first line with its line feed. With no line feed at all, npos + 1 wraps to 0 and
    // leaves the string empty, so the prefix check below fails.
    const std::string first = r.errorOutput.substr(0, r.errorOutput.find('\n') + 1);
    // The shell's own words, escaped, close the one line of the message.
    EXPECT_EQ(first.rfind("mpio-probe: Error: cmd: 'vxdisk list | grep online", 0), 0u) << first;
    // The shell's own wording differs from system to system, so the middle of the message is not
    // compared in full; only its start, the command's name and its last 13 characters are fixed.
    EXPECT_NE(first.find("vxdisk"), std::string::npos);
    // The shell's line feed closes the text, so it is left out of the line.
    EXPECT_EQ(first.substr(first.size() - 13), ": not found'\n") << first;
    // Everything after the first line has to be exactly this hint, so it appears once and nothing
    // follows it.
    EXPECT_EQ(r.errorOutput.substr(first.size()),
              "mpio-probe: is the volume manager installed? 'mpio-probe doctor' checks what the "
              "plug-in needs; '--simulate' tries it without one\n");
}

TEST(ProbeTest, APluginGivenByItsFileNameIsTheFileHere) {
    // A bare name must not send the loader searching the system's folders.
    TemporaryFolder folder;
    PluginCopy copy("");
    // The cd makes the bare name refer to the copied plug-in, and && keeps the probe from running
    // in the wrong folder if the cd fails.
    const ShellRun r = runShell("cd " + quoteShellWord(copy.dir()) + " && " + probeCommand() +
                                " --plugin libVeritasDMP.so list");
    EXPECT_EQ(r.result, 1);
    // The "./" shows that the name was turned into a path, which dlopen opens directly instead of
    // searching for it. The complaint is about libPemraLib.so, a library the plug-in needs, so the
    // plug-in file itself was found. rfind with position 0 can match only at the very start, which
    // makes this a prefix test.
    EXPECT_EQ(r.errorOutput.rfind("mpio-probe: cannot load ./libVeritasDMP.so: " +
                                      std::string("libPemraLib.so: cannot open shared object file"),
                                  0),
              0u)
        << r.errorOutput;
    // The same name from a folder without such a file has to fail, not fall back to a library
    // found elsewhere.
    const ShellRun missing = runShell("cd " + folder.quoted() + " && " + probeCommand() +
                                      " --plugin libVeritasDMP.so list");
    EXPECT_EQ(missing.errorOutput,
              "mpio-probe: cannot load ./libVeritasDMP.so: No such file or directory\n");
}

TEST(ProbeTest, AUsageErrorIsOneLineAndAPointerToHelp) {
    // The message is only the middle of the expected text; the program's name and the pointer to
    // help are added in the loop. The number rows stand just outside the limits: 0 and 257 for
    // --jobs, which takes 1 to 256, and 1000000 for --timeout, whose largest value 999999 is
    // accepted in the exit status test.
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"frobnicate", "unknown command 'frobnicate'"},
        {"paths", "paths takes one DEVICE or more"},
        {"paths a ''", "paths takes no empty DEVICE"},
        {"--jobs 0 list", "invalid --jobs '0': give a whole number from 1 to 256"},
        {"--jobs=257 list", "invalid --jobs '257': give a whole number from 1 to 256"},
        {"--jobs=+8 list", "invalid --jobs '+8': give a whole number from 1 to 256"},
        {"--jobs 4 is a", "--jobs goes with list, paths and capture only"},
        {"list extra", "list takes no DEVICE"},
        {"", "no command given"},
        {"--frobnicate list", "unknown option '--frobnicate'"},
        {"-x list", "unknown option '-x'"},
        {"--json=1 list", "option '--json' takes no value"},
        {"list --plugin", "option '--plugin' needs an argument"},
        {"--plugin= list", "--plugin needs a PATH, not an empty one"},
        {"--simulate= list", "--simulate= needs a FILE, not an empty one"},
        {"is ''", "is takes one DEVICE, not an empty one"},
        {"--timeout soon list", "invalid --timeout 'soon': give a number of seconds above 0"},
        {"--timeout 0 list", "invalid --timeout '0': give a number of seconds above 0"},
        {"--timeout 99999999999999999999 list",
         "invalid --timeout '99999999999999999999': the number is too large (give from 0.001 "
         "to 999999 seconds)"},
        {"--timeout 1000000 list",
         "invalid --timeout '1000000': the number is too large (give from 0.001 to 999999 "
         "seconds)"},
        {"--timeout inf list",
         "invalid --timeout 'inf': the number is too large (give from 0.001 to 999999 seconds)"},
        {"--timeout nan list",
         "invalid --timeout 'nan': not a number (give from 0.001 to 999999 seconds)"},
        {"--timeout=1e-320 list",
         "invalid --timeout '1e-320': the number is too small (give from 0.001 to 999999 "
         "seconds)"},
        {"--timeout 0.0001 list",
         "invalid --timeout '0.0001': the number is too small (give from 0.001 to 999999 "
         "seconds)"},
        {"--trace=everything list", "invalid --trace 'everything': the only level is full"},
        // An optional argument is taken only after "=": here the device
        // stays the device, not a topology file.
        {"is --simulate emc0_01a2 extra", "is takes one DEVICE"},
        {"--raw --no-headings --json=x list", "option '--json' takes no value"},
        {"offline /dev/vx/dmp/emc0_01a3",
         "offline takes /dev/vx/dmp/emc0_01a3 offline in the volume manager and changes the "
         "server's state; add --yes to go ahead"},
        // What was typed is escaped, like every text from outside.
        {"$'\\033[31mred'", "unknown command '\\x1b[31mred'"},
    };
    // The command line is quoted once as a single word for the outer shell and then split by bash.
    // That is how '' in a row reaches the probe as an empty argument instead of vanishing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // bash, for the $'...' quoting of the last case.
        const ShellRun r =
            runShell("bash -c " + quoteShellWord(probeCommand() + " " + c.arguments));
        EXPECT_EQ(r.result, 2);
        // Standard output stays empty, so a script that reads it cannot take an error for data.
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.errorOutput,
                  "mpio-probe: " + c.message + "\nTry 'mpio-probe --help' for more information.\n");
    }
}

// With --json the message goes to both streams: as a document for programs and as the usual lines
// for people. The option counts wherever it stands, even after an extra operand or after the
// option value that caused the error.
TEST(ProbeTest, WithJsonAUsageErrorIsADocumentToo) {
    // The command is expected whenever it was reached, even an unknown one such as frobnicate. In
    // the --timeout row the bad value comes before "list", so no command is known yet and the
    // member has to be absent.
    const struct {
        const char* arguments;
        const char* command;  // empty: none was understood
        std::string message;
    } cases[] = {
        {"--json --raw list", "list", "--json and --raw cannot be used together"},
        {"list extra --json", "list", "list takes no DEVICE"},
        {"-j frobnicate", "frobnicate", "unknown command 'frobnicate'"},
        {"--timeout soon --json list", "",
         "invalid --timeout 'soon': give a number of seconds above 0"},
        {"-jq offline sdb", "offline",
         "offline takes sdb offline in the volume manager and changes the server's state; add "
         "--yes to go ahead"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ShellRun r = runProbe(c.arguments);
        EXPECT_EQ(r.result, 2);
        // Standard error keeps its line, as without --json.
        EXPECT_EQ(r.errorOutput,
                  "mpio-probe: " + c.message + "\nTry 'mpio-probe --help' for more information.\n");
        // The parser throws on text after the document, so this also checks that standard output
        // holds nothing else.
        const Json document = Json::parse(r.output);
        EXPECT_EQ(document["version"], 1);
        EXPECT_EQ(document["error"], c.message);
        EXPECT_EQ(document.contains("command"), *c.command != '\0');
        // The document is const, and operator[] on a const object needs the key to exist, so the
        // member is read only in the rows that expect it.
        if (*c.command != '\0') {
            EXPECT_EQ(document["command"], c.command);
        }
    }
}

TEST(ProbeTest, OneDeviceWhosePathsFailHidesNoOther) {
    // A name that fills its buffer comes back cut, and the volume manager
    // knows no device of the cut name: that row fails, the others stand.
    const std::string longName(1012, 'n');
    // The prefix is 12 characters, so the full name would take 12 + 1012 = 1024. With 1011 letters
    // left it is 1023, which together with the closing zero fills a buffer of 1024.
    const std::string cut = std::string("/dev/vx/dmp/") + std::string(1011, 'n');
    TemporaryFolder folder;
    const std::string topology = folder.file("t");
    // printf puts the long name into its three %s: one disk line and two path lines. The long
    // device therefore does have paths in the topology, and only the cut name makes the lookup
    // fail. The short device is the control that has to list normally.
    runShell(
        "printf 'disk %s auto - - online\\npath %s sdb\\npath %s sdc\\n"
        "disk short auto - - online\\npath short sdd\\npath short sde\\n' " +
        longName + " " + longName + " " + longName + " >" + quoteShellWord(topology));
    // The plug-in's failure message, cut to its buffer.
    const std::string error =
        ("Error: cmd: 'vxdmpadm getsubpaths dmpnodename='" + std::string(1011, 'n') + "' | grep")
            .substr(0, 1023);
    const std::string onTopology = "--topology " + quoteShellWord(topology);

    const ShellRun table = runProbe(onTopology + " list");
    EXPECT_EQ(table.result, 1);
    // A name too wide for its column gets a line of its own, and the count follows on the next, so
    // 46 spaces put the "?" under the last letter of PATHS. In the message 47 characters stand
    // before the name, so the cut at 1023 leaves 976 of its letters and never reaches the closing
    // quote.
    EXPECT_EQ(table.output,
              "Vendor: VeritasDMP\n\n"
              "MULTIPATH DEVICE                          PATHS  PATH\n" +
                  cut + "\n" + std::string(46, ' ') + "?  cannot list its paths: " + error + "\n" +
                  "/dev/vx/dmp/short                             2  /dev/sdd\n" +
                  std::string(49, ' ') +
                  "/dev/sde\n\n2 multipath devices; the paths of 1 could not be "
                  "listed\n");
    // The failure is told on standard error as well, so it is seen when the table goes to a file
    // or a pipe.
    EXPECT_EQ(table.errorOutput,
              "mpio-probe: cannot list the paths of " + cut + ": " + error + "\n");

    const ShellRun raw = runProbe(onTopology + " --raw list");
    EXPECT_EQ(raw.result, 1);
    // The "?" takes the place of the path, so the row keeps two fields and the failed device is
    // not silently missing.
    EXPECT_EQ(raw.output, cut + " ?\n/dev/vx/dmp/short /dev/sdd\n/dev/vx/dmp/short /dev/sde\n");

    const ShellRun json = runProbe(onTopology + " --json list");
    EXPECT_EQ(json.result, 1);
    const Json document = Json::parse(json.output);
    // An ASSERT, because the lines below index both elements and must not run on a shorter array.
    ASSERT_EQ(document["devices"].size(), 2u);
    // A failed device keeps an empty "paths" array beside its "error", so a reader can loop over
    // the paths of each device here without a special case.
    EXPECT_EQ(document["devices"][0]["paths"], Json::array());
    EXPECT_EQ(document["devices"][0]["error"], error);
    EXPECT_FALSE(document["devices"][1].contains("error"));
    EXPECT_FALSE(document.contains("error")) << "the listing itself succeeded";
}

TEST(ProbeTest, TheFirstDevicesFailedPathsFailTheListThoughLaterOnesSucceed) {
    // The fault is set for this one command and matches only the path query of emc0_01a2. Its
    // status is 3 while the probe is expected to end with 1, so the inner status is not passed
    // through.
    const ShellRun r = runShell(
        "VXSIM_FAULT='args=vxdmpadm,getsubpaths,dmpnodename=emc0_01a2 exit=3 stderr=boom' " +
        probeCommand() + " --simulate --raw list");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.output.rfind("/dev/vx/dmp/emc0_01a2 ?\n/dev/vx/dmp/emc0_01a3 /dev/sdc\n", 0), 0u)
        << r.output;
    // One row for the failed device and ten for the paths of the others, which shows that the
    // listing went on to its end.
    EXPECT_EQ(occurrences(r.output, "\n"), 11u);
    EXPECT_EQ(r.errorOutput,
              "mpio-probe: cannot list the paths of /dev/vx/dmp/emc0_01a2: Error: cmd: 'vxdmpadm "
              "getsubpaths dmpnodename='emc0_01a2' | grep -v = | grep -v NAME | awk '{print "
              "$1}'' failed with error: 'boom'\n");
}

// The same operand is given to two plug-ins, and only the documents are compared. With the other
// plug-in "device" stays sdb, as typed; with the probe's own it becomes /dev/vx/dmp/sdb. The
// status is left unchecked, since the naming does not depend on the answer.
TEST(ProbeTest, OnlyThisPluginsDevicesAreNamedByItsRule) {
    // Another vendor's plug-in is asked about the device as typed: the
    // probe knows no other plug-in's naming rule.
    for (const char* command : {"is", "paths"}) {
        SCOPED_TRACE(command);
        const ShellRun other = runProbe("--plugin " BROKEN_PLUGIN " --simulate --json " +
                                        std::string(command) + " sdb");
        const Json document = Json::parse(other.output);
        EXPECT_EQ(document["device"], "sdb");
        EXPECT_EQ(document["typed"], "sdb");
        const ShellRun own = runProbe("--simulate --json " + std::string(command) + " sdb/");
        EXPECT_EQ(Json::parse(own.output)["device"], "/dev/vx/dmp/sdb");
    }
}

TEST(ProbeTest, AFailureDocumentNamesTheDevice) {
    for (const char* command : {"is", "paths"}) {
        SCOPED_TRACE(command);
        const ShellRun r = runProbe("--simulate --json " + std::string(command) + " ' nope'");
        // Only "not 0", because the two commands fail differently: "is" with 2 and "paths" with 1.
        EXPECT_NE(r.result, 0);
        const Json document = Json::parse(r.output);
        // The resolved name is reported though the lookup failed, so the document shows which
        // device was really asked about.
        EXPECT_EQ(document["device"], "/dev/vx/dmp/nope");
        // The JSON error ends in a line feed and a quote, whereas the one-line form on standard
        // error leaves that line feed out.
        EXPECT_EQ(document["typed"], " nope");
        // The exact text, its last line feed and all.
        EXPECT_EQ(document["error"].get<std::string>().substr(
                      document["error"].get<std::string>().size() - 2),
                  "\n'");
    }
}

// Output is usually buffered, so a failed write may show only when the buffer is flushed at the
// end. Each way of producing output has its own row, because a path that skipped that last check
// would report success for lost data.
TEST(ProbeTest, AFailedWriteToStandardOutputIsAnError) {
    for (const char* arguments : {"--simulate list", "--simulate --json list", "--version",
                                  "--help", "--simulate paths emc0_01a2", "--simulate doctor"}) {
        SCOPED_TRACE(arguments);
        // On Linux each write to /dev/full fails with "No space left on device". The redirection
        // works because the arguments pass through a shell.
        const ShellRun r = runProbe(std::string(arguments) + " >/dev/full");
        EXPECT_EQ(r.result, 1);
        EXPECT_NE(r.errorOutput.find("mpio-probe: write error: No space left on device"),
                  std::string::npos)
            << r.errorOutput;
    }
}

TEST(ProbeTest, AFailureInJsonIsAnErrorObject) {
    // Status 2 is the "cannot tell" answer of "is", the same as without --json; the option changes
    // the form of the output and not the status.
    const ShellRun r = runProbe("--simulate --json is /dev/vx/dmp/nope");
    EXPECT_EQ(r.result, 2);
    const Json document = Json::parse(r.output);
    EXPECT_EQ(document["version"], 1);
    EXPECT_EQ(document["command"], "is");
    EXPECT_NE(document["error"].get<std::string>().find("Not in the configuration"),
              std::string::npos);
}

TEST(ProbeTest, HelpDescribesTheCommands) {
    const ShellRun r = runProbe("--help");
    EXPECT_EQ(r.result, 0);
    // Only the presence of each phrase is checked, so the layout of the help may change freely.
    // The last phrase fixes the statuses of "is", which scripts rely on.
    for (const char* word :
         {"list", "is DEVICE", "paths DEVICE", "offline DEVICE", "--simulate", "--json", "--yes",
          "--plugin", "doctor", "--trace[=full]", "--timeout=SECONDS", "--raw", "--no-headings",
          "--topology=FILE", "--version", "0 a multipath device, 1 not one, 2 anything else"}) {
        EXPECT_NE(r.output.find(word), std::string::npos) << word;
    }
}

TEST(ProbeTextOutputTest, HostileNamesAreEscapedForTerminalsAndJson) {
    // The three forms differ by reader. The printable form doubles a backslash, so an escape can
    // be told from typed text; the raw form also escapes a space, since it separates fields. The
    // JSON form keeps valid UTF-8 and control characters for the encoder, writes bytes that are
    // not UTF-8 as \xNN, and turns a backslash into \x5c so the two cannot be confused.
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
        // Overlong forms of NUL: no decoder may take them for a character.
        {"\xe0\x80\x80", "\\xe0\\x80\\x80", "\\xe0\\x80\\x80", "\\xe0\\x80\\x80"},
        {"\xf0\x80\x80\x80", "\\xf0\\x80\\x80\\x80", "\\xf0\\x80\\x80\\x80",
         "\\xf0\\x80\\x80\\x80"},
        // The last control character and DEL; JSON's encoder escapes both.
        {"a\x1f\x7f", "a\\x1f\\x7f", "a\\x1f\\x7f", "a\x1f\x7f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printable);
        EXPECT_EQ(probe::printable(c.name), c.printable);
        EXPECT_EQ(probe::rawField(c.name), c.raw);
        EXPECT_EQ(probe::jsonSafe(c.name), c.json);
    }
}

TEST(ProbeTextOutputTest, EveryByteIsEscapedAloneWhereverItStandsInALongName) {
    // Names are scanned several bytes at a time: each byte value, at each
    // place of a name longer than two such steps, is escaped as it is
    // alone, and nothing around it is.
    const std::string plain = "abcdefghijklmnopqrs";
    // An int counts the values, because a char could not hold 256 to end the loop.
    for (int value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        char hex[8];
        // The int is printed and not the char, which may be signed and would then give more than
        // two digits. The result is four characters and a zero, well within the array.
        std::snprintf(hex, sizeof hex, "\\x%02x", value);
        // The range is tested on the int, so bytes from 0x80 up count as unprintable whether char
        // is signed or not.
        const bool printableByte = value >= 0x20 && value <= 0x7E && byte != '\\';
        const std::string shown = byte == '\\'    ? "\\\\"
                                  : printableByte ? std::string(1, byte)
                                                  : hex;
        // A space is the only byte on which the two forms differ.
        const std::string raw = byte == ' ' ? "\\x20" : shown;
        for (size_t at = 0; at < plain.size(); ++at) {
            std::string name = plain;
            // Replacing instead of inserting keeps the length at 19 while the byte moves through
            // each position. A zero byte does not end the name, since std::string stores its
            // length.
            name[at] = byte;
            const std::string before = plain.substr(0, at);
            const std::string after = plain.substr(at + 1);
            // ASSERT stops at the first mismatch; 256 values at 19 places with two checks each
            // could otherwise report 9728 failures.
            ASSERT_EQ(probe::printable(name), before + shown + after) << value << " at " << at;
            ASSERT_EQ(probe::rawField(name), before + raw + after) << value << " at " << at;
        }
    }
}

TEST(ProbeTextOutputTest, NamesOfAnyBytesReachTheTerminalAsPrintableText) {
    // A device and a path whose names hold bytes that a terminal or a
    // decoder could act on: overlong forms of NUL, 0x1F and DEL.
    TemporaryFolder folder;
    const std::string topology = folder.file("t");
    // printf turns %% into %, so the file holds codes such as %7F, which the simulation turns back
    // into the byte itself. This carries the bytes through the shell and the topology's line
    // format unharmed.
    runShell(
        "printf 'disk x%%E0%%80%%80%%F0%%80%%80%%80%%1F%%7F auto - - online\\n"
        "path x%%E0%%80%%80%%F0%%80%%80%%80%%1F%%7F sd%%7F\\n"
        "path x%%E0%%80%%80%%F0%%80%%80%%80%%1F%%7F sdb\\n' >" +
        quoteShellWord(topology));
    const std::string escaped = "x\\xe0\\x80\\x80\\xf0\\x80\\x80\\x80\\x1f\\x7f";
    const struct {
        const char* format;
        std::string shown;  // the first device's line, or its JSON member
    } cases[] = {
        {"", "/dev/vx/dmp/" + escaped + "\n" + std::string(46, ' ') + "2  /dev/sd\\x7f\n"},
        {"--raw ", "/dev/vx/dmp/" + escaped + " /dev/sd\\x7f\n"},
        {"--json ", "\"paths\": [\n        \"/dev/sd\\u007f\",\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // grep takes bytes that are not UTF-8 for binary data in a UTF-8
        // locale, as the doctor warns.
        const ShellRun r = runShell("LC_ALL=C " + probeCommand() + " --topology " +
                                    quoteShellWord(topology) + " " + c.format + "list");
        EXPECT_EQ(r.result, 0) << r.errorOutput;
        for (const char byte : r.output) {
            // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
            // where it is unsigned, they fail the second.
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << static_cast<int>(byte);
        }
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
    }
    const Json document = Json::parse(runShell("LC_ALL=C " + probeCommand() + " --topology " +
                                               quoteShellWord(topology) + " --json list")
                                          .output);
    // After decoding, the invalid bytes are still \xNN text, but 0x1F and DEL are the characters
    // themselves.
    EXPECT_EQ(document["devices"][0]["device"],
              "/dev/vx/dmp/x\\xe0\\x80\\x80\\xf0\\x80\\x80\\x80\x1f\x7f");
}

TEST(ProbeTextOutputTest, TheBoundedFormCutsOnlyBetweenEscapes) {
    // The size counts the closing zero, so 4 leaves room for "abc". With size 5, "ab" leaves two
    // free characters, too few for the four of \x1b, and the escape is dropped whole. A lone
    // backslash needs two characters and the zero, so with size 2 the result is empty.
    const struct {
        const char* raw;
        size_t size;
        std::string expected;
    } cases[] = {
        {"plain", 64, "plain"}, {"a\x1b", 64, "a\\x1b"},
        {"ab\x1b", 5, "ab"},  // "\x1b" would not fit whole
        {"abcdef", 4, "abc"},   {"\\", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // As large as the biggest size in the table, and left unset, so the comparison relies on
        // printableInto() to write the closing zero.
        char out[64];
        probe::printableInto(out, c.size, c.raw);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

}  // namespace
