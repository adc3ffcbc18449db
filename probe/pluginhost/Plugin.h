// A plug-in loaded the way a host loads it: dlopen with RTLD_NOW, then the
// nine entry points looked up by their C names.
#ifndef MPIO_PROBE_PLUGIN_H
#define MPIO_PROBE_PLUGIN_H

#include <string>

#include "VeritasDMP.h"

namespace probe {

struct Plugin {
    void* handle = nullptr;
    decltype(&::getVendorName) getVendorName = nullptr;
    decltype(&::init) init = nullptr;
    decltype(&::refreshMPIO) refreshMPIO = nullptr;
    decltype(&::isPartitionDevice) isPartitionDevice = nullptr;
    decltype(&::getPartitionDevices) getPartitionDevices = nullptr;
    decltype(&::getMPIODevices) getMPIODevices = nullptr;
    decltype(&::isMPIODevice) isMPIODevice = nullptr;
    decltype(&::getUnderlyingDevices) getUnderlyingDevices = nullptr;
    decltype(&::deleteMPIODevice) deleteMPIODevice = nullptr;
};

// Opens the plug-in as a host does. On failure returns null and sets
// `loaderError` to the loader's message, or to the one a host's loader would
// give where only the probe could load it (see loadsInAHost).
void* openPlugin(const std::string& path, std::string& loaderError);

// Looks up the nine entry points of an open plug-in into `plugin`; returns
// the names of those it lacks, separated by ", ", or empty.
std::string resolveEntryPoints(void* handle, Plugin& plugin);

// Both steps. On failure returns false and sets `problem` to the loader's error, with
// advice on the lines after it where the error is of a known kind, or to the
// name of the entry point that is missing.
bool loadPlugin(const std::string& path, Plugin& plugin, std::string& problem);

}  // namespace probe

#endif
