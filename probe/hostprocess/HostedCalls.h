// SPDX-License-Identifier: Apache-2.0
// The entry points called in the plug-in's host process, each answer
// judged here, in the probe, as the interface demands. When the host
// answers no more, the outcome says why.
#ifndef MPIO_PROBE_HOSTED_CALLS_H
#define MPIO_PROBE_HOSTED_CALLS_H

#include <string>
#include <vector>

#include "InterfaceRules.h"
#include "PluginProcess.h"
#include "Progress.h"

namespace probe {

Outcome listDevices(PluginProcess& host, std::vector<std::string>& devices);
Outcome listPaths(PluginProcess& host, const std::string& device, std::vector<std::string>& paths);

struct DevicePaths {
    std::vector<std::string> paths;
    Outcome outcome;
};

// The paths of every device, the calls of up to kMaxDevicesPerCall devices
// in one round trip, `jobs` of them made at once; `progress` is told of
// each device answered. The outcome is not ok only when the host answers
// no more; each device's own failure is in its entry of `each`.
Outcome listEachPaths(PluginProcess& host, const std::vector<std::string>& devices,
                      std::vector<DevicePaths>& each, unsigned jobs, Progress& progress);
Outcome askMultipath(PluginProcess& host, const std::string& device, bool& multipath);
// isMPIODevice for every device, as listEachPaths makes its calls; each
// device's own outcome in `each`.
struct DeviceMultipath {
    bool multipath = false;
    Outcome outcome;
};
Outcome askEachMultipath(PluginProcess& host, const std::vector<std::string>& devices,
                         std::vector<DeviceMultipath>& each, unsigned jobs, Progress& progress);
Outcome takeOffline(PluginProcess& host, const std::string& device);
Outcome vendorName(PluginProcess& host, std::string& vendor);

}  // namespace probe

#endif
