// SPDX-License-Identifier: Apache-2.0
#include "PemraProcess.h"

#include "ShellChild.h"
#include "StreamDrain.h"

int32_t PemraProcess::system(const char* command, std::string* output, std::string* errorOutput,
                             int32_t /*number*/, bool /*flag*/) {
    // Read at every call, not cached: the host may change it at any time.
    // Unless the kernel keeps the status for the runner's own waitpid, the
    // shell reports it on a pipe, which no handler of the host's can take.
    const bool statusThroughPipe =
        pemra::childStatuses() != pemra::ChildStatuses::keptForTheirWaiter;

    pemra::ShellChild child;
    std::string problem;
    if (!child.start(command, statusThroughPipe, problem)) {
        errorOutput->append(problem);
        return pemra::kNoResult;
    }

    std::string statusReport;
    pemra::DrainedStream streams[] = {
        {child.stdoutPipe().get(), output},
        {child.stderrPipe().get(), errorOutput},
        {child.statusPipe().get(), &statusReport},
    };
    std::string drainProblem;
    const bool drained = pemra::drainStreams(streams, 3, drainProblem);
    const int result = child.finish(statusReport, problem);
    if (!drained || result == pemra::kNoResult) {
        errorOutput->append(drainProblem + problem);
        return pemra::kNoResult;
    }
    return result;
}
