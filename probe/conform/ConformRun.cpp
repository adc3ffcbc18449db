// SPDX-License-Identifier: Apache-2.0
#include <chrono>
#include <memory>
#include <regex>

#include "Catalogue.h"
#include "Conform.h"
#include "HostedCalls.h"
#include "Plugin.h"

namespace probe {
namespace {

// The vendor this probe's simulator serves the commands of.
constexpr char kServedVendor[] = "VeritasDMP";

// What a case's host process prints is the case's to judge: kept here, not
// shown; the commands go on to the run's own observer (--trace).
class CaseObserver : public CommandObserver {
  public:
    // `outer` is borrowed and may be null: runConformance passes null for its trial load, so that
    // load's commands reach no outer observer. Every forwarding method tests for it.
    explicit CaseObserver(CommandObserver* outer) : outer_(outer) {}
    void started(int id, const std::string& command) override {
        if (outer_ != nullptr) {
            outer_->started(id, command);
        }
    }
    void finished(const CommandRecord& record) override {
        if (outer_ != nullptr) {
            outer_->finished(record);
        }
    }
    void waiting() override {
        if (outer_ != nullptr) {
            outer_->waiting();
        }
    }
    // Not forwarded to `outer_`. Lines gather in the order they arrive, and runCase reads them
    // back through lines().
    void printed(const std::string& line) override { printed_.push_back(line); }
    const std::vector<std::string>& lines() const { return printed_; }

  private:
    CommandObserver* outer_;
    std::vector<std::string> printed_;
};

// Starts a host process and loads the plug-in in it as a host does, then
// asks its vendor's name; false with `problem`.
bool startAndLoad(PluginProcess& host, const ConformSettings& settings, std::string& vendor,
                  std::string& problem) {
    // The three steps build on each other, and the first to fail ends the function with its own
    // text in `problem`.
    if (!host.start(problem)) {
        return false;
    }
    wire::LoadReport loaded;
    // A false return here means the call itself did not complete, so the reason comes from how the
    // process ended. A plug-in that was tried and did not load is reported in `loaded` instead.
    if (!host.load(loaded)) {
        problem = host.ending().error;
        return false;
    }
    if (!loaded.loaded) {
        problem = loaded.refused ? loaded.loaderError
                                 : loadFailure(settings.host.host.shownPath,
                                               settings.host.host.pluginFile, loaded.loaderError);
        // Cut to the first line, to fit a one-line detail. Without a newline, find() gives npos
        // and substr keeps the whole text.
        problem = problem.substr(0, problem.find('\n'));
        return false;
    }
    if (!loaded.missing.empty()) {
        problem = missingEntryPoints(loaded.missing);
        return false;
    }
    // The error is copied on success too, and runConformance reads a non-empty problem as a failed
    // load, so a successful outcome must carry an empty error.
    const Outcome outcome = vendorName(host, vendor);
    problem = outcome.error;
    return outcome.ok;
}

// The patterns may match anywhere in the name, and `skip` wins over `only`: with only "offline"
// and skip "takes", offline.takes is left out. An empty pattern places no limit; an invalid one
// makes std::regex throw.
bool selected(const ConformSettings& settings, const std::string& name) {
    const bool wanted = settings.only.empty() || std::regex_search(name, std::regex(settings.only));
    return wanted && (settings.skip.empty() || !std::regex_search(name, std::regex(settings.skip)));
}

// Why a case does not run here, or empty.
std::string skipReason(const ConformCase& entry, const ConformSettings& settings,
                       const std::string& vendor) {
    // The first reason that applies is the one reported, so the order of these tests decides the
    // text.
    if (entry.needsFaults && settings.live) {
        return "needs the simulator's faults, and --live runs on this server";
    }
    if (entry.changesServer && settings.live && settings.allowOffline.empty()) {
        return "takes a device offline: with --live, --allow-offline DEVICE names the one it may "
               "take";
    }
    // Reached live only once a device has been allowed. Even then offline.takes alone goes ahead;
    // any other case that changes the server is skipped.
    if (entry.changesServer && settings.live && std::string(entry.name) != "offline.takes") {
        return "takes a device offline on the simulator alone";
    }
    if (entry.needsCommands && !settings.live && vendor != kServedVendor) {
        return "the plug-in's vendor is " + vendor +
               ", whose commands the simulated volume manager does not serve; --live runs it on "
               "this server";
    }
    return "";
}

// Declaration order matters here: locals are destroyed in reverse, so the host process object goes
// before the observer it points to and before the server it runs against.
Verdict runCase(const ConformCase& entry, const ConformSettings& settings) {
    std::unique_ptr<vxsim::SimulatedServer> server;
    if (!settings.live) {
        vxsim::SimulatedServer::Setup setup;
        setup.simulatorDir = settings.simulatorDir;
        setup.topologyText = settings.topologyText;
        setup.logInvocations = true;
        setup.folderPrefix = "mpio-probe-conform";
        std::string problem;
        server = vxsim::SimulatedServer::prepare(setup, problem);
        // A skip and not a failure, since nothing has yet been learnt about the plug-in.
        if (!server) {
            return caseSkips("the simulated server cannot be made: " + problem);
        }
        // Set before the host is started below, because the fault is meant for that process.
        server->injectFault(entry.fault);
        server->registerForSignals();
    }
    CaseObserver observer(settings.host.observer);
    // A copy, so that the observer can be replaced for this case without touching the run's
    // settings.
    PluginProcess::Settings hostSettings = settings.host;
    hostSettings.observer = &observer;
    PluginProcess host(hostSettings);
    std::string vendor;
    std::string problem;
    if (!startAndLoad(host, settings, vendor, problem)) {
        return caseFails(problem);
    }
    // The server pointer is null on a live run.
    CaseContext context(host, server.get(), settings, vendor);
    Verdict verdict = entry.run(context);
    // finish() is called whatever the verdict, unless the host has already ended, but a bad ending
    // only replaces a pass. A case that failed keeps its own, more specific detail.
    if (!host.ended() && !host.finish() && verdict.result == CaseOutcome::Result::pass) {
        verdict = caseFails(host.ending().error);
    }
    // Tested after finish(), so output from the host's shutdown counts as well.
    if (verdict.result == CaseOutcome::Result::pass &&
        std::string(entry.name) == "host.unchanged" && !observer.lines().empty()) {
        verdict = caseFails("the plug-in wrote to the host's standard output or error: " +
                            observer.lines().front().substr(0, 120) +
                            " (the interface: it logs nothing)");
    }
    return verdict;
}

}  // namespace

// Skipped cases do not count, so a report with only skips, or with no cases, has not failed.
bool ConformReport::failed() const {
    for (const CaseOutcome& outcome : cases) {
        if (outcome.result == CaseOutcome::Result::fail) {
            return true;
        }
    }
    return false;
}

std::vector<CatalogueEntry> conformCatalogue() {
    std::vector<CatalogueEntry> entries;
    for (const ConformCase& entry : conformCases()) {
        entries.push_back({entry.name, entry.checks});
    }
    return entries;
}

ConformReport runConformance(const ConformSettings& settings, Progress& progress) {
    ConformReport report;
    report.backend = settings.live ? "live" : "simulator";
    std::vector<const ConformCase*> cases;
    for (const ConformCase& entry : conformCases()) {
        if (selected(settings, entry.name)) {
            // Points into the catalogue's own vector, which must stay unchanged while the run
            // lasts.
            cases.push_back(&entry);
        }
    }
    // The plug-in loaded once first: whether it loads at all, and whose it
    // is, decide what the cases can do.
    std::string loadProblem;
    {
        CaseObserver observer(nullptr);
        PluginProcess::Settings hostSettings = settings.host;
        hostSettings.observer = &observer;
        PluginProcess host(hostSettings);
        // Only the loading is judged here, so the result of finish() is ignored.
        if (startAndLoad(host, settings, report.vendor, loadProblem)) {
            host.finish();
        }
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const ConformCase& entry = *cases[i];
        // Steps count from 1 over the selected cases: with three selected, the first is 1 of 3.
        progress.phase(static_cast<int>(i + 1), static_cast<int>(cases.size()), entry.name, 0);
        CaseOutcome outcome;
        outcome.name = entry.name;
        outcome.checks = entry.checks;
        const auto start = std::chrono::steady_clock::now();
        Verdict verdict;
        const std::string skip = skipReason(entry, settings, report.vendor);
        // Settled from the trial load, without calling the entry's own function. It comes first so
        // that a load failure is reported as one failure, while the other cases become skips.
        // Those skips also take precedence over `skip`, whose vendor text could be wrong when no
        // vendor name was obtained.
        if (std::string(entry.name) == "symbols.resolve") {
            verdict = loadProblem.empty() ? casePasses() : caseFails(loadProblem);
        } else if (!loadProblem.empty()) {
            verdict =
                caseSkips("the plug-in cannot be called as a host calls it (symbols.resolve)");
        } else if (!skip.empty()) {
            verdict = caseSkips(skip);
        } else {
            verdict = runCase(entry, settings);
        }
        outcome.result = verdict.result;
        outcome.detail = verdict.detail;
        // Covers preparing the server and starting the host as well as the case itself. The trial
        // load falls outside it, so symbols.resolve shows next to no time.
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report.cases.push_back(outcome);
    }
    return report;
}

}  // namespace probe
