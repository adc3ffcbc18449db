// SPDX-License-Identifier: Apache-2.0
// The start of the host process: a fresh program, not a fork that goes on
// running the probe's code. The probe forks, and the child, doing only what
// is safe between fork and exec, gives itself a group of its own and
// default signals, dies with the probe, keeps its channel as descriptor 3
// and its standard streams (0 reads nothing, 1 and 2 go to the probe's
// reader) and nothing else, and executes the probe's own binary, opened
// when the probe started, in its host mode (HostMain.h). Nothing of the
// probe's state, objects, handlers or stack exists in it.
#ifndef MPIO_PROBE_HOST_START_H
#define MPIO_PROBE_HOST_START_H

#include <sys/types.h>

#include <string>

namespace probe {

// Where the host process keeps its channel.
constexpr int kHostChannelFd = 3;

// Starts the host process from `program`, the probe's own binary, with
// `channel` and `printed` its channel and the pipe of what it prints.
// Returns its pid once it runs the program, or -1 with `problem`.
pid_t startHostProcess(int program, int channel, int printed, std::string& problem);

}  // namespace probe

#endif
