/*
 * Runs one shell command to its end: starts a child, drains its pipes into the caller's two
 * strings and a local status report, then passes that report to finish for the result. Start,
 * drain and finish share one problem text, appended to errorOutput when -1 is returned.
 */
#include "PemraProcess.h"

#include "ShellChild.h"
#include "StreamDrain.h"

namespace {
constexpr int32_t kCannotRun = -1;
}

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t /*number*/, bool /*flag*/) {
    // Read at every call, not cached: the host may change it at any time.
    const bool statusThroughPipe = pemra::exitStatusesAreDiscarded();

    pemra::ShellChild child;
    std::string problem;
    if (!child.start(command, statusThroughPipe, problem)) {
        errorOutput->append(problem);
        return kCannotRun;
    }

    std::string statusReport;
    pemra::DrainedStream streams[] = {
        {child.stdoutPipe().get(), output},
        {child.stderrPipe().get(), errorOutput},
        {child.statusPipe().get(), &statusReport},
    };
    const bool drained = pemra::drainStreams(streams, 3, problem);
    // Comes after the drain, which fills statusReport, and runs even when draining failed.
    const int result = child.finish(statusReport, problem);
    if (!drained || result == kCannotRun) {
        errorOutput->append(problem);
        return kCannotRun;
    }
    return result;
}
