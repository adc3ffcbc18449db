// SPDX-License-Identifier: Apache-2.0
// mpio-probe: loads a multipath plug-in exactly as a host does and shows
// what it finds, and what the plug-in runs to find it.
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
#include "Report.h"
#include "RunnerInterposer.h"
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

int usageError(const std::string& problem) {
    std::fprintf(stderr, "mpio-probe: %s\nTry 'mpio-probe --help' for more information.\n",
                 probe::printable(problem).c_str());
    return kExitUsage;
}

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

// The watchdog could not end a command's processes: say so and end here,
// since the call may never return. Runs on the watchdog's thread.
void giveUp(const char* command, double seconds, const char* why) {
    static char shown[2048];
    static char message[4096];
    probe::printableInto(shown, sizeof shown, command);
    std::snprintf(message, sizeof message, "mpio-probe: timed out after %g s waiting for: %s; %s\n",
                  seconds, shown, why);
    probe::endProbe(message);
}

// Makes the report a failure that names what timed out, when a command
// was stopped.
void reportTimeouts(probe::Report& report) {
    probe::TimeoutReport timeouts;
    if (!probe::timedOut(timeouts)) {
        return;
    }
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", timeouts.seconds);
    report.failed = true;
    report.advice.clear();
    const std::string first = timeouts.timedOut.empty() ? "" : timeouts.timedOut.front();
    report.error = std::string("timed out after ") + limit + " s waiting for: " + first +
                   " (its processes were ended)";
    for (size_t i = 1; i < timeouts.timedOut.size(); ++i) {
        report.advice.push_back("timed out too: " + timeouts.timedOut[i]);
    }
    for (const std::string& command : timeouts.ended) {
        report.advice.push_back("ended with it: " + command);
    }
}

int probeMain(int argc, char** argv) {
    probe::Options options;
    std::string problem;
    if (!probe::parseOptions(argc, argv, options, problem)) {
        return usageError(problem);
    }
    if (options.command == "help") {
        return writeAndClose(probe::kUsageText, kExitOk);
    }
    if (options.command == "version") {
        return writeAndClose(probe::versionLine(), kExitOk);
    }
    const probe::Command& command = *probe::findCommand(options.command);
    if (command.changesServer && !options.yes) {
        return usageError(options.command + " takes " + options.device +
                          " offline in the volume manager and changes the server's state;"
                          " add --yes to go ahead");
    }

    failureStatus = command.failureStatus;
    probe::Report report;
    report.command = command.name;
    auto fail = [&](const std::string& message) {
        report.failed = true;
        report.error = message;
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose(options.json ? probe::jsonView(report, options) : "",
                             command.failureStatus);
    };

    probe::installSignalHandlers(command.failureStatus);
    std::string here;
    const bool placed = probe::programDirectory(argv[0], here, problem);
    if (options.plugin.empty() && !placed) {
        return fail(problem + "; give the plug-in with --plugin PATH");
    }
    probe::Session session{options,
                           options.plugin.empty()
                               ? probe::canonicalPath(here + "/" MPIO_PROBE_PLUGIN_FROM_BIN)
                               : probe::asFilePath(options.plugin),
                           {}};

    std::unique_ptr<vxsim::SimulatedServer> simulation;
    if (options.simulate) {
        if (!placed) {
            return fail(problem + "; the simulator installed with it cannot be found");
        }
        vxsim::SimulatedServer::Setup setup;
        setup.simulatorDir = probe::canonicalPath(here + "/" MPIO_PROBE_SIMULATOR_FROM_BIN);
        setup.topologyFile = options.topology;
        setup.folderPrefix = "mpio-probe";
        if (options.topology.empty() &&
            !vxsim::readTopologyFile(probe::canonicalPath(here + "/" MPIO_PROBE_TOPOLOGY_FROM_BIN),
                                     setup.topologyText, problem)) {
            return fail(problem);
        }
        simulation = vxsim::SimulatedServer::start(setup, problem);
        if (!simulation) {
            return fail(problem);
        }
        simulation->registerForSignals();
    }
    if (options.timeoutSeconds > 0 &&
        !probe::watchCommands(options.timeoutSeconds, giveUp, problem)) {
        return fail(problem);
    }
    const bool progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    probe::CommandReport commands(options.trace, options.json, progress, stderr);
    probe::setObserver(&commands);

    const int status = command.run(session, report);

    probe::setObserver(nullptr);
    commands.clearProgress();
    report.commands = commands.commands();
    reportTimeouts(report);
    if (report.failed) {
        // The doctor's checks stand before the reason it could not finish.
        const std::string shown = options.json                 ? probe::jsonView(report, options)
                                  : report.command == "doctor" ? probe::successView(report, options)
                                                               : "";
        std::fputs(probe::failureLines(report).c_str(), stderr);
        return writeAndClose(shown, command.failureStatus);
    }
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
