// SPDX-License-Identifier: Apache-2.0
// The volume manager's own output formats, column widths as it prints them.
#ifndef VXSIM_FORMATS_H
#define VXSIM_FORMATS_H

#include <string>

#include "Topology.h"

namespace vxsim {

std::string diskListing(const Topology& topology);         // vxdisk list
std::string diskDetails(const Disk& disk);                 // vxdisk list NAME
std::string subpathListing(const Disk& disk);              // vxdmpadm getsubpaths dmpnodename=NAME
std::string allSubpathsListing(const Topology& topology);  // vxdmpadm getsubpaths
std::string garbageOutput();

}  // namespace vxsim

#endif
