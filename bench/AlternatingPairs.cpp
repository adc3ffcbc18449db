// SPDX-License-Identifier: Apache-2.0
#include "AlternatingPairs.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Times two callables in turn and gathers the ratio of their costs. runPairs calls timePairs,
// which measures each half and appends to the caller's PairRatios; medianSpread then decides
// whether more pairs are run, and reportPairs turns what was gathered into counters. Nothing here
// clears a PairRatios, so one passed in again keeps growing. mostPairs is shared by the whole
// process, with 0 for no limit, and counts only for calls made after limitPairs.
int mostPairs = 0;

// RUSAGE_CHILDREN covers only children already waited for, so a half must reap what it starts
// before it returns, or their CPU time is missed.
double cpuSecondsSoFar() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    return total;
}

// `cost` is overwritten with this run alone, while `sum` grows from pair to pair, even by a half
// that failed.
bool measure(const std::function<bool()>& prepare, const std::function<bool()>& half, Cost& cost,
             Cost& sum) {
    if (prepare && !prepare()) {
        return false;
    }
    // The CPU readings stand outside the clock's start and stop, so that getrusage adds nothing to
    // the elapsed time.
    const double cpuBefore = cpuSecondsSoFar();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = half();
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.cpuSeconds = cpuSecondsSoFar() - cpuBefore;
    sum.seconds += cost.seconds;
    sum.cpuSeconds += cost.cpuSeconds;
    return ok;
}

}  // namespace

int pairsFor(int wanted) {
    // With a limit of 3, a figure that wants 10 pairs gets 3 and one that wants 2 keeps 2.
    return mostPairs > 0 ? std::min(wanted, mostPairs) : wanted;
}

void limitPairs(int most) {
    mostPairs = most;
}

bool timePairs(int pairs, const std::function<bool()>& subject,
               const std::function<bool()>& baseline, PairRatios& ratios, double& seconds,
               const Preparations& first) {
    seconds = 0;
    for (int i = 0; i < pairs; ++i) {
        Cost ofSubject;
        Cost ofBaseline;
        const auto subjectHalf = [&] {
            return measure(first.subject, subject, ofSubject, ratios.subject);
        };
        const auto baselineHalf = [&] {
            return measure(first.baseline, baseline, ofBaseline, ratios.baseline);
        };
        // The && keeps the second half from running once the first has failed. The order starts
        // again with the subject at each call.
        const bool ok =
            i % 2 == 0 ? subjectHalf() && baselineHalf() : baselineHalf() && subjectHalf();
        if (!ok) {
            return false;
        }
        ratios.elapsed.push_back(ofSubject.seconds / ofBaseline.seconds);
        // A baseline too short to show any CPU time gives no CPU ratio, so `cpu` can hold fewer
        // entries than `elapsed`.
        if (ofBaseline.cpuSeconds > 0) {
            ratios.cpu.push_back(ofSubject.cpuSeconds / ofBaseline.cpuSeconds);
        }
        seconds += ofSubject.seconds + ofBaseline.seconds;
    }
    return true;
}

double medianSpread(std::vector<double> ratios) {
    // Two ratios bound nothing: 1, a spread of 100%, makes runPairs go on.
    if (ratios.size() < 3) {
        return 1;
    }
    std::sort(ratios.begin(), ratios.end());
    const double n = static_cast<double>(ratios.size());
    // The ranks that bound the median at about 95% (the sign test's),
    // whatever the ratios' distribution.
    const double half = 0.98 * std::sqrt(n);
    // Ten ratios give half = 3.1, so low = floor(1.9) = 1 and high = ceil(8.1) = 9, counted from
    // zero. For three the ranks would be -1 and 4, and are held to 0 and 2.
    const auto low = static_cast<size_t>(std::max(0.0, std::floor(n / 2 - half)));
    const auto high = static_cast<size_t>(std::min(n - 1, std::ceil(n / 2 + half)));
    const size_t m = ratios.size();
    const double median = m % 2 == 1 ? ratios[m / 2] : (ratios[m / 2 - 1] + ratios[m / 2]) / 2;
    return median > 0 ? (ratios[high] - ratios[low]) / (2 * median) : 1;
}

bool runPairs(benchmark::State& state, int pairs, const std::function<bool()>& subject,
              const std::function<bool()>& baseline, PairRatios& ratios,
              const Preparations& first) {
    for (auto _ : state) {
        double seconds = 0;
        if (!timePairs(pairs, subject, baseline, ratios, seconds, first)) {
            state.SkipWithError("a half of a pair failed");
            return false;
        }
        // More pairs, a few at a time, until the median is known within
        // 5% either way, or three times the pairs asked for have run.
        const int more = std::max(2, pairs / 2);
        // Ten pairs grow by 5 up to 30; seven grow by 3 and end at 22, as the last batch is run
        // whole. A limit on pairs rules out additions. Only the elapsed ratios are judged, not the
        // CPU ones.
        for (int total = pairs;
             mostPairs == 0 && total < 3 * pairs && medianSpread(ratios.elapsed) > kWantedSpread;
             total += more) {
            // timePairs sets its time to zero first, so each batch needs a variable of its own.
            double added = 0;
            if (!timePairs(more, subject, baseline, ratios, added, first)) {
                state.SkipWithError("a half of a pair failed");
                return false;
            }
            seconds += added;
        }
        state.SetIterationTime(seconds);
    }
    return true;
}

void reportRatios(benchmark::State& state, const std::string& name, std::vector<double> ratios) {
    if (ratios.empty()) {
        return;
    }
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 == 1 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters[name + "_median"] = median;
    state.counters[name + "_min"] = ratios.front();
    state.counters[name + "_max"] = ratios.back();
    state.counters[name + "_count"] = static_cast<double>(n);
    state.counters[name + "_spread"] = medianSpread(ratios);
}

void reportPairs(benchmark::State& state, const std::string& name, const PairRatios& ratios) {
    reportRatios(state, name, ratios.elapsed);
    reportRatios(state, name + "_cpu", ratios.cpu);
    // At least 1, so that no pairs give 0 ms and not a division by zero.
    const double pairs = static_cast<double>(std::max<size_t>(ratios.elapsed.size(), 1));
    // These two names lack the prefix, so a second report on the same state replaces them.
    state.counters["subject_ms"] = ratios.subject.seconds * 1e3 / pairs;
    state.counters["baseline_ms"] = ratios.baseline.seconds * 1e3 / pairs;
}
