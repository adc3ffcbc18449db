// SPDX-License-Identifier: Apache-2.0
// getMPIODevices over simulated servers of 1, 100 and 1,000 disks against
// the same N + 1 pipelines run with a bare posix_spawn loop: the plug-in's
// own cost beside the commands it runs. The two alternate within each
// iteration, which one goes first changing every time, so that drift in the
// machine's load falls on both alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "BareSpawn.h"
#include "ExpectedCommands.h"
#include "Plugin.h"
#include "RatioReport.h"
#include "SimulatedServer.h"
#include "VeritasDMP.h"

namespace {

using Clock = std::chrono::steady_clock;

const probe::Plugin& plugin() {
    static const probe::Plugin loaded = [] {
        probe::Plugin p;
        std::string problem;
        if (!probe::loadPlugin(VXDMP_PLUGIN_PATH, p, problem)) {
            throw std::runtime_error(problem);
        }
        return p;
    }();
    return loaded;
}

// `count` online disks with two paths each.
std::string diskTopology(int count, std::vector<std::string>& names) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string name = "emc0_" + std::to_string(1000 + i);
        const std::string path = "sd" + std::to_string(i);
        names.push_back(name);
        text += "disk " + name + " auto:cdsdisk " + name + " datadg online\n";
        text += "path " + name + " " + path + "a ENABLED(A) PRIMARY c0 EMC emc0\n";
        text += "path " + name + " " + path + "b ENABLED SECONDARY c1 EMC emc0\n";
    }
    return text;
}

double secondsOf(const std::function<bool()>& pass, bool& ok) {
    const Clock::time_point start = Clock::now();
    ok = pass() && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Discovery(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    vxsim::SimulatedServer::Setup setup;
    setup.simulatorDir = VXSIM_DIR;
    std::vector<std::string> names;
    setup.topologyText = diskTopology(count, names);
    setup.folderPrefix = "vxdmp-bench";
    std::string problem;
    const auto server = vxsim::SimulatedServer::prepare(setup, problem);
    if (!server) {
        state.SkipWithError(problem.c_str());
        return;
    }

    std::vector<std::string> commands{expected::onlineDiskListing()};
    for (const std::string& name : names) {
        commands.push_back(expected::pathCountQuery(expected::plainWord(name)));
    }
    auto bare = [&] {
        for (const std::string& command : commands) {
            if (bareSpawn(command) != 0) {
                return false;
            }
        }
        return true;
    };

    std::vector<char> storage(static_cast<size_t>(count) * MAXMPIOPATHLEN);
    std::vector<char*> devices;
    for (int i = 0; i < count; ++i) {
        devices.push_back(&storage[static_cast<size_t>(i) * MAXMPIOPATHLEN]);
    }
    char errorText[MAXMPIOERRORLEN] = {};
    auto viaPlugin = [&] {
        int32_t found = count;
        return plugin().getMPIODevices(nullptr, devices.data(), &found, nullptr, errorText) == 0 &&
               found == count;
    };

    double bareSeconds = 0;
    double pluginSeconds = 0;
    bool ok = true;
    bool bareFirst = true;
    double timedSoFar = 0;
    for (auto _ : state) {
        if (bareFirst) {
            bareSeconds += secondsOf(bare, ok);
            pluginSeconds += secondsOf(viaPlugin, ok);
        } else {
            pluginSeconds += secondsOf(viaPlugin, ok);
            bareSeconds += secondsOf(bare, ok);
        }
        bareFirst = !bareFirst;
        state.SetIterationTime(pluginSeconds + bareSeconds - timedSoFar);
        timedSoFar = pluginSeconds + bareSeconds;
        if (!ok) {
            state.SkipWithError(errorText[0] != '\0' ? errorText : "a pipeline failed");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareSeconds * 1e3 / n;
    state.counters["plugin_ms"] = pluginSeconds * 1e3 / n;
    state.counters["plugin_per_bare"] = pluginSeconds / bareSeconds;
}

// Iteration counts bound the run: a 1,000-disk pass takes seconds.
BENCHMARK(BM_Discovery)->Arg(1)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Discovery)->Arg(100)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Discovery)->Arg(1000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const char* n : {"1", "100", "1000"}) {
        ratioFigures().push_back(
            {std::string("2. discovery, ") + n + " disks: getMPIODevices vs bare posix_spawn loop",
             std::string("BM_Discovery/") + n, "", "plugin_per_bare", 1.05, false});
    }
    return true;
}();

}  // namespace
