// SPDX-License-Identifier: Apache-2.0
// The stand-in runner's cost per pipeline in a host that holds 4 GiB
// resident, against the same in a host that holds almost nothing; and a
// fork-and-exec runner in the large host, for comparison. Each host is a
// process of its own, started once, that runs pipelines when asked: the
// halves of a pair alternate between the two hosts, so that the load of
// the machine at one moment falls on both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AlternatingPairs.h"
#include "BareSpawn.h"
#include "HelperModes.h"
#include "PemraProcess.h"
#include "RatioReport.h"

extern char** environ;

namespace {

constexpr const char* kPipeline = "echo numpaths: 2 | grep numpaths | awk '{print $2}'";
constexpr int kPipelinesPerHalf = 20;

bool readWhole(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeWhole(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A request: the runner to use ('o' ours, 'f' fork and exec) and how many
// pipelines; the answer, one byte: '1' when all of them succeeded.
struct Request {
    char runner;
    int32_t count;
};

// A host of `megabytes` resident, in a process of its own.
class RunnerHost {
  public:
    explicit RunnerHost(size_t megabytes) {
        int toHost[2];
        int fromHost[2];
        if (pipe2(toHost, O_CLOEXEC) != 0 || pipe2(fromHost, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toHost[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromHost[1], STDOUT_FILENO);
        const std::string size = std::to_string(megabytes);
        const char* args[] = {"/proc/self/exe", "--runner-host", size.c_str(), nullptr};
        const bool started = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr,
                                         const_cast<char* const*>(args), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(toHost[0]);
        close(fromHost[1]);
        requests_ = toHost[1];
        answers_ = fromHost[0];
        char ready = 0;
        ready_ = started && readWhole(answers_, &ready, 1) && ready == 'R';
    }
    RunnerHost(const RunnerHost&) = delete;
    RunnerHost& operator=(const RunnerHost&) = delete;
    ~RunnerHost() {
        close(requests_);
        close(answers_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool ready() const { return ready_; }
    bool run(char runner) const {
        const Request request{runner, kPipelinesPerHalf};
        char answer = 0;
        return writeWhole(requests_, &request, sizeof request) && readWhole(answers_, &answer, 1) &&
               answer == '1';
    }

  private:
    pid_t pid_ = -1;
    int requests_ = -1;
    int answers_ = -1;
    bool ready_ = false;
};

bool ourRunner() {
    std::string output;
    std::string errorOutput;
    return PemraProcess::system(kPipeline, &output, &errorOutput, 0, false) == 0;
}

void BM_RunnerHosts(benchmark::State& state) {
    const RunnerHost large(4096);
    const RunnerHost small(0);
    if (!large.ready() || !small.ready()) {
        state.SkipWithError("cannot start the hosts, one of which holds 4 GiB");
        return;
    }
    PairRatios sizes;
    PairRatios runners;
    for (auto _ : state) {
        double sizesSeconds = 0;
        double runnersSeconds = 0;
        if (!timePairs(
                pairsFor(40), [&] { return large.run('o'); }, [&] { return small.run('o'); }, sizes,
                sizesSeconds) ||
            !timePairs(
                pairsFor(10), [&] { return large.run('f'); }, [&] { return large.run('o'); },
                runners, runnersSeconds)) {
            state.SkipWithError("a pipeline failed");
            return;
        }
        state.SetIterationTime(sizesSeconds + runnersSeconds);
    }
    // The hosts' CPU is their own, not this process's: time alone tells.
    reportRatios(state, "large_per_small", sizes.elapsed);
    reportRatios(state, "fork_per_ours", runners.elapsed);
}

BENCHMARK(BM_RunnerHosts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const bool registered = [] {
    ratioFigures().push_back({"3. runner per pipeline, 4 GiB resident against almost none",
                              "BM_RunnerHosts", "large_per_small", 1.2, false});
    ratioFigures().push_back({"   (for comparison) fork+exec runner against ours, both at 4 GiB",
                              "BM_RunnerHosts", "fork_per_ours", 0, false});
    return true;
}();

}  // namespace

int runnerHostMain(const char* megabytes) {
    const size_t size = static_cast<size_t>(std::strtoull(megabytes, nullptr, 10)) << 20;
    if (size > 0) {
        // Small pages, every one touched, as a large host's heap is.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            return 1;
        }
        madvise(p, size, MADV_NOHUGEPAGE);
        std::memset(p, 1, size);
    }
    if (!writeWhole(STDOUT_FILENO, "R", 1)) {
        return 1;
    }
    Request request{};
    while (readWhole(STDIN_FILENO, &request, sizeof request)) {
        bool ok = true;
        for (int32_t i = 0; i < request.count; ++i) {
            ok = (request.runner == 'f' ? forkSpawn(kPipeline) == 0 : ourRunner()) && ok;
        }
        if (!writeWhole(STDOUT_FILENO, ok ? "1" : "0", 1)) {
            return 1;
        }
    }
    return 0;
}
