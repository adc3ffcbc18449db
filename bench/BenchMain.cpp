// SPDX-License-Identifier: Apache-2.0
// Runs the benchmarks, then prints each figure: the median, least and
// greatest of ratios measured pair by pair. --ratios_out=FILE also writes
// them as JSON; --pairs=N takes at most N pairs for each figure, as the
// smoke run does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AlternatingPairs.h"
#include "HelperModes.h"
#include "RatioReport.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--measure-run-command") == 0) {
        return measureRunCommand(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--runner-host") == 0) {
        return runnerHostMain(argv[2]);
    }
    std::string ratiosOut;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        static const std::string ratiosFlag = "--ratios_out=";
        static const std::string pairsFlag = "--pairs=";
        if (arg.rfind(ratiosFlag, 0) == 0) {
            ratiosOut = arg.substr(ratiosFlag.size());
        } else if (arg.rfind(pairsFlag, 0) == 0) {
            limitPairs(std::atoi(arg.c_str() + pairsFlag.size()));
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 2;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int failed = reporter.finish(ratiosOut);
    benchmark::Shutdown();
    return failed == 0 ? 0 : 1;
}
