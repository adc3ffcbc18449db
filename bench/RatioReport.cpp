// SPDX-License-Identifier: Apache-2.0
#include "RatioReport.h"

#include <cstdio>
#include <fstream>

#include "AlternatingPairs.h"

// A static inside the function is built at the first call, so initializers in other files can
// register figures whatever order the files are initialized in. The order of registration is the
// order of the table.
std::vector<RatioFigure>& ratioFigures() {
    static std::vector<RatioFigure> figures;
    return figures;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Named by function and arguments, without the suffixes that say how
        // it was timed ("/manual_time", "/iterations:1").
        std::string name = run.run_name.function_name;
        // With the argument 10000 the key becomes "BM_SimulatorDiskQuery/10000", the form in which
        // figures name their benchmark.
        if (!run.run_name.args.empty()) {
            name += "/" + run.run_name.args;
        }
        if (run.error_occurred) {
            failures_[name] = run.error_message;
            continue;
        }
        // Aggregates over repetitions are passed over, as their counters would overwrite the
        // measured ones under the same key.
        if (run.run_type != Run::RT_Iteration) {
            continue;
        }
        for (const auto& [counter, value] : run.counters) {
            counters_[name][counter] = value.value;
        }
    }
}

// Goes through the registered figures and looks up the counters ReportRuns gathered, so it must be
// called after the benchmarks have run.
int RatioReporter::finish(const std::string& jsonPath) {
    std::string json = "[\n";
    int computed = 0;
    std::printf("\n%-72s %8s %17s %5s %7s %8s\n", "Figure", "median", "least - greatest", "n",
                "spread", "goal");
    for (const RatioFigure& wanted : ratioFigures()) {
        const auto found = counters_.find(wanted.benchmark);
        // A benchmark that did not run, or failed before reporting, has no median and gets no row.
        // Once there is a median, _min, _max and _count must be there too, since at() throws
        // without them.
        if (found == counters_.end() || found->second.count(wanted.counter + "_median") == 0) {
            continue;
        }
        const std::map<std::string, double>& c = found->second;
        const double median = c.at(wanted.counter + "_median");
        const double least = c.at(wanted.counter + "_min");
        const double greatest = c.at(wanted.counter + "_max");
        const int count = static_cast<int>(c.at(wanted.counter + "_count"));
        // A missing spread counts as 1, shown as 100.0%.
        const double spread =
            c.count(wanted.counter + "_spread") != 0 ? c.at(wanted.counter + "_spread") : 1;
        const bool informational = wanted.goal == 0;
        // A median equal to its goal meets it: 1.2 passes a limit of 1.2. Figures without a goal
        // are saved as met.
        const bool met =
            informational || (wanted.atLeast ? median >= wanted.goal : median <= wanted.goal);
        char goal[32] = "-";
        if (!informational) {
            std::snprintf(goal, sizeof goal, "%s %.2f", wanted.atLeast ? ">=" : "<=", wanted.goal);
        }
        // A spread beyond the one wanted is said, not hidden: the median
        // could not be pinned down in the pairs there was time for.
        char shownSpread[16];
        std::snprintf(shownSpread, sizeof shownSpread, "%.1f%%%s", spread * 100,
                      spread > kWantedSpread ? "!" : "");
        std::printf("%-72s %8.3f %8.3f-%-8.3f %5d %7s %8s %s\n", wanted.title.c_str(), median,
                    least, greatest, count, shownSpread, goal,
                    informational ? "" : (met ? "met" : "MISSED"));
        char entry[640];
        // The title is written unescaped, so it must hold no quotes or backslashes.
        std::snprintf(entry, sizeof entry,
                      "  {\"figure\": \"%s\", \"median\": %.4f, \"least\": %.4f, \"greatest\": "
                      "%.4f, \"count\": %d, \"spread\": %.4f, \"goal\": \"%s\", \"met\": %s}",
                      wanted.title.c_str(), median, least, greatest, count, spread, goal,
                      met ? "true" : "false");
        // The comma depends on the entries written, not on the loop's position, because figures
        // may have been skipped.
        json += (computed > 0 ? ",\n" : "") + std::string(entry);
        ++computed;
    }
    json += "\n]\n";
    if (!jsonPath.empty()) {
        // The temporary stream closes at the end of this statement, before the message is printed.
        std::ofstream(jsonPath) << json;
        std::printf("figures written to %s\n", jsonPath.c_str());
    }
    std::fflush(stdout);
    for (const auto& [name, reason] : failures_) {
        std::fprintf(stderr, "vxdmp_bench: %s failed: %s\n", name.c_str(), reason.c_str());
    }
    // A missed goal does not add to the result.
    return static_cast<int>(failures_.size());
}
