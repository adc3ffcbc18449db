// SPDX-License-Identifier: Apache-2.0
// mpio-probe: loads a multipath plug-in exactly as a host does, in a
// process of its own, and shows what it finds and what the plug-in runs to
// find it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "CaptureMask.h"
#include "CaptureOutput.h"
#include "CaptureRecord.h"
#include "CommandReport.h"
#include "Descriptors.h"
#include "ElfSymbols.h"
#include "FilePaths.h"
#include "HostMain.h"
#include "Options.h"
#include "Plugin.h"
#include "PluginProcess.h"
#include "Report.h"
#include "SelfLocation.h"
#include "Signals.h"
#include "SimulatedServer.h"
#include "Subcommands.h"
#include "TextOutput.h"
#include "UniqueFd.h"
#include "Views.h"
#include "WholeFiles.h"

#if !defined(MPIO_PROBE_PLUGIN_FROM_BIN) || !defined(MPIO_PROBE_SIMULATOR_FROM_BIN) || \
    !defined(MPIO_PROBE_TOPOLOGY_FROM_BIN) || !defined(MPIO_PROBE_CONFORM_TOPOLOGY_FROM_BIN)
#error "the build passes where the plug-in and the simulator lie beside the probe"
#endif

namespace {

using probe::kExitFailed;
using probe::kExitOk;
using probe::kExitUsage;

// What the probe exits with when it cannot finish: 2 for is, 1 otherwise.
int failureStatus = kExitFailed;
// Standard output was closed when the probe started: /dev/null stands in
// its place, and what is to be written there is an error, as for
// coreutils.
bool outputClosed = false;

// Writes `text` and closes standard output, so that a full disk or a closed
// pipe is an error as it is for coreutils.
int writeAndClose(const std::string& text, int status) {
    if (outputClosed && !text.empty()) {
        std::fprintf(stderr, "mpio-probe: write error: %s\n", std::strerror(EBADF));
        return kExitFailed;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool closed = std::fclose(stdout) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "mpio-probe: write error: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    return status;
}

int usageError(const probe::Options& options, bool json, const std::string& problem) {
    std::fprintf(stderr, "mpio-probe: %s\nTry 'mpio-probe --help' for more information.\n",
                 probe::printable(problem).c_str());
    return writeAndClose(json ? probe::jsonUsageError(options.subcommand, problem) : "",
                         kExitUsage);
}

// The simulated server for --simulate: the simulator's folder first on
// PATH and a topology, the example's private copy or the file named.
std::unique_ptr<vxsim::SimulatedServer> simulate(const probe::Options& options,
                                                 const std::string& here, std::string& problem,
                                                 bool& refused) {
    vxsim::SimulatedServer::Setup setup;
    setup.simulatorDir = probe::canonicalPath(here + "/" MPIO_PROBE_SIMULATOR_FROM_BIN);
    setup.topologyFile = options.topology;
    setup.folderPrefix = "mpio-probe";
    if (options.topology.empty() &&
        !vxsim::readTopologyFile(probe::canonicalPath(here + "/" MPIO_PROBE_TOPOLOGY_FROM_BIN),
                                 setup.topologyText, problem)) {
        return nullptr;
    }
    return vxsim::SimulatedServer::prepare(setup, problem, &refused);
}

// Help, the version, or a usage error: what the command line asks for
// when it runs no subcommand. -1 when a subcommand is to run.
int answerWithoutRunning(int argc, char** argv, probe::Options& options) {
    std::string problem;
    const bool json = probe::asksForJson(argc, argv);
    if (!probe::parseOptions(argc, argv, options, problem)) {
        return usageError(options, json, problem);
    }
    if (options.subcommand == "help") {
        return writeAndClose(probe::usageText(), kExitOk);
    }
    if (options.subcommand == "version") {
        return writeAndClose(probe::versionLine(), kExitOk);
    }
    if (probe::findSubcommand(options.subcommand)->changesServer && !options.yes) {
        return usageError(options, json,
                          options.subcommand + " takes " + options.device +
                              " offline in the volume manager and changes the server's state;"
                              " add --yes to go ahead");
    }
    return -1;
}

// Every path the probe needs, settled before it leaves its working folder
// for /, where a folder deleted meanwhile cannot fail commands.
struct Placement {
    std::string pluginPath;  // as given
    std::string pluginFile;  // absolute
    std::unique_ptr<vxsim::SimulatedServer> simulation;
    bool replaying = false;
    common::Capture replay;
    probe::CaptureOutput capture;  // --output: made at the start, named at the end
    probe::MaskRules maskRules;
    common::UniqueFd program;  // this very binary, for the host process
    std::string here;          // its folder, where what came with it is found
};

bool settle(const probe::Options& options, const char* argv0, Placement& placement,
            std::string& problem, bool& refused) {
    std::string here;
    const bool placed = probe::programDirectory(argv0, here, problem);
    placement.here = here;
    if (options.plugin.empty() && !placed) {
        problem += "; give the plug-in with --plugin PATH";
        return false;
    }
    placement.program.reset(probe::openOwnProgram(argv0, problem));
    if (!placement.program.valid()) {
        return false;
    }
    placement.pluginPath = options.plugin.empty()
                               ? probe::canonicalPath(here + "/" MPIO_PROBE_PLUGIN_FROM_BIN)
                               : probe::asFilePath(options.plugin);
    placement.pluginFile = probe::absoluteFilePath(placement.pluginPath);
    // A capture is read whole and checked before anything runs.
    if (!options.replay.empty()) {
        if (!probe::loadCapture(options.replay, placement.replay, problem, refused)) {
            return false;
        }
        placement.replaying = true;
    }
    if (!options.output.empty() &&
        !placement.capture.open(options.output, !options.noMask, problem, refused)) {
        return false;
    }
    placement.maskRules.names = options.maskNames;
    placement.maskRules.hostName = probe::hostName();
    placement.maskRules.keepHostName = options.hostname;
    if (options.simulate) {
        if (!placed) {
            problem += "; the simulator installed with it cannot be found";
            return false;
        }
        const probe::RequestSignalsHeld held;
        placement.simulation = simulate(options, here, problem, refused);
        if (!placement.simulation) {
            return false;
        }
        placement.simulation->registerForSignals();
    }
    if (chdir("/") != 0) {
        problem = std::string("cannot change to the folder /: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The lines of standard error that say what the capture holds of a server
// that failed: the commands that failed or timed out there, one each, then
// what the run itself met (the plug-in's reported failure, a time limit).
std::string heldFailures(const probe::Report& report) {
    std::string lines;
    for (const probe::CommandRecord& record : report.commands) {
        std::string what;
        if (record.timedOut) {
            what = "timed out";
        } else if (record.ended) {
            what = "was ended with it";
        } else if (record.result != 0 || record.errorBytes > 0) {
            what = "failed with result " + std::to_string(record.result) +
                   (record.errorBytes > 0 ? " and error text" : "");
        } else {
            continue;
        }
        lines += "mpio-probe: the capture holds: #" + std::to_string(record.number) + " " + what +
                 ": " + probe::printable(probe::shortened(record.command)) + "\n";
    }
    for (const std::string& line : report.held) {
        lines += "mpio-probe: the capture holds: " + probe::printable(line) + "\n";
    }
    return lines;
}

// A capture: written when it could be made, with what failed on the server
// as data it holds (exit status 0); a run that could not make it (no
// plug-in, a plug-in that broke its interface, a write error) fails and
// leaves no file.
int writeCapture(const probe::Options& options, Placement& placement, const probe::Report& report) {
    if (report.failed) {
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose("", report.refused ? kExitUsage : kExitFailed);
    }
    common::Capture capture =
        probe::captureOf(report, options, placement.pluginPath, placement.pluginFile);
    probe::Masks masks;
    if (!options.noMask) {
        masks = probe::maskCapture(capture, placement.maskRules);
    }
    const std::string text = common::writeCapture(capture);
    const std::string held = heldFailures(report);
    for (const std::string& kept : masks.kept) {
        std::fprintf(
            stderr, "mpio-probe: left unmasked, a word of the commands or the volume manager: %s\n",
            probe::printable(kept).c_str());
    }
    if (!placement.capture.opened()) {
        if (!options.noMask) {
            std::fputs(
                "mpio-probe: masked; the masks' originals are kept only with --output FILE, "
                "in FILE.masks\n",
                stderr);
        }
        std::fputs(held.c_str(), stderr);
        return writeAndClose(text, kExitOk);
    }
    std::string problem;
    if (!placement.capture.complete(
            text, options.noMask ? "" : probe::masksFileText(masks, options.output), problem)) {
        std::fprintf(stderr, "mpio-probe: %s\n", probe::printable(problem).c_str());
        return probe::kExitFailed;
    }
    std::fprintf(stderr, "mpio-probe: wrote %zu commands to %s%s\n", report.commands.size(),
                 probe::printable(options.output).c_str(),
                 options.noMask ? ""
                                : ("; the masks' originals in " +
                                   probe::printable(placement.capture.masksName()) +
                                   ", which is not to be sent")
                                      .c_str());
    std::fputs(held.c_str(), stderr);
    return writeAndClose("", kExitOk);
}

// Says once, under a replay, where the plug-in is not the one the capture
// was made with: its answers then need not be the server's.
void noteAnotherPlugin(const Placement& placement, const probe::Report& report) {
    const std::string buildId = probe::buildIdOf(placement.pluginFile);
    const std::string capturedId = placement.replay.value("build-id");
    const std::string capturedVendor = placement.replay.value("vendor");
    const bool otherVendor = !report.vendor.empty() && report.vendor != capturedVendor;
    if (buildId == capturedId && !otherVendor) {
        return;
    }
    std::fprintf(stderr,
                 "mpio-probe: the plug-in is not the one captured: %s %s here, %s in the "
                 "capture\n",
                 otherVendor ? "vendor" : "build-id",
                 probe::printable(otherVendor ? report.vendor : buildId).c_str(),
                 probe::printable(otherVendor ? capturedVendor : capturedId).c_str());
}

// Runs the subcommand with the plug-in in a process of its own and shows
// what came of it.
int runSubcommand(const probe::Options& options, const probe::Subcommand& subcommand,
                  Placement& placement, probe::Report& report) {
    const bool progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    const bool capturing = report.subcommand == "capture";
    probe::CommandReport commands(options.trace, options.json, progress, stderr, capturing);
    probe::PluginProcess::Settings settings;
    settings.host.pluginFile = placement.pluginFile;
    settings.host.shownPath = placement.pluginPath;
    settings.host.shipTexts = options.trace == probe::TraceLevel::full || capturing;
    settings.timeoutSeconds = options.timeoutSeconds;
    if (placement.replaying) {
        settings.host.replay = &placement.replay;
        settings.host.replayName = options.replay;
        // A command that ran past its limit there does here too.
        if (settings.timeoutSeconds <= 0) {
            settings.timeoutSeconds =
                std::strtod(placement.replay.value("timeout").c_str(), nullptr);
        }
    }
    settings.host.timeoutSeconds = settings.timeoutSeconds;
    settings.program = placement.program.get();
    settings.observer = &commands;
    probe::PluginProcess host(settings);
    probe::Session session{
        options,
        placement.pluginPath,
        placement.pluginFile,
        host,
        placement.replaying ? &placement.replay : nullptr,
        commands,
        &settings,
        probe::canonicalPath(placement.here + "/" MPIO_PROBE_SIMULATOR_FROM_BIN),
        probe::canonicalPath(placement.here + "/" MPIO_PROBE_CONFORM_TOPOLOGY_FROM_BIN)};

    if (placement.replaying && !options.quiet) {
        std::fprintf(stderr, "mpio-probe: replaying %s, captured %s\n",
                     probe::printable(options.replay).c_str(),
                     probe::printable(placement.replay.value("date")).c_str());
    }
    const int status = subcommand.run(session, report);
    if (placement.replaying) {
        noteAnotherPlugin(placement, report);
    }

    commands.clearProgress();
    report.commands = commands.commands();
    if (capturing) {
        return writeCapture(options, placement, report);
    }
    if (report.failed) {
        // The doctor's checks stand before the reason it could not finish.
        const std::string shown = options.json               ? probe::jsonView(report, options)
                                  : subcommand.textOnFailure ? subcommand.text(report, options)
                                                             : "";
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose(shown, report.refused ? kExitUsage : subcommand.failureStatus);
    }
    std::fputs(probe::rowFailureLines(report).c_str(), stderr);
    return writeAndClose(probe::successView(report, options), status);
}

int probeMain(int argc, char** argv) {
    probe::Options options;
    const int answered = answerWithoutRunning(argc, argv, options);
    if (answered >= 0) {
        return answered;
    }
    const probe::Subcommand& subcommand = *probe::findSubcommand(options.subcommand);
    failureStatus = subcommand.failureStatus;
    probe::Report report;
    report.subcommand = subcommand.name;
    report.typed = options.device;
    report.device = options.device;

    probe::installSignalHandlers();
    Placement placement;
    std::string problem;
    if (!settle(options, argv[0], placement, problem, report.refused)) {
        report.failed = true;
        report.error = problem;
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose(options.json ? probe::jsonView(report, options) : "",
                             report.refused ? kExitUsage : subcommand.failureStatus);
    }
    return runSubcommand(options, subcommand, placement, report);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: a closed standard stream would take it.
    const int closed = common::openClosedStandardDescriptors();
    if (closed < 0) {
        return kExitFailed;
    }
    outputClosed = (closed & (1 << STDOUT_FILENO)) != 0;
    if (probe::isHostInvocation(argc, argv)) {
        return probe::hostMain();
    }
    try {
        return probeMain(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("mpio-probe: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpio-probe: %s\n", probe::printable(error.what()).c_str());
    }
    return failureStatus;
}
