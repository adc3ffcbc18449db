// SPDX-License-Identifier: Apache-2.0
// The probe's one reader of the volume manager's own listings, the texts
// of `vxdisk list` and `vxdisk list DISK` that why and capture run
// themselves (the plug-in reads them only through its pipelines).
#ifndef MPIO_PROBE_VOLUME_MANAGER_TEXT_H
#define MPIO_PROBE_VOLUME_MANAGER_TEXT_H

#include <string>
#include <utility>
#include <vector>

namespace probe {

// The disks of the whole listing, in its order, each with its status
// (everything after the fourth field).
std::vector<std::pair<std::string, std::string>> listedDisks(const std::string& listing);

// The path names of one disk's detail, the lines after its "numpaths:".
std::vector<std::string> detailPaths(const std::string& detail);

// The DMP node the path `path` belongs to in the whole subpath listing
// (vxdmpadm getsubpaths), by its DMPNODENAME column; empty where none.
std::string pathOwner(const std::string& listing, const std::string& path);

}  // namespace probe

#endif
