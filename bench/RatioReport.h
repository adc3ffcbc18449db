// SPDX-License-Identifier: Apache-2.0
// The figures of the benchmarks: each the median, least and greatest of
// ratios one benchmark measured in pairs (AlternatingPairs.h). Benchmarks
// register their figures; a reporter collects the counters and, once all
// have run, prints and saves the figures.
#ifndef VXDMP_BENCH_RATIO_REPORT_H
#define VXDMP_BENCH_RATIO_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

struct RatioFigure {
    std::string title;      // what the ratio says
    std::string benchmark;  // the benchmark's name, with its arguments
    std::string counter;    // the ratios' name: NAME_median, NAME_min, ...
    double goal;            // the limit the median should keep; 0: for comparison only
    bool atLeast;           // true: median >= goal; false: median <= goal
};

std::vector<RatioFigure>& ratioFigures();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the figures, and each benchmark that failed with its reason;
    // writes the figures as JSON to `jsonPath` unless empty. Returns the
    // number of benchmarks that failed: a figure that could not be measured
    // is a failure of the run, not a gap in its table.
    int finish(const std::string& jsonPath);

  private:
    std::map<std::string, std::map<std::string, double>> counters_;  // by benchmark
    std::map<std::string, std::string> failures_;                    // reason, by benchmark
};

#endif
