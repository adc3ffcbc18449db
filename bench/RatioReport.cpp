// SPDX-License-Identifier: Apache-2.0
#include "RatioReport.h"

#include <cstdio>
#include <fstream>

std::vector<RatioFigure>& ratioFigures() {
    static std::vector<RatioFigure> figures;
    return figures;
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred || run.run_type != Run::RT_Iteration) {
            continue;
        }
        Measured m;
        m.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
        for (const auto& [name, counter] : run.counters) {
            m.counters[name] = counter.value;
        }
        // Named by function and arguments, without the suffixes that say how
        // it was timed ("/real_time", "/iterations:1").
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) {
            name += "/" + run.run_name.args;
        }
        measured_[name] = m;
    }
}

int RatioReporter::finish(const std::string& jsonPath) {
    std::string json = "[\n";
    int computed = 0;
    std::printf("\n%-66s %8s %8s\n", "Figure", "Ratio", "Goal");
    for (const RatioFigure& wanted : ratioFigures()) {
        const auto subject = measured_.find(wanted.subject);
        if (subject == measured_.end()) {
            continue;
        }
        double ratio = 0;
        if (wanted.baseline.empty()) {
            const auto counter = subject->second.counters.find(wanted.counter);
            if (counter == subject->second.counters.end()) {
                continue;
            }
            ratio = counter->second;
        } else {
            const auto baseline = measured_.find(wanted.baseline);
            if (baseline == measured_.end()) {
                continue;
            }
            ratio = wanted.inverse ? baseline->second.seconds / subject->second.seconds
                                   : subject->second.seconds / baseline->second.seconds;
        }
        const bool informational = wanted.goal == 0;
        const bool met =
            informational || (wanted.atLeast ? ratio >= wanted.goal : ratio <= wanted.goal);
        char goal[32] = "-";
        if (!informational) {
            std::snprintf(goal, sizeof goal, "%s %.2f", wanted.atLeast ? ">=" : "<=", wanted.goal);
        }
        std::printf("%-66s %8.3f %8s %s\n", wanted.title.c_str(), ratio, goal,
                    informational ? "" : (met ? "met" : "MISSED"));
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      "  {\"figure\": \"%s\", \"ratio\": %.4f, \"goal\": \"%s\", \"met\": %s}",
                      wanted.title.c_str(), ratio, goal, met ? "true" : "false");
        json += (computed > 0 ? ",\n" : "") + std::string(entry);
        ++computed;
    }
    json += "\n]\n";
    if (!jsonPath.empty()) {
        std::ofstream(jsonPath) << json;
        std::printf("ratios written to %s\n", jsonPath.c_str());
    }
    return computed;
}
