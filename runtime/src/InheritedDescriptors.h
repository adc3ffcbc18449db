// SPDX-License-Identifier: Apache-2.0
// Keeps the host's descriptors out of the commands it runs. A host can hold
// files, sockets and devices opened without O_CLOEXEC; a volume-manager
// command must not inherit them.
#ifndef PEMRA_INHERITED_DESCRIPTORS_H
#define PEMRA_INHERITED_DESCRIPTORS_H

#include <spawn.h>
#include <sys/resource.h>

namespace pemra {

// posix_spawn_file_actions_addclosefrom_np, which the C library offers from
// glibc 2.34 on; null where it is missing.
using CloseFromAction = int (*)(posix_spawn_file_actions_t*, int);

// The C library's close-from action, looked up once when the runtime is
// loaded, so that one build serves old and new systems alike.
CloseFromAction closeFromAction();

// Adds to `actions` what closes, in the child, every descriptor from
// `lowest` up. With `closeFrom` that is one action. Without it, one close per
// descriptor that is open now and lacks FD_CLOEXEC (found in /proc/self/fd,
// or by probing up to the descriptor limit when /proc is not mounted); a
// descriptor another thread opens without O_CLOEXEC between this call and
// the spawn can then still slip through. Returns 0 or an error number.
int addCloseInherited(posix_spawn_file_actions_t* actions, int lowest, CloseFromAction closeFrom);

// How many descriptors the probe without /proc asks about under a soft limit
// of `softLimit`: all of them, up to a cap that keeps a limit in the
// millions from making each command cost seconds.
int probedDescriptors(rlim_t softLimit);

}  // namespace pemra

#endif
