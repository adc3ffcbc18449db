// SPDX-License-Identifier: Apache-2.0
// mpio-probe: loads a multipath plug-in exactly as a host does, in a
// process of its own, and shows what it finds and what the plug-in runs to
// find it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "CommandReport.h"
#include "Commands.h"
#include "FilePaths.h"
#include "Options.h"
#include "Plugin.h"
#include "PluginProcess.h"
#include "Report.h"
#include "SelfLocation.h"
#include "Signals.h"
#include "SimulatedServer.h"
#include "TextOutput.h"
#include "Views.h"

#if !defined(MPIO_PROBE_PLUGIN_FROM_BIN) || !defined(MPIO_PROBE_SIMULATOR_FROM_BIN) || \
    !defined(MPIO_PROBE_TOPOLOGY_FROM_BIN)
#error "the build passes where the plug-in and the simulator lie beside the probe"
#endif

namespace {

using probe::kExitFailed;
using probe::kExitOk;
using probe::kExitUsage;

// What the probe exits with when it cannot finish: 2 for is, 1 otherwise.
int failureStatus = kExitFailed;

// Writes `text` and closes standard output, so that a full disk or a closed
// pipe is an error as it is for coreutils.
int writeAndClose(const std::string& text, int status) {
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
    return writeAndClose(json ? probe::jsonUsageError(options.command, problem) : "", kExitUsage);
}

// The simulated server for --simulate: the simulator's folder first on
// PATH and a topology, the example's private copy or the file named.
std::unique_ptr<vxsim::SimulatedServer> simulate(const probe::Options& options,
                                                 const std::string& here, std::string& problem) {
    vxsim::SimulatedServer::Setup setup;
    setup.simulatorDir = probe::canonicalPath(here + "/" MPIO_PROBE_SIMULATOR_FROM_BIN);
    setup.topologyFile = options.topology;
    setup.folderPrefix = "mpio-probe";
    if (options.topology.empty() &&
        !vxsim::readTopologyFile(probe::canonicalPath(here + "/" MPIO_PROBE_TOPOLOGY_FROM_BIN),
                                 setup.topologyText, problem)) {
        return nullptr;
    }
    return vxsim::SimulatedServer::start(setup, problem);
}

int probeMain(int argc, char** argv) {
    probe::Options options;
    std::string problem;
    const bool json = probe::asksForJson(argc, argv);
    if (!probe::parseOptions(argc, argv, options, problem)) {
        return usageError(options, json, problem);
    }
    if (options.command == "help") {
        return writeAndClose(probe::kUsageText, kExitOk);
    }
    if (options.command == "version") {
        return writeAndClose(probe::versionLine(), kExitOk);
    }
    const probe::Command& command = *probe::findCommand(options.command);
    if (command.changesServer && !options.yes) {
        return usageError(options, json,
                          options.command + " takes " + options.device +
                              " offline in the volume manager and changes the server's state;"
                              " add --yes to go ahead");
    }

    failureStatus = command.failureStatus;
    probe::Report report;
    report.command = command.name;
    report.typed = options.device;
    report.device = options.device;
    auto fail = [&](const std::string& message) {
        report.failed = true;
        report.error = message;
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose(options.json ? probe::jsonView(report, options) : "",
                             command.failureStatus);
    };

    probe::installSignalHandlers();
    // Every path the probe needs is settled before it leaves the working
    // folder for /, where a folder deleted meanwhile cannot fail commands.
    std::string here;
    const bool placed = probe::programDirectory(argv[0], here, problem);
    if (options.plugin.empty() && !placed) {
        return fail(problem + "; give the plug-in with --plugin PATH");
    }
    const std::string pluginPath = options.plugin.empty()
                                       ? probe::canonicalPath(here + "/" MPIO_PROBE_PLUGIN_FROM_BIN)
                                       : probe::asFilePath(options.plugin);
    const std::string pluginFile = probe::absoluteFilePath(pluginPath);
    std::unique_ptr<vxsim::SimulatedServer> simulation;
    if (options.simulate) {
        if (!placed) {
            return fail(problem + "; the simulator installed with it cannot be found");
        }
        simulation = simulate(options, here, problem);
        if (!simulation) {
            return fail(problem);
        }
        simulation->registerForSignals();
    }
    if (chdir("/") != 0) {
        return fail(std::string("cannot change to the folder /: ") + std::strerror(errno));
    }

    const bool progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    probe::CommandReport commands(options.trace, options.json, progress, stderr);
    probe::PluginProcess::Settings settings;
    settings.host.pluginFile = pluginFile;
    settings.host.shownPath = pluginPath;
    settings.host.shipTexts = options.trace == probe::TraceLevel::full;
    settings.timeoutSeconds = options.timeoutSeconds;
    settings.observer = &commands;
    probe::PluginProcess host(settings);
    probe::Session session{options, pluginPath, pluginFile, host};

    const int status = command.run(session, report);

    commands.clearProgress();
    report.commands = commands.commands();
    if (report.failed) {
        // The doctor's checks stand before the reason it could not finish.
        const std::string shown = options.json                 ? probe::jsonView(report, options)
                                  : report.command == "doctor" ? probe::successView(report, options)
                                                               : "";
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose(shown, command.failureStatus);
    }
    std::fputs(probe::rowFailureLines(report).c_str(), stderr);
    return writeAndClose(probe::successView(report, options), status);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return probeMain(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("mpio-probe: out of memory\n", stderr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpio-probe: %s\n", probe::printable(error.what()).c_str());
    }
    return failureStatus;
}
