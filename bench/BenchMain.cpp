// SPDX-License-Identifier: Apache-2.0
// Runs the benchmarks, then prints each figure as a ratio against its
// baseline. --ratios_out=FILE also writes the ratios as JSON.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemoryProbe.h"
#include "RatioReport.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--measure-run-command") == 0) {
        return measureRunCommand(argv[2]);
    }
    std::string ratiosOut;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        static const std::string ratiosFlag = "--ratios_out=";
        if (arg.rfind(ratiosFlag, 0) == 0) {
            ratiosOut = arg.substr(ratiosFlag.size());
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
    reporter.finish(ratiosOut);
    benchmark::Shutdown();
    return 0;
}
