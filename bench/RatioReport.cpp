#include "RatioReport.h"

#include <cstdio>
#include <fstream>

std::vector<RatioSpec>& ratioSpecs() {
    static std::vector<RatioSpec> specs;
    return specs;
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
    for (const RatioSpec& spec : ratioSpecs()) {
        const auto subject = measured_.find(spec.subject);
        if (subject == measured_.end()) {
            continue;
        }
        double ratio = 0;
        if (spec.baseline.empty()) {
            const auto counter = subject->second.counters.find(spec.counter);
            if (counter == subject->second.counters.end()) {
                continue;
            }
            ratio = counter->second;
        } else {
            const auto baseline = measured_.find(spec.baseline);
            if (baseline == measured_.end()) {
                continue;
            }
            ratio = spec.inverse ? baseline->second.seconds / subject->second.seconds
                                 : subject->second.seconds / baseline->second.seconds;
        }
        const bool informational = spec.goal == 0;
        const bool met = informational || (spec.atLeast ? ratio >= spec.goal : ratio <= spec.goal);
        char goal[32] = "-";
        if (!informational) {
            std::snprintf(goal, sizeof goal, "%s %.2f", spec.atLeast ? ">=" : "<=", spec.goal);
        }
        std::printf("%-66s %8.3f %8s %s\n", spec.figure.c_str(), ratio, goal,
                    informational ? "" : (met ? "met" : "MISSED"));
        char entry[512];
        std::snprintf(entry, sizeof entry,
                      "  {\"figure\": \"%s\", \"ratio\": %.4f, \"goal\": \"%s\", \"met\": %s}",
                      spec.figure.c_str(), ratio, goal, met ? "true" : "false");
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
