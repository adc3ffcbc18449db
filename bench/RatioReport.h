// SPDX-License-Identifier: Apache-2.0
// Every figure of the benchmarks is a ratio against a baseline measured in
// the same run. Benchmarks register the pairs; a reporter collects the
// measured times and, once all have run, prints and saves the ratios.
#ifndef VXDMP_BENCH_RATIO_REPORT_H
#define VXDMP_BENCH_RATIO_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

struct RatioFigure {
    std::string title;     // what the ratio says
    std::string subject;   // benchmark name
    std::string baseline;  // benchmark name, or "" for a counter ratio of `subject`
    std::string counter;   // with an empty baseline: the counter holding the ratio
    double goal;           // the limit the ratio should keep; 0: shown for comparison only
    bool atLeast;          // true: ratio >= goal; false: ratio <= goal
    bool inverse = false;  // true: ratio = baseline time / subject time (a speed)
};

std::vector<RatioFigure>& ratioFigures();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    // Prints the ratio table; writes it as JSON to `jsonPath` unless empty.
    // Returns the number of ratios that could be computed.
    int finish(const std::string& jsonPath);

  private:
    struct Measured {
        double seconds = 0;  // real time per iteration
        std::map<std::string, double> counters;
    };
    std::map<std::string, Measured> measured_;
};

#endif
