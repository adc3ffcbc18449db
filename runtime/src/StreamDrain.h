// SPDX-License-Identifier: Apache-2.0
#ifndef PEMRA_STREAM_DRAIN_H
#define PEMRA_STREAM_DRAIN_H

#include <string>

namespace pemra {

// A command's standard output, standard error and status report.
constexpr int kMaxDrainedStreams = 3;

struct DrainedStream {
    int fd;             // read end of a pipe; negative entries are skipped
    std::string* sink;  // receives every byte read, in order
};

// Reads all `count` given pipes (at most kMaxDrainedStreams) to their end
// at once, with poll, so that a child that fills one pipe while the runner
// waits on another cannot deadlock. Interrupted calls are retried. On a
// read or poll error returns false and sets `problem`; what was read so
// far stays in the sinks.
bool drainStreams(DrainedStream* streams, int count, std::string& problem);

}  // namespace pemra

#endif
