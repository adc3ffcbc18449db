// SPDX-License-Identifier: Apache-2.0
// What the probe shows an administrator: the commands the plug-in runs,
// with our runtime and with one that is not ours; progress on a terminal;
// the doctor's checks; why a plug-in does not load.
#include <elf.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "ExpectedCommands.h"
#include "ProbeRun.h"

namespace {

using Json = nlohmann::json;

// Cuts the last component off and resolves symbolic links in what remains. The last component need
// not exist, which callers use by appending a made-up name to a folder. A folder that cannot be
// resolved gives "?", which then fails the caller's comparison visibly.
std::string realFolderOf(const std::string& path) {
    // realpath writes up to PATH_MAX bytes into a buffer that the caller provides, so a smaller
    // one could overflow.
    char real[PATH_MAX];
    return realpath(path.substr(0, path.rfind('/')).c_str(), real) != nullptr ? real : "?";
}

// The trace goes to standard error, apart from the listing on standard output. Timings differ from
// run to run and are taken out before the comparison with the stored text.
TEST(ProbeTraceTest, ShowsEveryCommandAsItRuns) {
    const ShellRun r = runProbe("--simulate --trace --no-headings list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    expectFile(withoutTimings(r.errorOutput), "probe/list-trace.err");

    const ShellRun full = runProbe("--simulate --trace=full is emc0_01a2");
    expectFile(withoutTimings(full.errorOutput), "probe/is-trace-full.err");
}

TEST(ProbeTraceTest, ATextOfManyFramesIsShownLineByLineWhole) {
    // 200 lines of 1,000 bytes: the text comes in pieces of 64 KiB, each
    // boundary within a line, and every line is shown once, whole, marked.
    std::string error;
    // Numbers from 1000 keep four digits, so each line is 4 + 995 + 1 = 1,000 bytes and the whole
    // 200,000. Pieces of 65,536 bytes then end 536, 72 and 608 bytes into a line. The newline is
    // written as %0A because the topology file is itself read by lines.
    for (int i = 0; i < 200; ++i) {
        error += std::to_string(1000 + i) + std::string(995, 'x') + "%0A";
    }
    TemporaryFolder folder;
    folder.write("t", "disk d1 auto - - online\npath d1 sdb\nfault args=vxdisk,list,d1 stderr=" +
                          error + "\n");
    const ShellRun r = runProbe("--topology " + folder.quoted() + "/t --trace=full is d1");
    EXPECT_EQ(r.result, 2);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        expected += "    ! " + std::to_string(1000 + i) + std::string(995, 'x') + "\n";
    }
    const size_t first = r.errorOutput.find("    ! ");
    // Stops here when no marked line exists, since substr with npos would throw and hide the
    // message.
    ASSERT_NE(first, std::string::npos) << r.errorOutput.substr(0, 300);
    // One comparison of the whole block covers order, completeness and the absence of foreign text
    // between the lines. The count after it rules out further marked lines elsewhere.
    EXPECT_EQ(r.errorOutput.substr(first, expected.size()), expected);
    EXPECT_EQ(occurrences(r.errorOutput, "    ! "), 200u);
}

// With --json the trace becomes the member "commands" of the document, and standard error stays
// empty, so a script has a single stream to parse.
TEST(ProbeTraceTest, JsonCarriesTheCommands) {
    const ShellRun r = runProbe("--simulate --json --trace list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    EXPECT_EQ(r.errorOutput, "");
    const Json document = Json::parse(r.output);
    EXPECT_EQ(document["version"], 1);
    // The run makes one listing, six queries of disks and four of paths: 1 + 6 + 4 = 11. ASSERT is
    // needed because indexing an empty constant array below would be undefined.
    ASSERT_EQ(document["commands"].size(), 11u);
    const Json& first = document["commands"][0];
    EXPECT_EQ(first["command"], expected::onlineDiskListing());
    EXPECT_EQ(first["result"], 0);
    EXPECT_EQ(first["output_bytes"], 62);
    EXPECT_EQ(first["timed_out"], false);
    EXPECT_EQ(first["ended"], false);
    EXPECT_TRUE(first["seconds"].is_number());
    EXPECT_FALSE(first.contains("output")) << "texts only with --trace=full";
}

// Compares with the same stored trace as the run with our own runtime, so both must show the same
// commands in the same form.
TEST(ProbeTraceTest, WorksWithARuntimeThatIsNotOurs) {
    PluginCopy copy(FOREIGN_RUNTIME);
    const ShellRun r =
        runProbe("--plugin " + copy.plugin() + " --simulate --trace --no-headings list");
    EXPECT_EQ(r.result, 0) << r.errorOutput;
    expectFile(withoutTimings(r.errorOutput), "probe/list-trace.err");

    // The same doctor as with our own runtime, the copy's folder in place
    // of the build's.
    const ShellRun doctor = runShell("LC_ALL=C PATH=/usr/bin:/bin " + probeCommand() +
                                     " --plugin " + copy.plugin() + " --simulate doctor");
    EXPECT_EQ(doctor.result, 0) << doctor.output;
    // The folder is resolved first, so that the path put into the pattern has no symbolic links
    // left in it.
    const std::string folder = realFolderOf(copy.dir() + "/libVeritasDMP.so");
    expectFile(std::regex_replace(normalised(doctor.output), std::regex(folder), "@LIB@"),
               "probe/doctor.out");
}

// The pseudo-terminal joins standard output and standard error, so both arrive in the returned
// text. The environment stands before script, from which the probe inherits it. The exit code is
// dropped; tests that need it use runProbe.
std::string onATerminal(const std::string& arguments, const std::string& environment = "") {
    // script(1) gives the probe a pseudo-terminal.
    return runShell(environment + " script -qfec " +
                    quoteShellWord(probeCommand() + " " + arguments) + " /dev/null")
        .output;
}

TEST(ProbeProgressTest, ShowsProgressOnATerminalOnly) {
    // Each step with its own total, and where it stands in the run.
    const std::string shown = onATerminal("--simulate list");
    // The count of commands runs on across the steps: the listing makes 1, and the six queries of
    // disks bring it to 7 when the paths begin.
    EXPECT_NE(shown.find("[1/2] 0 of 6 disks queried, 1 command, "), std::string::npos) << shown;
    EXPECT_NE(shown.find("[2/2] paths of 0 of 4 devices, 7 commands, "), std::string::npos)
        << shown;
    TemporaryFolder out;
    const std::string captured =
        onATerminal("--simulate --jobs 4 capture -o " + out.quoted() + "/c");
    // The first two of the six steps are not looked for; those from the third on must each appear
    // with their own total.
    for (const char* step :
         {"[3/6] the volume manager's listing, ", "[4/6] isMPIODevice of 0 of 8 disks, ",
          "[5/6] 0 of 16 listings of the disks, ", "[6/6] paths of 0 of 8 disks, "}) {
        EXPECT_NE(captured.find(step), std::string::npos) << step << "\n" << captured;
    }
    // --quiet drops the progress but must leave the result, so the closing count of devices is
    // still expected.
    const std::string quiet = onATerminal("--quiet --simulate list");
    EXPECT_EQ(quiet.find("disks queried"), std::string::npos);
    EXPECT_NE(quiet.find("4 multipath devices"), std::string::npos);
    // Here standard error is no terminal, so not a byte of progress may reach it, even without
    // --quiet.
    EXPECT_EQ(runProbe("--simulate list").errorOutput, "");

    // A server without online disks: one command in all.
    TemporaryFolder folder;
    runShell("printf 'disk d1 auto - - offline\\n' >" + folder.quoted() + "/t");
    // A total of zero must still give a well-formed line. The seconds vary, and withoutTimings
    // leaves N in their place.
    EXPECT_NE(withoutTimings(onATerminal("--topology " + folder.quoted() + "/t list"))
                  .find("0 of 0 disks queried, 1 command, N s"),
              std::string::npos);
}

TEST(ProbeProgressTest, MovesOnWhileACommandHangs) {
    // The listing hangs for three seconds: the line is drawn again each
    // second while it waits, and names what runs. Three drawings leave a
    // second of slack for a loaded machine.
    const std::string shown =
        onATerminal("--simulate list", "VXSIM_FAULT='args=vxdisk,list sleep=3'");
    EXPECT_GE(occurrences(shown, "[1/2] listing disks, "), 3u) << shown;
    // The command is named as the shell receives it, with its pipe, so that an administrator can
    // try the same line by hand.
    EXPECT_NE(shown.find("; running: vxdisk list | grep online"), std::string::npos) << shown;
    // The delay ends by itself, and the list must then finish as usual: waiting is not treated as
    // a failure.
    EXPECT_NE(shown.find("4 multipath devices"), std::string::npos);
}

TEST(ProbeDoctorTest, PassesOnTheSimulatorAndNamesWhatIsMissing) {
    // The locale and PATH are fixed because the doctor reports on both; otherwise the stored text
    // would match only on some machines.
    const ShellRun ok =
        runShell("LC_ALL=C PATH=/usr/bin:/bin " + probeCommand() + " --simulate doctor");
    EXPECT_EQ(ok.result, 0) << ok.output;
    expectFile(normalised(ok.output), "probe/doctor.out");

    // Only the last seven lines are compared. The exit code would be that of tail, not of the
    // doctor, so it is not checked here.
    const ShellRun missing =
        runShell("LC_ALL=C PATH=/usr/bin:/bin " + probeCommand() + " doctor | tail -n 7");
    expectFile(missing.output, "probe/doctor-without-volume-manager.out");

    const ShellRun json = runProbe("--simulate --json doctor");
    EXPECT_EQ(json.result, 0);
    const Json checks = Json::parse(json.output)["checks"];
    EXPECT_EQ(checks.size(), 11u);
    // Each check keyed for scripts, apart from its label.
    EXPECT_EQ(checks[9]["id"], "commands-locale");
    EXPECT_EQ(checks[9]["check"], "commands' locale");
    std::set<std::string> ids;
    for (const Json& check : checks) {
        ids.insert(check["id"].get<std::string>());
    }
    // A set drops duplicates, so equal sizes mean that no two checks share an id.
    EXPECT_EQ(ids.size(), checks.size());

    // The hint for a missing volume manager is a member of its own.
    const Json missingJson = Json::parse(
        runShell("LC_ALL=C PATH=/usr/bin:/bin " + probeCommand() + " --json list").output);
    EXPECT_EQ(missingJson["hint"],
              "is the volume manager installed? 'mpio-probe doctor' checks what the plug-in "
              "needs; '--simulate' tries it without one");
    // The advice must not also stand inside the error text, or a script that shows both members
    // would print it twice.
    EXPECT_EQ(missingJson["error"].get<std::string>().find("is the volume manager installed"),
              std::string::npos);
}

TEST(ProbeDoctorTest, AFolderOfTheCommandsNameIsNoCommand) {
    // The shell runs an executable file, not a folder that bears its name.
    TemporaryFolder decoy;
    // A folder usually has its execute bits set, so a search that tested only those bits would
    // take these two for the commands.
    runShell("mkdir " + quoteShellWord(decoy.file("vxdisk")) + " " +
             quoteShellWord(decoy.file("vxdmpadm")));
    // The decoys come first on PATH. The system folders stay behind them because the doctor needs
    // the ordinary tools.
    const ShellRun r = runShell("LC_ALL=C PATH=" + decoy.quoted() + ":/usr/bin:/bin " +
                                probeCommand() + " doctor");
    EXPECT_EQ(r.result, 1);
    EXPECT_NE(
        r.output.find("FAIL  vxdisk on PATH     not found in " + decoy.path() + ":/usr/bin:/bin\n"),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("FAIL  vxdmpadm on PATH   not found in "), std::string::npos)
        << r.output;
}

TEST(ProbeDoctorTest, ChecksAsAHostStartedWithoutPathWouldRun) {
    // Without PATH the shell searches a default of its own; the doctor
    // asks it rather than reporting every tool missing.
    const ShellRun r = runShell("env -i " + probeCommand() + " doctor");
    // The missing volume manager alone makes this 1; grep is still expected to be found, as the
    // next check shows.
    EXPECT_EQ(r.result, 1);
    // Asks the same shell under the same empty environment, so the expected path fits whatever
    // machine runs the test.
    const std::string grep = runShell("env -i /bin/sh -c 'command -v grep'").output;
    // The last character cut off is the newline that command -v prints behind the path.
    EXPECT_NE(r.output.find("ok    grep on PATH       " + grep.substr(0, grep.size() - 1) +
                            " (PATH is not set: /bin/sh finds it on its own search path, as it "
                            "would for a host started without PATH)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("FAIL  vxdisk on PATH     not found: PATH is not set, and the search "
                            "path /bin/sh uses without it does not hold it\n"),
              std::string::npos)
        << r.output;
}

TEST(ProbeDoctorTest, WarnsOfAUtf8LocaleButPasses) {
    // Each of the three variables is the deciding one once. In the last row LC_CTYPE wins over
    // LANG=C, so the warning must name LC_CTYPE.
    for (const char* locale : {"LANG=C.UTF-8", "LC_ALL=en_US.utf8", "LC_CTYPE=C.UTF-8 LANG=C"}) {
        SCOPED_TRACE(locale);
        // Variables inherited from the tester's shell are removed first; an LC_ALL from there
        // would override the LANG of a row.
        const ShellRun r = runShell(std::string("env -u LC_ALL -u LC_CTYPE -u LANG ") + locale +
                                    " " + probeCommand() + " --simulate doctor");
        EXPECT_EQ(r.result, 0) << r.output;
        // Takes the first assignment of the row: "LC_CTYPE=C.UTF-8 LANG=C" gives
        // "LC_CTYPE=C.UTF-8". Without a blank, find gives npos and the whole text is taken. The
        // deciding variable must therefore stand first in a row.
        const std::string variable = std::string(locale).substr(0, std::string(locale).find(' '));
        EXPECT_NE(r.output.find("warn  commands' locale   " + variable +
                                ": grep reads a disk name that is not valid UTF-8 as binary data\n"
                                "      start the host with LC_ALL=C, so that every disk name "
                                "reaches the plug-in\n"),
                  std::string::npos)
            << r.output;
    }
}

TEST(ProbeDoctorTest, TheLocaleIsTheOneTheCommandsUse) {
    // LC_ALL overrides LC_CTYPE and LANG, as it does for grep itself.
    const ShellRun r =
        runShell("LANG=C.UTF-8 LC_CTYPE=C.UTF-8 LC_ALL=C " + probeCommand() + " --simulate doctor");
    EXPECT_EQ(r.result, 0) << r.output;
    EXPECT_NE(r.output.find("ok    commands' locale   C\n"), std::string::npos) << r.output;
}

TEST(ProbeDoctorTest, WithOnlyOneOfTheVolumeManagersCommandsTheListSaysWhereToLook) {
    TemporaryFolder bin;
    // A link under one name gives a PATH on which vxdisk is found and vxdmpadm is not, so the
    // listing works and later commands fail.
    runShell("ln -s " + quoteShellWord(std::string(VXSIM_DIR) + "/vxsim") + " " +
             quoteShellWord(bin.file("vxdisk")));
    const ShellRun r = runShell("PATH=" + bin.quoted() + ":/usr/bin:/bin VXSIM_TOPOLOGY=" +
                                quoteShellWord(EXAMPLE_TOPOLOGY) + " " + probeCommand() + " list");
    EXPECT_EQ(r.result, 1);
    // Four complaints show that the list goes on after a command that failed instead of stopping
    // at the first.
    EXPECT_EQ(occurrences(r.errorOutput, "vxdmpadm: not found"), 4u) << r.errorOutput;
    // Compares from the last message of the probe to the end of the text, so the hint must be the
    // final thing an administrator reads.
    EXPECT_EQ(r.errorOutput.substr(r.errorOutput.rfind("mpio-probe: ")),
              "mpio-probe: is the volume manager installed? 'mpio-probe doctor' checks what the "
              "plug-in needs; '--simulate' tries it without one\n");
}

TEST(ProbeLoadFailureTest, SaysWhyAndWhatToDo) {
    PluginCopy alone("");
    PluginCopy otherAbi(OTHER_ABI_RUNTIME);
    // The ABI of this build decides which advice is right: the expected texts name our own ABI for
    // the plug-in and the opposite one for the runtime.
    const bool ourAbiIsOld = std::string(STRING_ABI) == "old";
    // The "x" stands for no file; realFolderOf cuts it off again and resolves the folder itself.
    const std::string aloneFolder = realFolderOf(alone.dir() + "/x");
    const std::string version = PROJECT_VERSION;
    // A release names what it ships; a local build, its build folder.
#ifdef VXDMP_RELEASE_BUILD
    const std::string standIn = std::string("the package veritasdmp-runtime") +
                                (ourAbiIsOld ? "-oldabi" : "") +
                                " or the tarball's Base64/libPemraLib.so.";
#else
    const std::string standIn = "cmake --install BUILD --component runtime.";
#endif
    const struct {
        const char* name;
        // Goes into the command line as it is, so it must already be quoted for the shell.
        std::string plugin;
        std::string message;  // the first line of standard error
        // Pieces that must occur somewhere in standard error, in no fixed order. The last one
        // matters most: the doctor's output is searched for it too, so the remedy belongs at the
        // end of the list.
        std::vector<std::string> advice;
    } cases[] = {
        {"no runtime on the run path",
         alone.plugin(),
         "mpio-probe: cannot load " + alone.dir() +
             "/libVeritasDMP.so: libPemraLib.so: cannot open shared object file: No such file "
             "or directory",
         {"through its run path\n  $ORIGIN:$ORIGIN/../Base64, that is " + aloneFolder +
              "/libPemraLib.so and " + realFolderOf(aloneFolder) + "/Base64/libPemraLib.so",
          standIn}},
        {"a runtime of the other string ABI",
         otherAbi.plugin(),
         "mpio-probe: cannot load " + otherAbi.dir() +
             "/libVeritasDMP.so: undefined symbol: _ZN12PemraProcess6systemEPKc",
         {ourAbiIsOld ? "built for the old string ABI" : "built for the C++11 string ABI",
          ourAbiIsOld ? "uses the C++11 string ABI" : "uses the old string ABI",
          ourAbiIsOld ? "the C++11-ABI build: the packages veritasdmp-plugin and veritasdmp-probe, "
                        "or veritasdmp-" +
                            version + "-x86_64-cxx11abi.tar.gz"
                      : "the old-ABI build: the packages veritasdmp-plugin-oldabi and "
                        "veritasdmp-probe-oldabi, or veritasdmp-" +
                            version + "-x86_64-oldabi.tar.gz"}},
        {"a libstdc++ older than the build",
         quoteShellWord(TOO_NEW_PLUGIN),
         "mpio-probe: cannot load " + std::string(TOO_NEW_PLUGIN) + ": ",
         {"version `GLIBCXX_3.4.99' not found",
          "newer libstdc++ than this system's, which lacks GLIBCXX_3.4.99",
          "Install the release build"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellRun r = runProbe("--plugin " + c.plugin + " list");
        EXPECT_EQ(r.result, 1);
        // The message must be a prefix of the text. The row for libstdc++ stops at the colon, as
        // the loader's own words are checked through the advice.
        EXPECT_EQ(r.errorOutput.rfind(c.message, 0), 0u) << r.errorOutput;
        for (const std::string& line : c.advice) {
            EXPECT_NE(r.errorOutput.find(line), std::string::npos) << line << "\n" << r.errorOutput;
        }
        // The doctor meets the same failure but reports it as a failed check on standard output,
        // with the same remedy.
        const ShellRun doctor = runProbe("--plugin " + c.plugin + " doctor");
        EXPECT_EQ(doctor.result, 1);
        EXPECT_NE(doctor.output.find("FAIL  plug-in loads"), std::string::npos) << doctor.output;
        EXPECT_NE(doctor.output.find(c.advice.back()), std::string::npos) << doctor.output;
    }
}

TEST(ProbeLoadFailureTest, APluginWithAnUndefinedFunctionDoesNotLoadEvenBoundLazily) {
    // A host loads with RTLD_NOW: so must the probe, or it would pass a
    // plug-in that the host cannot load.
    for (const char* command : {"list", "doctor"}) {
        SCOPED_TRACE(command);
        const ShellRun r = runProbe("--plugin " LAZY_PLUGIN " --simulate " + std::string(command));
        EXPECT_EQ(r.result, 1);
        // Both streams are searched because list reports the failure on standard error and doctor
        // on standard output.
        EXPECT_NE(
            (r.output + r.errorOutput).find("undefined symbol: vxdmp_function_nobody_defines"),
            std::string::npos)
            << r.output << r.errorOutput;
    }
}

// A copy of the plug-in in `folder`, beside the runtime, with `patch`
// applied to its bytes.
std::string patchedPlugin(const TemporaryFolder& folder,
                          const std::function<void(std::string&)>& patch) {
    std::ifstream in(VXDMP_PLUGIN_PATH, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The patch works on the copy in memory, so the plug-in in the build folder stays as it is for
    // the other tests.
    patch(bytes);
    const std::string path = folder.file("libVeritasDMP.so");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // probe loads it.
    std::ofstream(path, std::ios::binary) << bytes;
    // The plug-in searches its own folder for the runtime first, through $ORIGIN in its run path.
    runShell("cp " + quoteShellWord(VXDMP_RUNTIME_PATH) + " " + folder.quoted());
    return path;
}

// Copies the header out instead of casting the pointer, since the bytes of a string need not be
// aligned for the structure. Changes to the copy take effect only through putHeader. The bytes
// must hold at least one whole header.
Elf64_Ehdr headerOf(const std::string& bytes) {
    Elf64_Ehdr header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

// Overwrites in place, so the length and the offsets of everything behind the header stay the
// same.
void putHeader(std::string& bytes, const Elf64_Ehdr& header) {
    std::memcpy(&bytes[0], &header, sizeof header);
}

TEST(ProbeElfTest, SectionHeadersOfAnyValueAreReadSafely) {
    // The loader needs no section headers; the probe reads them for the
    // runner symbols. Bad ones must cost those details, never the probe.
    const struct {
        const char* name;
        std::function<void(std::string&)> patch;
    } cases[] = {
        {"e_shoff past the end",
         [](std::string& b) {
             Elf64_Ehdr h = headerOf(b);
             // The offset lies 65,536 below the top of the 64-bit range, so adding a table of that
             // size gives 0. A bounds check that adds before it compares would be deceived.
             h.e_shoff = ~Elf64_Off{0} - 0xFFFF;
             putHeader(b, h);
         }},
        {"e_shnum of 65535",
         [](std::string& b) {
             Elf64_Ehdr h = headerOf(b);
             // At 64 bytes a header, 65,535 of them claim a table of 4,194,240 bytes.
             h.e_shnum = 0xFFFF;
             putHeader(b, h);
         }},
        {"e_shentsize of 1",
         [](std::string& b) {
             Elf64_Ehdr h = headerOf(b);
             // A section header takes 64 bytes, so a step of 1 would make neighbouring headers
             // overlap.
             h.e_shentsize = 1;
             putHeader(b, h);
         }},
        {"symbol tables linked to no section",
         [](std::string& b) {
             const Elf64_Ehdr h = headerOf(b);
             // The header itself is left intact here, so its count and offset can be used to walk
             // the real table.
             for (size_t i = 0; i < h.e_shnum; ++i) {
                 Elf64_Shdr section{};
                 const size_t at = h.e_shoff + i * sizeof section;
                 std::memcpy(&section, &b[at], sizeof section);
                 if (section.sh_type == SHT_DYNSYM || section.sh_type == SHT_SYMTAB) {
                     // For a symbol table, sh_link is the index of the section with its names.
                     // This index lies outside the table, so the names cannot be looked up through
                     // it.
                     section.sh_link = 0xFFFF;
                     std::memcpy(&b[at], &section, sizeof section);
                 }
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string plugin = quoteShellWord(patchedPlugin(folder, c.patch));
        const ShellRun list = runProbe("--plugin " + plugin + " --simulate --raw list");
        EXPECT_EQ(list.result, 0) << list.errorOutput;
        // Raw output has one line for each pair of device and path, so 12 is the number of paths,
        // not of devices.
        EXPECT_EQ(occurrences(list.output, "/dev/vx/dmp/"), 12u);
        const ShellRun doctor =
            runShell("LC_ALL=C " + probeCommand() + " --plugin " + plugin + " --simulate doctor");
        EXPECT_EQ(doctor.result, 0) << doctor.output << doctor.errorOutput;
        // The path must lie in the test's folder: this shows that the patched copy and the runtime
        // beside it were used.
        EXPECT_NE(doctor.output.find("ok    runtime bound      " + folder.path() + "/"),
                  std::string::npos)
            << doctor.output;
    }
}

TEST(ProbeScriptModeTest, RawNoHeadingsAndABoundedColumn) {
    const std::string longName(300, 'n');
    TemporaryFolder folder;
    const std::string topology = folder.file("t");
    // printf puts the long name into the first three places. Both disks get two paths, so both
    // must appear in the list as multipath devices.
    runShell(
        "printf 'disk %s auto - - online\\npath %s sdb\\npath %s sdc\\n"
        "disk short auto - - online\\npath short sdd\\npath short sde\\n' " +
        longName + " " + longName + " " + longName + " >" + quoteShellWord(topology));
    const ShellRun table =
        runProbe("--topology " + quoteShellWord(topology) + " --no-headings list");
    // The count stands after 46 characters and the path after 49, that is 46 plus one digit and
    // two blanks. A name of 300 must not push these columns out for the short one.
    EXPECT_EQ(table.result, 0) << table.errorOutput;
    // The long name stands alone; the other rows keep their width.
    EXPECT_EQ(table.output, "/dev/vx/dmp/" + longName + "\n" + std::string(46, ' ') +
                                "2  /dev/sdb\n" + std::string(49, ' ') +
                                "/dev/sdc\n"
                                "/dev/vx/dmp/short                             2  /dev/sdd\n" +
                                std::string(49, ' ') + "/dev/sde\n");
    // Raw lines have no columns: the device is repeated before each path, so a script can read
    // every line by itself.
    const ShellRun raw = runProbe("--topology " + quoteShellWord(topology) + " --raw list");
    EXPECT_EQ(raw.output,
              "/dev/vx/dmp/" + longName + " /dev/sdb\n/dev/vx/dmp/" + longName +
                  " /dev/sdc\n/dev/vx/dmp/short /dev/sdd\n/dev/vx/dmp/short /dev/sde\n");
}

// The probe runs in the background while the shell waits up to 200 times 0.05 seconds, so 10
// seconds, for its first temporary file. The delay of three seconds keeps the probe busy when the
// signal arrives.
TEST(ProbeTemporaryFilesTest, HonourTmpdirAndGoOnSigterm) {
    TemporaryFolder tmp;
    const ShellRun r =
        runShell("t=" + tmp.quoted() + "; VXSIM_FAULT='any sleep=3' TMPDIR=$t " + probeCommand() +
                 " --simulate list >/dev/null 2>&1 & p=$!; i=0; "
                 "while [ -z \"$(ls $t)\" ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; "
                 "ls $t | grep -c '^mpio-probe\\.'; kill -TERM $p; wait $p; echo status=$?; "
                 "ls -A $t | wc -l");
    // One temporary entry while it runs, then status 143, which is 128 plus 15 for SIGTERM, then
    // an empty folder: the probe cleans up and still reports the signal to its caller.
    EXPECT_EQ(r.output, "1\nstatus=143\n0\n") << r.errorOutput;
}

}  // namespace
