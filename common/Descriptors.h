// SPDX-License-Identifier: Apache-2.0
// Closing what a process inherited, before it runs code that must see only
// the descriptors it was given.
#ifndef COMMON_DESCRIPTORS_H
#define COMMON_DESCRIPTORS_H

namespace common {

// The highest descriptor the last-resort scan closes, where neither
// close_range nor /proc can say which are open: a limit raised far beyond
// it would make the scan last seconds.
constexpr int kHighestScanned = 65536;

// Closes every descriptor from `lowest` up: close_range where the kernel
// has it, else those /proc/self/fd lists, else every number up to the
// descriptor limit (at most kHighestScanned). Allocates nothing but the
// folder handle of /proc, so that it may run between fork and exec.
void closeFrom(int lowest);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, before anything else opens a file: else the first file opened
// would become the standard output or error and receive what is written
// there. Returns which were closed, bit N for descriptor N, or -1 when one
// cannot be opened.
int openClosedStandardDescriptors();

}  // namespace common

#endif
