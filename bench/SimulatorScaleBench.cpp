// SPDX-License-Identifier: Apache-2.0
// What the simulator costs as the server grows: a query for one disk at
// 10,000 and 100,000 disks against the same at 10, which should cost the
// same; and the whole listing, whose cost should grow with what it lists
// and no faster.
#include <benchmark/benchmark.h>

#include <string>

#include "AlternatingPairs.h"
#include "BareSpawn.h"
#include "BenchFolder.h"
#include "RatioReport.h"

namespace {

constexpr int kSizes[] = {10, 10000, 100000};

std::string topologyOf(int disks) {
    std::string text;
    for (int i = 0; i < disks; ++i) {
        const std::string name = "emc0_" + std::to_string(100000 + i);
        text += "disk " + name + " auto:cdsdisk " + name + " datadg online\n";
        text += "path " + name + " sd" + std::to_string(i) + "a ENABLED(A) PRIMARY c0 EMC emc0\n";
        text += "path " + name + " sd" + std::to_string(i) + "b ENABLED SECONDARY c1 EMC emc0\n";
    }
    return text;
}

// The servers, written once and settled, each indexed by a first listing.
class Servers {
  public:
    Servers() {
        for (const int disks : kSizes) {
            const std::string name = "t" + std::to_string(disks);
            ready_ = ready_ && folder_.made() && folder_.write(name, topologyOf(disks)) &&
                     run(disks, "vxdisk list", 1);
        }
    }
    bool ready() const { return ready_; }
    // Runs `command` on the server of `disks` disks, `times` times.
    bool run(int disks, const std::string& command, int times) const {
        const std::string line = "VXSIM_TOPOLOGY='" + folder_.file("t" + std::to_string(disks)) +
                                 "' " + VXSIM_DIR + "/" + command;
        for (int i = 0; i < times; ++i) {
            if (bareSpawn(line) != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    BenchFolder folder_;
    bool ready_ = true;
};

const Servers& servers() {
    static const Servers made;
    return made;
}

// A disk halfway down each server's file.
std::string middleDisk(int disks) {
    return "emc0_" + std::to_string(100000 + disks / 2);
}

// `command`, followed by the name of a disk of the server when `named`, at
// the benchmark's size against the same at 10 disks.
void comparedWithTen(benchmark::State& state, const std::string& command, bool named, int times,
                     int pairs) {
    const int disks = static_cast<int>(state.range(0));
    if (!servers().ready()) {
        state.SkipWithError("cannot write the servers");
        return;
    }
    const auto on = [&](int size) {
        return servers().run(size, command + (named ? middleDisk(size) : ""), times);
    };
    PairRatios ratios;
    if (runPairs(
            state, pairsFor(pairs), [&] { return on(disks); }, [&] { return on(10); }, ratios)) {
        reportPairs(state, "per_ten", ratios);
    }
}

void BM_SimulatorDiskQuery(benchmark::State& state) {
    comparedWithTen(state, "vxdisk list ", true, 20, 20);
}

void BM_SimulatorPathQuery(benchmark::State& state) {
    comparedWithTen(state, "vxdmpadm getsubpaths dmpnodename=", true, 20, 20);
}

void BM_SimulatorListing(benchmark::State& state) {
    comparedWithTen(state, "vxdisk list", false, 1, 6);
}

// A named query right after the simulator's own rewrite of the topology
// (an offline, then an online, so that the server stays as it was): the
// rewrite keeps the index current, so the query costs what it costs on a
// settled server, at 100,000 disks as at 10. The rewrites are untimed.
void BM_SimulatorQueryAfterOwnRewrite(benchmark::State& state) {
    if (!servers().ready()) {
        state.SkipWithError("cannot write the servers");
        return;
    }
    const auto rewrite = [](int disks) {
        const std::string disk = "emc0_" + std::to_string(100000 + disks / 3);
        return servers().run(disks, "vxdisk offline " + disk, 1) &&
               servers().run(disks, "vxdisk online " + disk, 1);
    };
    const auto query = [](int disks) {
        return servers().run(disks, "vxdisk list " + middleDisk(disks), 5);
    };
    PairRatios ratios;
    if (runPairs(
            state, pairsFor(20), [&] { return query(100000); }, [&] { return query(10); }, ratios,
            {[&] { return rewrite(100000); }, [&] { return rewrite(10); }})) {
        reportPairs(state, "per_ten", ratios);
    }
}

// The listing of 100,000 disks against that of 10,000, per disk listed.
void BM_SimulatorListingPerDisk(benchmark::State& state) {
    if (!servers().ready()) {
        state.SkipWithError("cannot write the servers");
        return;
    }
    PairRatios ratios;
    if (runPairs(
            state, pairsFor(6), [] { return servers().run(100000, "vxdisk list", 1); },
            [] { return servers().run(10000, "vxdisk list", 1); }, ratios)) {
        for (double& ratio : ratios.elapsed) {
            ratio /= 10;
        }
        for (double& ratio : ratios.cpu) {
            ratio /= 10;
        }
        reportPairs(state, "per_disk", ratios);
    }
}

BENCHMARK(BM_SimulatorDiskQuery)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatorPathQuery)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatorListing)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatorQueryAfterOwnRewrite)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulatorListingPerDisk)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const char* n : {"10000", "100000"}) {
        const std::string disks = std::string(n) == "10000" ? "10,000" : "100,000";
        ratioFigures().push_back(
            {"5. simulator, vxdisk list DISK at " + disks + " disks against 10",
             std::string("BM_SimulatorDiskQuery/") + n, "per_ten", 1.2, false});
        ratioFigures().push_back(
            {"   vxdmpadm getsubpaths dmpnodename=DISK at " + disks + " disks against 10",
             std::string("BM_SimulatorPathQuery/") + n, "per_ten", 1.2, false});
        ratioFigures().push_back(
            {"   (for comparison) vxdisk list at " + disks + " disks against 10",
             std::string("BM_SimulatorListing/") + n, "per_ten", 0, false});
    }
    ratioFigures().push_back({"   the same right after the simulator's own offline, 100,000 disks",
                              "BM_SimulatorQueryAfterOwnRewrite", "per_ten", 1.2, false});
    ratioFigures().push_back({"   vxdisk list at 100,000 disks against 10,000, per disk listed",
                              "BM_SimulatorListingPerDisk", "per_disk", 1.2, false});
    return true;
}();

}  // namespace
