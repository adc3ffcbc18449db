// SPDX-License-Identifier: Apache-2.0
// Every figure of the benchmarks is a ratio of two halves measured in the
// same run, pair by pair: the subject then the baseline, then the baseline
// then the subject, and so on, so that a change in the machine's load falls
// on both halves of a pair alike. The figure is the median of the pairs'
// ratios, shown with the least and the greatest and the number of pairs.
#ifndef VXDMP_BENCH_ALTERNATING_PAIRS_H
#define VXDMP_BENCH_ALTERNATING_PAIRS_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

// What one half cost: the time it took, and the CPU time of this process
// and of every child that ended meanwhile.
struct Cost {
    double seconds = 0;
    double cpuSeconds = 0;
};

// The ratios of the pairs, subject over baseline, and the halves' sums.
struct PairRatios {
    std::vector<double> elapsed;
    std::vector<double> cpu;
    Cost subject;
    Cost baseline;
};

// How many pairs a figure takes: `wanted`, or fewer where the run says so
// (--pairs=N, as the smoke run does).
int pairsFor(int wanted);
void limitPairs(int most);

// What a half needs done first, untimed, before each time it runs (a
// state to put the server in); none when empty. False when it failed.
struct Preparations {
    std::function<bool()> subject;
    std::function<bool()> baseline;
};

// Runs `pairs` pairs of the two halves, each of which returns false when it
// failed; false when one did. Returns the time both halves took in `seconds`.
bool timePairs(int pairs, const std::function<bool()>& subject,
               const std::function<bool()>& baseline, PairRatios& ratios, double& seconds,
               const Preparations& first = {});

// How far the median of `ratios` is known either way, as a share of it:
// half the width of its 95% interval over the median.
double medianSpread(std::vector<double> ratios);
constexpr double kWantedSpread = 0.05;

// timePairs as the one iteration of a benchmark, whose time is that of both
// halves, with pairs added until the median's spread is within
// kWantedSpread or three times `pairs` have run; false, with the benchmark
// skipped, when a half failed.
bool runPairs(benchmark::State& state, int pairs, const std::function<bool()>& subject,
              const std::function<bool()>& baseline, PairRatios& ratios,
              const Preparations& first = {});

// Sets the counters a figure is read from: NAME_median, NAME_min, NAME_max,
// NAME_count and NAME_spread.
void reportRatios(benchmark::State& state, const std::string& name, std::vector<double> ratios);

// Both of a pair's ratios, as NAME (elapsed time) and NAME_cpu, and the
// halves' mean times in milliseconds, as subject_ms and baseline_ms.
void reportPairs(benchmark::State& state, const std::string& name, const PairRatios& ratios);

#endif
