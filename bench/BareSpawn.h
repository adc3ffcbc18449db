// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_BENCH_BARE_SPAWN_H
#define VXDMP_BENCH_BARE_SPAWN_H

#include <string>

// The least a runner can do: posix_spawn `/bin/sh -c command` with its output
// thrown away, and wait for it. Returns the wait status.
int bareSpawn(const std::string& command);

// The same through fork and exec, as a naive runner does.
int forkSpawn(const std::string& command);

// posix_spawn of the program at `path` itself with `argv`, no shell, its
// output thrown away; the wait status.
int bareSpawnProgram(const char* path, const char* const* argv);

#endif
