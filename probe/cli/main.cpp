// mpio-probe: loads a multipath plug-in exactly as a host does and shows
// what it finds, and what the plug-in runs to find it.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CommandReport.h"
#include "Doctor.h"
#include "HostCalls.h"
#include "Options.h"
#include "Plugin.h"
#include "RunnerInterposer.h"
#include "SimulatedServer.h"
#include "TextOutput.h"

#ifndef MPIO_PROBE_PLUGIN_FROM_BIN
#define MPIO_PROBE_PLUGIN_FROM_BIN "../lib/libVeritasDMP.so"
#endif
#ifndef MPIO_PROBE_SIMULATOR_FROM_BIN
#define MPIO_PROBE_SIMULATOR_FROM_BIN "../libexec/vxsim"
#endif
#ifndef MPIO_PROBE_TOPOLOGY_FROM_BIN
#define MPIO_PROBE_TOPOLOGY_FROM_BIN "../share/vxsim/example.topology"
#endif

namespace {

using Json = nlohmann::ordered_json;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// Bumped when a member changes meaning or goes; new members keep it.
constexpr int kJsonVersion = 1;

int usageError(const std::string& problem) {
    std::fprintf(stderr, "mpio-probe: %s\nTry 'mpio-probe --help' for more information.\n",
                 problem.c_str());
    return kUsage;
}

// Writes `text` and closes standard output, so that a full disk or a closed
// pipe is an error as it is for coreutils.
int writeAndClose(const std::string& text, int status) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool closed = std::fclose(stdout) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "mpio-probe: write error: %s\n", std::strerror(errno));
        return kFailed;
    }
    return status;
}

// `path` without "." and ".." steps, when it exists.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

// The folder of this program, to find what was installed with it.
std::string programDirectory() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return ".";
    }
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// The device path the plug-in acts on: it takes the last component of what
// it is given, blanks removed and one trailing slash dropped.
std::string resolvedDevice(const std::string& typed) {
    std::string name;
    for (const char c : typed) {
        if (c != ' ') {
            name += c;
        }
    }
    if (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    return "/dev/vx/dmp/" +
           name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
}

void removeAndEnd(int signal) {
    vxsim::removeOnSignal();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void removeOnSignals() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

Json jsonText(const std::string& raw) {
    return Json(probe::jsonSafe(raw));
}

Json jsonList(const std::vector<std::string>& items) {
    Json list = Json::array();
    for (const std::string& item : items) {
        list.push_back(jsonText(item));
    }
    return list;
}

Json jsonCommands(const std::vector<probe::CommandRecord>& records, probe::TraceLevel level) {
    Json list = Json::array();
    for (const probe::CommandRecord& r : records) {
        Json entry;
        entry["command"] = jsonText(r.command);
        entry["seconds"] = r.seconds;
        entry["result"] = r.result;
        entry["output_bytes"] = r.output.size();
        entry["error_bytes"] = r.errorOutput.size();
        entry["timed_out"] = r.timedOut;
        if (level == probe::TraceLevel::full) {
            entry["output"] = jsonText(r.output);
            entry["error"] = jsonText(r.errorOutput);
        }
        list.push_back(entry);
    }
    return list;
}

struct Run {
    const probe::Options& options;
    probe::Plugin plugin;
    Json document;
    std::string text;
};

probe::Outcome list(Run& run) {
    std::vector<std::string> devices;
    probe::Outcome outcome = probe::listDevices(run.plugin, devices);
    if (!outcome.ok) {
        return outcome;
    }
    std::vector<probe::DeviceRow> rows;
    for (const std::string& device : devices) {
        probe::DeviceRow row{device, {}};
        outcome = probe::listPaths(run.plugin, device, row.paths);
        if (!outcome.ok) {
            return outcome;
        }
        rows.push_back(row);
    }
    const std::string vendor = run.plugin.getVendorName();
    run.document["vendor"] = jsonText(vendor);
    run.document["devices"] = Json::array();
    for (const probe::DeviceRow& row : rows) {
        run.document["devices"].push_back(
            {{"device", jsonText(row.device)}, {"paths", jsonList(row.paths)}});
    }
    if (run.options.raw) {
        run.text = probe::rawTable(rows);
    } else {
        run.text = probe::deviceTable(vendor, rows, probe::TableStyle{!run.options.noHeadings});
    }
    return outcome;
}

void describeDevice(Run& run) {
    run.document["device"] = jsonText(resolvedDevice(run.options.device));
    run.document["typed"] = jsonText(run.options.device);
}

probe::Outcome paths(Run& run) {
    std::vector<std::string> found;
    probe::Outcome outcome = probe::listPaths(run.plugin, run.options.device, found);
    if (outcome.ok) {
        describeDevice(run);
        run.document["paths"] = jsonList(found);
        const std::string device = resolvedDevice(run.options.device);
        for (const std::string& path : found) {
            run.text += run.options.raw
                            ? probe::rawField(device) + " " + probe::rawField(path) + "\n"
                            : probe::printable(path) + "\n";
        }
    }
    return outcome;
}

probe::Outcome is(Run& run) {
    bool multipath = false;
    probe::Outcome outcome = probe::askMultipath(run.plugin, run.options.device, multipath);
    if (outcome.ok) {
        describeDevice(run);
        run.document["multipath"] = multipath;
        run.text = probe::printable(run.options.device) +
                   (multipath ? " is a multipath device\n" : " is not a multipath device\n");
    }
    return outcome;
}

probe::Outcome offline(Run& run) {
    probe::Outcome outcome = probe::takeOffline(run.plugin, run.options.device);
    if (outcome.ok) {
        describeDevice(run);
        run.document["offline"] = true;
        run.text = probe::printable(run.options.device) + " is offline\n";
    }
    return outcome;
}

int doctor(const probe::Options& options, const std::string& pluginPath) {
    const std::vector<probe::Check> checks = probe::runChecks(pluginPath);
    const bool ok = probe::allPassed(checks);
    if (!options.json) {
        return writeAndClose(probe::checkLines(checks), ok ? kOk : kFailed);
    }
    Json document{
        {"version", kJsonVersion}, {"command", "doctor"}, {"ok", ok}, {"checks", Json::array()}};
    for (const probe::Check& check : checks) {
        const char* result = check.result == probe::Check::Result::ok       ? "ok"
                             : check.result == probe::Check::Result::failed ? "failed"
                                                                            : "skipped";
        document["checks"].push_back({{"check", check.name},
                                      {"result", result},
                                      {"detail", jsonText(check.detail)},
                                      {"advice", jsonText(check.advice)}});
    }
    return writeAndClose(document.dump(2) + "\n", ok ? kOk : kFailed);
}

int probeMain(int argc, char** argv) {
    probe::Options options;
    std::string problem;
    if (!probe::parseOptions(argc, argv, options, problem)) {
        return usageError(problem);
    }
    if (options.command == "help") {
        return writeAndClose(probe::kUsageText, kOk);
    }
    if (options.command == "version") {
        return writeAndClose(probe::kVersionText, kOk);
    }
    if (options.command == "offline" && !options.yes) {
        return usageError("offline takes " + probe::printable(options.device) +
                          " offline in the volume manager and changes the server's state;"
                          " add --yes to go ahead");
    }

    const std::string here = programDirectory();
    const std::string pluginPath =
        options.plugin.empty() ? canonical(here + "/" MPIO_PROBE_PLUGIN_FROM_BIN) : options.plugin;
    Json document{{"version", kJsonVersion}, {"command", options.command}};
    auto fail = [&](const std::string& message) {
        std::fprintf(stderr, "mpio-probe: %s\n", message.c_str());
        if (!options.json) {
            return writeAndClose("", kFailed);
        }
        document["error"] = jsonText(message);
        return writeAndClose(document.dump(2) + "\n", kFailed);
    };

    std::unique_ptr<vxsim::SimulatedServer> simulation;
    if (options.simulate) {
        vxsim::SimulatedServer::Setup setup;
        setup.simulatorDir = canonical(here + "/" MPIO_PROBE_SIMULATOR_FROM_BIN);
        setup.topologyFile = options.topology;
        setup.folderPrefix = "mpio-probe";
        if (options.topology.empty() &&
            !vxsim::readTopologyFile(canonical(here + "/" MPIO_PROBE_TOPOLOGY_FROM_BIN),
                                     setup.topologyText, problem)) {
            return fail(problem);
        }
        simulation = vxsim::SimulatedServer::start(setup, problem);
        if (!simulation) {
            return fail(problem);
        }
        simulation->registerForSignals();
        removeOnSignals();
    }
    if (options.command == "doctor") {
        return doctor(options, pluginPath);
    }

    Run run{options, {}, document, ""};
    if (!probe::loadPlugin(pluginPath, run.plugin, problem)) {
        return fail(problem);
    }
    std::string runtime;
    std::string bindProblem;
    // A plug-in that never calls the runtime needs no forwarding; one that
    // does and has none fails each command with the reason.
    probe::bindRunner(run.plugin.handle, runtime, bindProblem);
    const bool progress = !options.quiet && isatty(STDERR_FILENO) == 1;
    probe::CommandReport report(options.trace, options.json, progress, stderr);
    probe::setObserver(&report);
    probe::setTimeout(options.timeoutSeconds);

    probe::Outcome outcome;
    if (options.command == "list") {
        outcome = list(run);
    } else if (options.command == "is") {
        outcome = is(run);
    } else if (options.command == "paths") {
        outcome = paths(run);
    } else {
        outcome = offline(run);
    }
    probe::setObserver(nullptr);
    report.clearProgress();

    std::string stopped;
    double limit = 0;
    if (probe::timedOutCommand(stopped, limit)) {
        char text[64];
        std::snprintf(text, sizeof text, "timed out after %g s waiting for: ", limit);
        outcome =
            probe::Outcome{false, text + probe::printable(stopped) + " (its processes were ended)"};
    }
    if (options.json && options.trace != probe::TraceLevel::off) {
        run.document["commands"] = jsonCommands(report.commands(), options.trace);
    }
    if (!outcome.ok) {
        document = run.document;
        return fail(outcome.error);
    }
    return writeAndClose(options.json ? run.document.dump(2) + "\n" : run.text, kOk);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return probeMain(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("mpio-probe: out of memory\n", stderr);
        return kFailed;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mpio-probe: %s\n", error.what());
        return kFailed;
    }
}
