// SPDX-License-Identifier: Apache-2.0
// The topology as the simulator holds it, and the files it keeps beside it:
// its lock, its invocation counter and its index. The topology's folder is
// resolved once (TrustedPath.h) and held by its descriptor; every later
// step (read, lock, count, index, rewrite) works from that descriptor and
// never walks the path again. A topology may lie in a folder other users
// can write (a shared /tmp), where anyone can plant a link or a file of
// their own at the side files' names, so none is ever opened through a
// link nor trusted unless it is a plain file of the topology's owner, of
// root or of the caller.
#ifndef VXSIM_SIDE_FILES_H
#define VXSIM_SIDE_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "UniqueFd.h"

namespace vxsim {

struct HeldTopology {
    common::UniqueFd folder;  // the folder that holds it
    std::string name;         // its name there
    std::string real;         // its real path, for messages only
    uid_t owner = 0;
};

// Resolves `path` to the real topology file (links followed, so that every
// name of one topology locks and replaces the same file) and holds its
// folder; a link in a folder everyone may write to is followed only when
// it belongs to the caller or the folder's owner, and as root nothing is
// trusted that another user or group could change (TrustedPath.h).
bool holdTopology(const std::string& path, HeldTopology& topology, std::string& problem);

// Opens the side file TOPOLOGY`suffix` (".lock", ".calls") for reading and
// writing, creating it (mode 0644) if need be. Returns the descriptor, or
// -1 with `problem` when it cannot be had or is a link, not a regular
// file, has other links, or is owned by someone other than the
// topology's owner, root and the caller.
int openSideFile(const HeldTopology& topology, const char* suffix, std::string& problem);

// Whether `info` is a side file to trust for `topology`: a regular file
// of one link, owned by the topology's owner, root or the caller.
bool trustedSideFile(const HeldTopology& topology, const struct stat& info);

}  // namespace vxsim

#endif
