// SPDX-License-Identifier: Apache-2.0
// A plug-in loaded the way a host loads it: dlopen with RTLD_NOW, then the
// nine entry points looked up by their C names.
#ifndef MPIO_PROBE_PLUGIN_H
#define MPIO_PROBE_PLUGIN_H

#include <string>

#include "VeritasDMP.h"

namespace probe {

struct Plugin {
    void* handle = nullptr;
    std::string path;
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

// The file name of the host runtime a plug-in needs (libPemraLib.so).
const char* runtimeFileName();

// `path` as a file, never a name for the loader to search: a bare file
// name means the file in the current folder.
std::string asFilePath(const std::string& path);

// False, with the reason, unless `path` names a regular file: dlopen of a
// FIFO or a device would wait forever.
bool isPluginFile(const std::string& path, std::string& problem);

// Opens the plug-in at `given` (see asFilePath) as a host does. On failure returns null and sets
// `loaderError` to the loader's message, or to the one a host's loader would
// give where only the probe could load it: a plug-in whose runtime lacks the
// PemraProcess::system it needs binds here to the probe's own definition.
void* openPlugin(const std::string& given, std::string& loaderError);

// Looks up the nine entry points of an open plug-in into `plugin`; returns
// the names of those it lacks, separated by ", ", or empty.
std::string resolveEntryPoints(void* handle, Plugin& plugin);

// Both steps. On failure returns false and sets `problem` to the loader's
// error, with advice on the lines after it where the error is of a known
// kind, or to the names of the entry points that are missing.
bool loadPlugin(const std::string& given, Plugin& plugin, std::string& problem);

}  // namespace probe

#endif
