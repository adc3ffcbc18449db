// SPDX-License-Identifier: Apache-2.0
#include "Plugin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "LinkMap.h"
#include "LoadDiagnosis.h"
#include "NeededRunner.h"
#include "RunningCall.h"

#ifndef MPIO_PROBE_RUNTIME_FILE
#error "MPIO_PROBE_RUNTIME_FILE names the host runtime's file"
#endif

namespace probe {
namespace {

template <typename Function>
void resolve(void* handle, const char* name, Function& function, std::string& missing) {
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    function = reinterpret_cast<Function>(symbol);
}

// The loader's error for a plug-in whose runtime lacks what it needs, or
// empty when a host could load it.
std::string hostLoaderError(void* handle, const std::string& path) {
    const std::string runtime = loadedLibraryNamed(handle, runtimeFileName());
    if (runtime.empty()) {
        return "";
    }
    void* library = dlopen(runtime.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    std::string error;
    for (const StringAbi abi : neededRunners(path)) {
        if (library == nullptr || dlsym(library, systemSymbol(abi)) == nullptr) {
            error = path + ": undefined symbol: " + systemSymbol(abi) +
                    " (a host cannot load the plug-in: " + runtime +
                    " does not define it; the probe could only through its own "
                    "PemraProcess::system)";
            break;
        }
    }
    if (library != nullptr) {
        dlclose(library);
    }
    return error;
}

}  // namespace

const char* runtimeFileName() {
    return MPIO_PROBE_RUNTIME_FILE;
}

std::string asFilePath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

bool isPluginFile(const std::string& path, std::string& problem) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = path + ": not a regular file" +
                  (S_ISFIFO(info.st_mode)  ? " (a FIFO)"
                   : S_ISDIR(info.st_mode) ? " (a folder)"
                                           : "");
        return false;
    }
    return true;
}

void* openPlugin(const std::string& given, std::string& loaderError) {
    const std::string path = asFilePath(given);
    if (!isPluginFile(path, loaderError)) {
        return nullptr;
    }
    void* handle = nullptr;
    {
        // The plug-in's initialisers run in dlopen: what they do is the
        // plug-in's doing.
        const RunningCall running("its initialisers, in dlopen,");
        try {
            handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        } catch (...) {
            loaderError = "an initialiser of the plug-in threw an exception";
            return nullptr;
        }
    }
    if (handle == nullptr) {
        const char* error = dlerror();
        loaderError = error != nullptr ? error : "unknown error";
        return nullptr;
    }
    loaderError = hostLoaderError(handle, path);
    return loaderError.empty() ? handle : nullptr;
}

std::string resolveEntryPoints(void* handle, Plugin& plugin) {
    std::string missing;
    resolve(handle, "getVendorName", plugin.getVendorName, missing);
    resolve(handle, "init", plugin.init, missing);
    resolve(handle, "refreshMPIO", plugin.refreshMPIO, missing);
    resolve(handle, "isPartitionDevice", plugin.isPartitionDevice, missing);
    resolve(handle, "getPartitionDevices", plugin.getPartitionDevices, missing);
    resolve(handle, "getMPIODevices", plugin.getMPIODevices, missing);
    resolve(handle, "isMPIODevice", plugin.isMPIODevice, missing);
    resolve(handle, "getUnderlyingDevices", plugin.getUnderlyingDevices, missing);
    resolve(handle, "deleteMPIODevice", plugin.deleteMPIODevice, missing);
    plugin.handle = handle;
    return missing;
}

bool loadPlugin(const std::string& given, Plugin& plugin, std::string& problem) {
    const std::string path = asFilePath(given);
    std::string reason;
    void* handle = openPlugin(path, reason);
    if (handle == nullptr) {
        // The loader's message starts with the path, which the probe's own
        // words name already.
        const std::string own = path + ": ";
        const std::string message =
            reason.compare(0, own.size(), own) == 0 ? reason.substr(own.size()) : reason;
        problem = "cannot load " + path + ": " + message;
        const std::string advice = explainLoadFailure(path, reason);
        if (!advice.empty()) {
            problem += "\n" + advice.substr(0, advice.size() - 1);
        }
        return false;
    }
    plugin.path = path;
    const std::string missing = resolveEntryPoints(handle, plugin);
    if (!missing.empty()) {
        problem = (missing.find(',') == std::string::npos ? "the plug-in has no entry point "
                                                          : "the plug-in has no entry points ") +
                  missing;
        return false;
    }
    return true;
}

}  // namespace probe
