// SPDX-License-Identifier: Apache-2.0
// The index the simulator keeps beside a large topology, TOPOLOGY.index:
// where each disk's line and its paths' lines stand in the file, and the
// faults the file holds. A query for one disk then reads those lines alone,
// so that its cost does not grow with the server, and a discovery, one
// query per disk, grows with the server instead of with its square.
//
// The index names the version of the file it describes (FileVersion) and
// serves only that version: a topology replaced, edited or grown is read
// whole again, and its index written anew. It is written only beside a
// topology the caller may change, of more than kIndexedTopologyBytes (a
// smaller one is read whole as fast), and under the topology's lock; it is
// read under the rules of the other side files (SideFiles.h). A file
// changed within the last seconds is not indexed: a change within the
// same tick of the file system's clock would leave its version as it was.
#ifndef VXSIM_TOPOLOGY_INDEX_H
#define VXSIM_TOPOLOGY_INDEX_H

#include <string>
#include <vector>

#include "FileLock.h"
#include "SideFiles.h"
#include "Topology.h"

namespace vxsim {

constexpr size_t kIndexedTopologyBytes = size_t{256} * 1024;

// Reads the disks `names` (those the topology holds) and every fault of
// the topology at `path` through its index into `topology`. False when no
// index stands there that describes the file as it is now: the caller
// then reads the whole file.
bool loadIndexed(const HeldTopology& held, const std::vector<std::string>& names,
                 Topology& topology);

// Writes the index of `topology`, read whole from the topology held, where
// one is kept (see above) and none describes this version yet. A failure
// leaves the index out and is no failure of the command.
void keepIndexCurrent(const HeldTopology& held, const Topology& topology);

// The same for a topology the simulator has just written itself under
// `lock`, of the version `written`: indexed at once, since its own rewrite
// is a new file that no edit within the same clock tick can hide.
void indexOwnRewrite(const HeldTopology& held, const Topology& topology, const FileVersion& written,
                     const FileLock& lock);

}  // namespace vxsim

#endif
