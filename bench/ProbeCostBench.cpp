// SPDX-License-Identifier: Apache-2.0
// The probe's own cost, each figure a ratio of halves that alternate:
// its cost per device against the least host of all, with a runtime that
// runs nothing; the fixed cost of a run against lsblk's; list with
// --jobs 8 against --jobs 1 on a volume manager of fixed answers; and what
// the probe holds of a command's text under --trace=full.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AlternatingPairs.h"
#include "BareSpawn.h"
#include "BenchFolder.h"
#include "RatioReport.h"

// Declared by hand because unistd.h offers it only with GNU extensions switched on. probePeak
// passes it to posix_spawn, so the child sees the variables a benchmark has set.
extern char** environ;

namespace {

// The smoke run's figures mean nothing, and it must be quick.
int scaled(int full) {
    // Getting fewer than 2 pairs when 2 are asked for marks the smoke run, which works at a
    // twentieth of the size: 20,000 devices become 1,000. A size below 20 would become 0.
    return pairsFor(2) < 2 ? full / 20 : full;
}

// Starts the program whose path is the first word, so `words` must not be empty. Exit statuses 0
// and 1 both count as a run; a higher one, or an end by signal, makes the half fail.
bool runs(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& word : words) {
        // The pointers borrow the storage of `words`, which must stay unchanged until the program
        // has started.
        argv.push_back(word.c_str());
    }
    argv.push_back(nullptr);
    const int status = bareSpawnProgram(argv[0], argv.data());
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void BM_ProbeCostPerDevice(benchmark::State& state) {
    // Both halves inherit this count, and the null runtime answers with that many disks. Spread
    // over 20,000 devices, the start of a process weighs little in the ratio.
    const ScopedVariable disks("NULL_RUNTIME_DISKS", std::to_string(scaled(20000)));
    const std::vector<std::string> probe = {MPIO_PROBE, "--plugin", NULL_RUNTIME_PLUGIN,
                                            "--quiet",  "--raw",    "list"};
    const std::vector<std::string> least = {MINIMAL_HOST, NULL_RUNTIME_PLUGIN};
    PairRatios ratios;
    // The subject comes first and its baseline second. When runPairs returns false no counter is
    // reported, and finish() leaves the figure out of its table.
    if (runPairs(
            state, pairsFor(10), [&] { return runs(probe); }, [&] { return runs(least); },
            ratios)) {
        reportPairs(state, "probe_per_least", ratios);
    }
}

void BM_ProbeFixedCost(benchmark::State& state) {
    const ScopedVariable disks("NULL_RUNTIME_DISKS", "1");
    // Each half is 20 runs in a row, so that a single short process start does not decide a pair's
    // ratio.
    constexpr int kRuns = 20;
    const auto repeated = [](const std::vector<std::string>& words) {
        for (int i = 0; i < kRuns; ++i) {
            if (!runs(words)) {
                return false;
            }
        }
        return true;
    };
    const std::vector<std::string> probe = {MPIO_PROBE, "--plugin", NULL_RUNTIME_PLUGIN, "is",
                                            "d1"};
    const std::vector<std::string> version = {MPIO_PROBE, "--version"};
    const std::vector<std::string> lsblk = {"/usr/bin/lsblk"};
    PairRatios ratios;
    PairRatios versions;
    if (runPairs(
            state, pairsFor(20), [&] { return repeated(probe); }, [&] { return repeated(lsblk); },
            ratios)) {
        reportPairs(state, "probe_per_lsblk", ratios);
    }
    // --version is compared with lsblk in pairs of its own. `seconds` is there because timePairs
    // takes it; nothing here reads it, and only the elapsed ratios are reported, as the figure has
    // no CPU row.
    double seconds = 0;
    if (timePairs(
            pairsFor(20), [&] { return repeated(version); }, [&] { return repeated(lsblk); },
            versions, seconds)) {
        reportRatios(state, "version_per_lsblk", versions.elapsed);
    }
}

// A volume manager of fixed answers with `count` online disks.
bool fixedAnswers(const BenchFolder& folder, int count) {
    std::string listing = "DEVICE       TYPE            DISK         GROUP        STATUS\n";
    // Counting from 10000 gives each name five digits for up to 90,000 disks, so the rows are
    // equally long.
    for (int i = 0; i < count; ++i) {
        listing += "disk" + std::to_string(10000 + i) + "   auto:cdsdisk    -   -    online\n";
    }
    // The folder must exist before anything is put into it, hence the order. One program stands in
    // for both commands through two links; symlink fails on a name that exists, so this works once
    // per folder.
    return folder.made() && folder.write("listing", listing) &&
           symlink(FAKE_VOLUME_MANAGER, folder.file("vxdisk").c_str()) == 0 &&
           symlink(FAKE_VOLUME_MANAGER, folder.file("vxdmpadm").c_str()) == 0;
}

void BM_ProbeJobs(benchmark::State& state) {
    const BenchFolder folder;
    if (!fixedAnswers(folder, scaled(10000))) {
        state.SkipWithError("cannot set up the volume manager of fixed answers");
        return;
    }
    // The folder comes first on PATH so that its two links win over installed commands of the same
    // names. Declared after `folder`, the variables are also undone before it goes.
    const ScopedVariable path("PATH", folder.file("") + ":/usr/bin:/bin");
    const ScopedVariable answers("FAKE_VX_LISTING", folder.file("listing"));
    const auto list = [](const char* jobs) {
        return std::vector<std::string>{MPIO_PROBE, "--jobs", jobs, "--quiet", "--raw", "list"};
    };
    PairRatios ratios;
    if (runPairs(
            state, pairsFor(2), [&] { return runs(list("8")); }, [&] { return runs(list("1")); },
            ratios)) {
        reportPairs(state, "jobs8_per_jobs1", ratios);
    }
}

// Reads the VmHWM line of /proc/PID/status, the peak resident size in kB; 6 is the length of
// "VmHWM:". Returns -1 when the file or the line is missing, as it is once the process has exited
// and given up its memory.
long peakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// The probe's own peak, the process it is and not its host's, read while
// it runs: its high-water mark holds until it ends.
long probePeak(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to /dev/null, so the probe neither writes into the report nor waits for a
    // reader.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return -1;
    }
    long peak = -1;
    for (;;) {
        const long now = peakKilobytes(pid);
        // Keeping the greatest value preserves the last good reading when a later one gives -1.
        peak = now > peak ? now : peak;
        siginfo_t info{};
        // WNOWAIT leaves an ended child unreaped, so its pid cannot pass to another process while
        // /proc is read by that number. With WNOHANG, waitid also returns 0 while the child still
        // runs; only si_pid, zeroed beforehand, tells the two apart.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    int status = 0;
    // Reaps the child that WNOWAIT left behind.
    waitpid(pid, &status, 0);
    return peak;
}

void BM_TraceMemory(benchmark::State& state) {
    const BenchFolder folder;
    // Each line is 9 bytes with its line feed, so a full run's text is 72,000,000 bytes.
    const size_t lines = static_cast<size_t>(scaled(8000000));
    std::string text;
    text.reserve(lines * 9);
    for (size_t i = 0; i < lines; ++i) {
        text += "noise 01\n";
    }
    if (!fixedAnswers(folder, 1) || !folder.write("error", text)) {
        state.SkipWithError("cannot set up the volume manager of fixed answers");
        return;
    }
    const ScopedVariable path("PATH", folder.file("") + ":/usr/bin:/bin");
    const ScopedVariable answers("FAKE_VX_LISTING", folder.file("listing"));
    const std::vector<std::string> probe = {MPIO_PROBE, "--trace=full", "--quiet", "list"};
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < pairsFor(3); ++pair) {
            long with = 0;
            long without = 0;
            for (int half = 0; half < 2; ++half) {
                // The order swaps from pair to pair: pair 0 runs the noisy half first, pair 1 the
                // quiet one, so a steady drift does not favour one side.
                const bool noisy = (pair + half) % 2 == 0;
                const ScopedVariable error("FAKE_VX_ERROR", noisy ? folder.file("error") : "");
                (noisy ? with : without) = probePeak(probe);
            }
            if (with < 0 || without < 0) {
                state.SkipWithError("cannot read the probe's peak");
                return;
            }
            // The quiet half's peak is taken off, which leaves what the text added. The peaks are
            // in kB, hence 1024: a difference of 84,375 kB is 86,400,000 bytes, or 1.2 per byte of
            // a full run's text, just within the goal.
            ratios.push_back(static_cast<double>(with - without) * 1024 /
                             static_cast<double>(text.size()));
        }
    }
    reportRatios(state, "peak_per_text_byte", ratios);
}

BENCHMARK(BM_ProbeCostPerDevice)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeFixedCost)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeJobs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// No manual time here, unlike the others: the result is memory, and the function runs its pairs
// itself.
BENCHMARK(BM_TraceMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The initializer registers the figures before main runs. Benchmark and counter names must match
// those used above, with "_cpu" added for CPU ratios, or finish() finds no counters for the row.
const bool registered = [] {
    ratioFigures().push_back(
        {"6. the probe listing 20,000 devices, runtime running nothing: CPU "
         "against the least host",
         "BM_ProbeCostPerDevice", "probe_per_least_cpu", 2.0, false});
    ratioFigures().push_back(
        {"   the same, time", "BM_ProbeCostPerDevice", "probe_per_least", 0, false});
    ratioFigures().push_back(
        {"7. a run's fixed cost (is, runtime running nothing): time against "
         "lsblk",
         "BM_ProbeFixedCost", "probe_per_lsblk", 1.5, false});
    ratioFigures().push_back(
        {"   the same, CPU", "BM_ProbeFixedCost", "probe_per_lsblk_cpu", 0, false});
    ratioFigures().push_back({"   (for comparison) --version: time against lsblk",
                              "BM_ProbeFixedCost", "version_per_lsblk", 0, false});
    ratioFigures().push_back(
        {"8. list of 10,000 disks, fixed answers: --jobs 8 time against "
         "--jobs 1",
         "BM_ProbeJobs", "jobs8_per_jobs1", 0.2, false});
    ratioFigures().push_back(
        {"9. the probe's peak under --trace=full per byte of a command's "
         "text, 9-byte lines",
         "BM_TraceMemory", "peak_per_text_byte", 1.2, false});
    return true;
}();

}  // namespace
