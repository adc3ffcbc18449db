#include "Plugin.h"

#include <dlfcn.h>

#include "LinkMap.h"
#include "LoadDiagnosis.h"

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

}  // namespace

void* openPlugin(const std::string& path, std::string& loaderError) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        loaderError = error != nullptr ? error : "unknown error";
        return nullptr;
    }
    if (!loadsInAHost(handle, loaderError)) {
        return nullptr;
    }
    return handle;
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

bool loadPlugin(const std::string& path, Plugin& plugin, std::string& problem) {
    std::string reason;
    void* handle = openPlugin(path, reason);
    if (handle == nullptr) {
        problem = "cannot load " + path + ": " + reason;
        const std::string advice = explainLoadFailure(path, reason);
        if (!advice.empty()) {
            problem += "\n" + advice.substr(0, advice.size() - 1);
        }
        return false;
    }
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
