// SPDX-License-Identifier: Apache-2.0
// getMPIODevices against the same N + 1 pipelines run with a bare
// posix_spawn loop: the plug-in's own cost beside the commands it runs.
// Against the simulator, at 1, 100 and 1,000 disks; against a volume
// manager of fixed answers that costs less than /bin/true to start, at
// 100, 1,000 and 10,000 disks, where nothing but the pipelines' own
// programs stands beside the plug-in's share.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <stdexcept>

#include "AlternatingPairs.h"
#include "BareSpawn.h"
#include "BenchFolder.h"
#include "ExpectedCommands.h"
#include "Plugin.h"
#include "RatioReport.h"
#include "SimulatedServer.h"
#include "VeritasDMP.h"

namespace {

// Sets a discovery through the plug-in against the same commands spawned one by one, and registers
// the figures read from the results. Each benchmark first builds its surroundings, a simulated
// server or a folder of fixed answers, then lets Discovery run both halves through runPairs and
// report the ratios. Those surroundings must outlive the run, since both halves start commands
// that depend on them. The plug-in is loaded at the first call and shared from then on; a load
// that throws is tried again at the next call.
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

std::string diskName(int i) {
    // Starting at 10000 keeps the names equally long for every count used here: emc0_10000 for the
    // first disk, emc0_19999 for the last of 10,000.
    return "emc0_" + std::to_string(10000 + i);
}

// `count` online disks with two paths each.
std::string diskTopology(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const std::string name = diskName(i);
        const std::string path = "sd" + std::to_string(i);
        // Disk 3 becomes emc0_10003 with the paths sd3a and sd3b, of which the first is the active
        // primary.
        text += "disk " + name + " auto:cdsdisk " + name + " datadg online\n";
        text += "path " + name + " " + path + "a ENABLED(A) PRIMARY c0 EMC emc0\n";
        text += "path " + name + " " + path + "b ENABLED SECONDARY c1 EMC emc0\n";
    }
    return text;
}

// The two halves of a discovery of `count` disks: the plug-in's, and the
// same pipelines spawned bare.
class Discovery {
  public:
    // Builds everything both halves need ahead of the timing: one listing command and one query
    // for each disk, so 100 disks make 101 commands. The entries of devices_ point into storage_
    // at steps of MAXMPIOPATHLEN, so storage_ must keep its size, and a copy of this object would
    // still point into the first one's buffer.
    explicit Discovery(int count)
        : count_(count), storage_(static_cast<size_t>(count) * MAXMPIOPATHLEN) {
        commands_.push_back(expected::onlineDiskListing());
        for (int i = 0; i < count; ++i) {
            commands_.push_back(expected::pathCountQuery(expected::plainWord(diskName(i))));
            devices_.push_back(&storage_[static_cast<size_t>(i) * MAXMPIOPATHLEN]);
        }
    }
    // Runs the commands strictly one after another and gives up at the first whose wait status is
    // not 0, as a half that skipped work would make a false ratio.
    bool bare() const {
        for (const std::string& command : commands_) {
            if (bareSpawn(command) != 0) {
                return false;
            }
        }
        return true;
    }
    bool viaPlugin() {
        // The count goes in as the number of buffers in devices_ and must come back unchanged: a
        // discovery that returns 0 but reports another number of disks counts as a failed half.
        int32_t found = count_;
        return plugin().getMPIODevices(nullptr, devices_.data(), &found, nullptr, errorText_) ==
                   0 &&
               found == count_;
    }
    void run(benchmark::State& state, int pairs) {
        PairRatios ratios;
        // On failure runPairs has already marked the benchmark as skipped, so no counters are set.
        if (runPairs(
                state, pairsFor(pairs), [this] { return viaPlugin(); }, [this] { return bare(); },
                ratios)) {
            reportPairs(state, "plugin_per_bare", ratios);
        }
    }

  private:
    int count_;
    std::vector<std::string> commands_;
    std::vector<char> storage_;
    std::vector<char*> devices_;
    char errorText_[MAXMPIOERRORLEN] = {};
};

void BM_Discovery(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    vxsim::SimulatedServer::Setup setup;
    setup.simulatorDir = VXSIM_DIR;
    setup.topologyText = diskTopology(count);
    setup.folderPrefix = "vxdmp-bench";
    std::string problem;
    const auto server = vxsim::SimulatedServer::prepare(setup, problem);
    if (!server) {
        state.SkipWithError(problem.c_str());
        return;
    }
    // The longer a discovery takes, the fewer pairs it starts with. runPairs may triple them: 60
    // can become 180, 10 become 30 and 3 become 9.
    Discovery(count).run(state, count <= 1 ? 60 : (count <= 100 ? 10 : 3));
}

void BM_DiscoveryFixedAnswers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    BenchFolder folder;
    std::string listing = "DEVICE       TYPE            DISK         GROUP        STATUS\n";
    for (int i = 0; i < count; ++i) {
        listing += diskName(i) + "   auto:cdsdisk    " + diskName(i) + "   datadg       online\n";
    }
    // Two links to one program, because it chooses its answer by the name it is called by. The
    // chain stops at the first step that fails, so no link is tried without a folder.
    if (!folder.made() || !folder.write("listing", listing) ||
        symlink(FAKE_VOLUME_MANAGER, folder.file("vxdisk").c_str()) != 0 ||
        symlink(FAKE_VOLUME_MANAGER, folder.file("vxdmpadm").c_str()) != 0) {
        state.SkipWithError("cannot set up the volume manager of fixed answers");
        return;
    }
    // The folder comes first in PATH, so that its vxdisk and vxdmpadm are found before any
    // installed ones; the system folders still supply the pipelines' other programs. Both
    // variables are declared after `folder`, so they are put back before it is deleted.
    const ScopedVariable path("PATH", folder.file("") + ":/usr/bin:/bin");
    const ScopedVariable answers("FAKE_VX_LISTING", folder.file("listing"));
    // Two pairs are too few for medianSpread, which then returns 1, so 10,000 disks get at least
    // one more batch of two unless the pairs are limited.
    Discovery(count).run(state, count <= 100 ? 20 : (count <= 1000 ? 6 : 2));
}

void BM_FixedAnswersStart(benchmark::State& state) {
    // The fake answers by the name it is called by, as through its links.
    const char* fake[] = {"vxdisk", "list", "disk", nullptr};
    const char* truth[] = {"true", nullptr};
    // Each half is 100 starts, so subject_ms and baseline_ms here are times for a hundred, while
    // the ratio holds for one.
    constexpr int kRuns = 100;
    auto runs = [](const char* path, const char* const* argv) {
        for (int i = 0; i < kRuns; ++i) {
            if (bareSpawnProgram(path, argv) != 0) {
                return false;
            }
        }
        return true;
    };
    PairRatios ratios;
    if (runPairs(
            state, pairsFor(20), [&] { return runs(FAKE_VOLUME_MANAGER, fake); },
            [&] { return runs("/bin/true", truth); }, ratios)) {
        reportPairs(state, "fake_per_true", ratios);
    }
}

// One iteration, because runPairs does its own repeating inside it, and manual time, because it
// reports the halves' time without the preparation. The arguments must match the names in the
// figures below: Arg(100) goes with BM_Discovery/100.
BENCHMARK(BM_Discovery)
    ->Arg(1)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscoveryFixedAnswers)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedAnswersStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Initialising this constant adds the figures before main runs; its value is not used.
const bool registered = [] {
    for (const char* n : {"1", "100", "1000"}) {
        ratioFigures().push_back({std::string("2. discovery of ") + n +
                                      " disks on the simulator: time against bare posix_spawn",
                                  std::string("BM_Discovery/") + n, "plugin_per_bare", 1.05,
                                  false});
    }
    for (const char* n : {"100", "1000", "10000"}) {
        // The CPU figure is the one held to the goal: on two long pairs
        // the time moves with the machine's load.
        ratioFigures().push_back({std::string("2. discovery of ") + n +
                                      " disks, fixed answers: CPU against bare posix_spawn",
                                  std::string("BM_DiscoveryFixedAnswers/") + n,
                                  "plugin_per_bare_cpu", 1.05, false});
        // Reads the elapsed counter of the same benchmark; the entry above reads the one to which
        // reportPairs adds _cpu.
        ratioFigures().push_back({std::string("   (for comparison) the same, time"),
                                  std::string("BM_DiscoveryFixedAnswers/") + n, "plugin_per_bare",
                                  0, false});
    }
    ratioFigures().push_back({"   the fixed answers' start against /bin/true's",
                              "BM_FixedAnswersStart", "fake_per_true", 1.0, false});
    return true;
}();

}  // namespace
