// SPDX-License-Identifier: Apache-2.0
// The split of command output into lines against a bare memchr scan of the
// same bytes, 64 MiB in 1 million lines: the split's speed as a share of
// the scan's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "AlternatingPairs.h"
#include "OutputLines.h"
#include "RatioReport.h"

namespace {

constexpr size_t kLines = 1 << 20;
constexpr size_t kLineLength = 64;  // with its line feed: 64 MiB in all

const std::string& output() {
    static const std::string text = [] {
        std::string row = "emc0_01a2     auto:cdsdisk    emc0_01a2    datadg       online";
        row.resize(kLineLength - 1, ' ');
        row += '\n';
        std::string all;
        all.reserve(kLines * kLineLength);
        for (size_t i = 0; i < kLines; ++i) {
            all += row;
        }
        return all;
    }();
    return text;
}

bool scan() {
    const std::string& text = output();
    size_t lines = 0;
    const char* cursor = text.data();
    const char* const end = cursor + text.size();
    while (cursor < end) {
        const void* lf = std::memchr(cursor, '\n', static_cast<size_t>(end - cursor));
        if (lf == nullptr) {
            break;
        }
        ++lines;
        cursor = static_cast<const char*>(lf) + 1;
    }
    benchmark::DoNotOptimize(lines);
    return lines == kLines;
}

bool split() {
    LineList lines;
    appendOutputLines(output(), lines);
    benchmark::DoNotOptimize(lines.data());
    return lines.size() == kLines;
}

void BM_Split(benchmark::State& state) {
    output();
    PairRatios ratios;
    // The split is the subject, the scan its baseline; the figure is the
    // split's speed against the scan's: the scan's time over the split's.
    if (runPairs(state, pairsFor(20), split, scan, ratios)) {
        reportPairs(state, "time", ratios);
        std::vector<double> speed;
        for (const double ratio : ratios.elapsed) {
            speed.push_back(ratio > 0 ? 1 / ratio : 0);
        }
        reportRatios(state, "speed", speed);
    }
}

BENCHMARK(BM_Split)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool registered = [] {
    ratioFigures().push_back({"1. split of 64 MiB in 1M lines: speed against a memchr scan",
                              "BM_Split", "speed", 0.5, true});
    return true;
}();

}  // namespace
