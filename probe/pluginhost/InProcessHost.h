// SPDX-License-Identifier: Apache-2.0
// A plug-in called in this very process, each answer judged as the probe
// judges it: for the tests and benchmarks of the plug-in itself, which
// load it as a host does. Safe to call from several threads at once.
#ifndef MPIO_PROBE_IN_PROCESS_HOST_H
#define MPIO_PROBE_IN_PROCESS_HOST_H

#include <string>
#include <vector>

#include "InterfaceRules.h"
#include "Plugin.h"

namespace probe {

Outcome listDevices(const Plugin& plugin, std::vector<std::string>& devices);
Outcome listPaths(const Plugin& plugin, const std::string& device, std::vector<std::string>& paths);
Outcome askMultipath(const Plugin& plugin, const std::string& device, bool& multipath);
Outcome takeOffline(const Plugin& plugin, const std::string& device);
Outcome vendorName(const Plugin& plugin, std::string& vendor);

}  // namespace probe

#endif
