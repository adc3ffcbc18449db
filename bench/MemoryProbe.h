// SPDX-License-Identifier: Apache-2.0
#ifndef VXDMP_BENCH_MEMORY_PROBE_H
#define VXDMP_BENCH_MEMORY_PROBE_H

// Runs runCommand once on the file at `listingPath` and prints the growth of
// resident memory at its peak and the output's size, in bytes.
int measureRunCommand(const char* listingPath);

#endif
