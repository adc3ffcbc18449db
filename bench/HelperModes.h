// SPDX-License-Identifier: Apache-2.0
// The benchmark program's helper modes: what it runs as a process of its
// own, started by a benchmark with the options that name them.
#ifndef VXDMP_BENCH_HELPER_MODES_H
#define VXDMP_BENCH_HELPER_MODES_H

// --measure-run-command FILE: runs runCommand once on the file and prints
// the growth of resident memory at its peak and the output's size, in
// bytes.
int measureRunCommand(const char* listingPath);

// --runner-host MEGABYTES: holds that much memory resident, says 'R', then
// runs the pipelines each request on standard input asks for (see
// LargeHostBench.cpp).
int runnerHostMain(const char* megabytes);

#endif
