// SPDX-License-Identifier: Apache-2.0
// The stand-in runner's cost per pipeline when the calling process holds
// 4 GiB resident, against the same with almost nothing resident; a fork and
// exec runner at 4 GiB for comparison.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstring>

#include "BareSpawn.h"
#include "PemraProcess.h"
#include "RatioReport.h"

namespace {

constexpr size_t kResident = size_t{4} << 30;
constexpr const char* kPipeline = "echo numpaths: 2 | grep numpaths | awk '{print $2}'";

// 4 GiB of small pages, every one touched, as a large host's heap is.
class ResidentMemory {
  public:
    ResidentMemory() {
        void* p =
            mmap(nullptr, kResident, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return;
        }
        madvise(p, kResident, MADV_NOHUGEPAGE);
        std::memset(p, 1, kResident);
        memory_ = p;
    }
    ResidentMemory(const ResidentMemory&) = delete;
    ResidentMemory& operator=(const ResidentMemory&) = delete;
    ~ResidentMemory() {
        if (memory_ != nullptr) {
            munmap(memory_, kResident);
        }
    }
    bool held() const { return memory_ != nullptr; }

  private:
    void* memory_ = nullptr;
};

void runPipelines(benchmark::State& state) {
    for (auto _ : state) {
        std::string output;
        std::string errorOutput;
        if (PemraProcess::system(kPipeline, &output, &errorOutput, 0, false) != 0) {
            state.SkipWithError("the pipeline failed");
            return;
        }
    }
}

void BM_RunnerSmallHost(benchmark::State& state) {
    runPipelines(state);
}

void BM_RunnerLargeHost(benchmark::State& state) {
    ResidentMemory memory;
    if (!memory.held()) {
        state.SkipWithError("cannot hold 4 GiB");
        return;
    }
    runPipelines(state);
}

void BM_ForkRunnerLargeHost(benchmark::State& state) {
    ResidentMemory memory;
    if (!memory.held()) {
        state.SkipWithError("cannot hold 4 GiB");
        return;
    }
    for (auto _ : state) {
        forkSpawn(kPipeline);
    }
}

BENCHMARK(BM_RunnerSmallHost)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerLargeHost)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForkRunnerLargeHost)->UseRealTime()->Unit(benchmark::kMillisecond);

const bool registered = [] {
    ratioFigures().push_back({"3. runner per pipeline, 4 GiB resident vs almost none",
                              "BM_RunnerLargeHost", "BM_RunnerSmallHost", "", 1.2, false});
    ratioFigures().push_back({"   (for comparison) fork+exec runner vs ours, both at 4 GiB",
                              "BM_ForkRunnerLargeHost", "BM_RunnerLargeHost", "", 0, false});
    return true;
}();

}  // namespace
