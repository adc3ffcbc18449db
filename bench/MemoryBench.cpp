// SPDX-License-Identifier: Apache-2.0
// Peak resident memory of runCommand on an output of 100,000 disk lines,
// against the output's size. Measured in a fresh process, so that memory
// the allocator kept from earlier benchmarks cannot hide the peak.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AlternatingPairs.h"
#include "BenchFolder.h"
#include "HelperModes.h"
#include "PemraProcess.h"
#include "RatioReport.h"
#include "VeritasDMP_utils.h"

namespace {

constexpr int kDiskLines = 100000;

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::string(field).size());
        }
    }
    return -1;
}

// A listing of lines of `bytes` each: a disk listing's 57, or names of 9.
std::string diskListing(long bytes) {
    std::ostringstream out;
    for (int i = 0; i < kDiskLines; ++i) {
        if (bytes == 9) {
            out << "d" << (1000000 + i) << "\n";
        } else {
            out << "emc0_" << (100000 + i) << "   auto:cdsdisk    emc0_" << (100000 + i)
                << "   datadg       online\n";
        }
    }
    return out.str();
}

// Each run in a fresh process: its peak against the size of its output.
void BM_RunCommandPeakMemory(benchmark::State& state) {
    const BenchFolder folder;
    if (!folder.made() || !folder.write("listing", diskListing(state.range(0)))) {
        state.SkipWithError("cannot write the listing");
        return;
    }
    const std::string listing = folder.file("listing");
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int run = 0; run < pairsFor(5); ++run) {
            std::string report;
            std::string errorOutput;
            const std::string command = "'/proc/" + std::to_string(getpid()) +
                                        "/exe' --measure-run-command '" + listing + "'";
            if (PemraProcess::system(command.c_str(), &report, &errorOutput, 0, false) != 0) {
                state.SkipWithError(errorOutput.c_str());
                break;
            }
            double peak = 0;
            double size = 0;
            std::istringstream(report) >> peak >> size;
            ratios.push_back(size > 0 ? peak / size : 0);
        }
    }
    reportRatios(state, "peak_per_output_byte", ratios);
}

BENCHMARK(BM_RunCommandPeakMemory)->Arg(57)->Arg(9)->Iterations(1)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    ratioFigures().push_back(
        {"4. runCommand's peak resident memory per byte of output, 100k "
         "lines of 57 bytes",
         "BM_RunCommandPeakMemory/57", "peak_per_output_byte", 3.0, false});
    ratioFigures().push_back({"   (for comparison) the same, 100k lines of 9 bytes",
                              "BM_RunCommandPeakMemory/9", "peak_per_output_byte", 0, false});
    return true;
}();

}  // namespace

int measureRunCommand(const char* listingPath) {
    // Forget the peak of start-up, then measure from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKilobytes("VmRSS:");
    std::string command = std::string("cat '") + listingPath + "'";
    LineList lines;
    std::string errorOutput;
    if (!runCommand(command, lines, errorOutput) || lines.size() != kDiskLines) {
        std::fprintf(stderr, "runCommand failed: %s\n", errorOutput.c_str());
        return 1;
    }
    const long peak = statusKilobytes("VmHWM:");
    size_t outputBytes = 0;
    for (const std::string& line : lines) {
        outputBytes += line.size() + 1;
    }
    std::printf("%ld %zu\n", (peak - before) * 1024, outputBytes);
    return 0;
}
