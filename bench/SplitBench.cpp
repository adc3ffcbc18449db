// SPDX-License-Identifier: Apache-2.0
// The split of command output into lines against a bare memchr scan of the
// same bytes: 64 MiB in 1 million lines.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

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

void BM_MemchrScan(benchmark::State& state) {
    const std::string& text = output();
    for (auto _ : state) {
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
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_SplitOutputLines(benchmark::State& state) {
    const std::string& text = output();
    for (auto _ : state) {
        LineList lines;
        appendOutputLines(text, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitOutputLines)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    ratioFigures().push_back({"1. splitting 64 MiB / 1M lines: speed vs memchr scan",
                              "BM_SplitOutputLines", "BM_MemchrScan", "", 0.5, true, true});
    return true;
}();

}  // namespace
