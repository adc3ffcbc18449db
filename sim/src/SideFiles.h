// SPDX-License-Identifier: Apache-2.0
// The files the simulator keeps beside a topology: its lock and its
// invocation counter. A topology may lie in a folder other users can write
// (a shared /tmp), where anyone can plant a link or a file of their own at
// those names, so neither is ever opened through a link nor trusted unless
// it is a plain file of the topology's owner, of root or of the caller.
#ifndef VXSIM_SIDE_FILES_H
#define VXSIM_SIDE_FILES_H

#include <sys/types.h>

#include <string>

namespace vxsim {

// The real topology file behind `path` (links resolved, so that every name
// of one topology locks and replaces the same file) and its owner. A link
// in a folder everyone may write to is followed only when it belongs to
// the caller or the folder's owner (TrustedPath.h).
bool realTopology(const std::string& path, std::string& real, uid_t& owner, std::string& problem);

// Opens the side file `path` for reading and writing, creating it if need
// be. Returns the descriptor, or -1 with `problem` when it cannot be had or
// is a link, not a regular file, has other links, or is owned by someone
// other than `owner`, root and the caller.
int openSideFile(const std::string& path, uid_t owner, std::string& problem);

}  // namespace vxsim

#endif
