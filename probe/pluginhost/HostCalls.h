// The host's side of each entry point: buffers of the sizes the interface
// names, grown when a result says more entries are needed.
#ifndef MPIO_PROBE_QUERIES_H
#define MPIO_PROBE_QUERIES_H

#include <string>
#include <vector>

#include "Plugin.h"

namespace probe {

// The outcome of one call; `error` is the plug-in's error text when it failed.
struct Outcome {
    bool ok = true;
    std::string error;
};

Outcome listDevices(const Plugin& plugin, std::vector<std::string>& devices);
Outcome listPaths(const Plugin& plugin, const std::string& device, std::vector<std::string>& paths);
Outcome askMultipath(const Plugin& plugin, const std::string& device, bool& multipath);
Outcome takeOffline(const Plugin& plugin, const std::string& device);

}  // namespace probe

#endif
