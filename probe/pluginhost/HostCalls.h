// SPDX-License-Identifier: Apache-2.0
// The host's side of each entry point: buffers of the sizes the interface
// names, enough of them for any real server at the first call, and every
// answer checked against the interface before anything of it is used. A
// plug-in that breaks the interface is reported, never trusted.
#ifndef MPIO_PROBE_HOST_CALLS_H
#define MPIO_PROBE_HOST_CALLS_H

#include <string>
#include <vector>

#include "Plugin.h"

namespace probe {

// The outcome of one call. `error` is the plug-in's error text when it
// reported a failure, or what it did wrong when `brokeInterface`.
struct Outcome {
    bool ok = true;
    std::string error;
    bool brokeInterface = false;
};

Outcome listDevices(const Plugin& plugin, std::vector<std::string>& devices);
Outcome listPaths(const Plugin& plugin, const std::string& device, std::vector<std::string>& paths);
Outcome askMultipath(const Plugin& plugin, const std::string& device, bool& multipath);
Outcome takeOffline(const Plugin& plugin, const std::string& device);

// The vendor's name, read within bounds.
Outcome vendorName(const Plugin& plugin, std::string& vendor);

}  // namespace probe

#endif
