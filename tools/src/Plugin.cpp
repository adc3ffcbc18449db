/*
 * Opens a multipath plug-in as a shared library and fills a table with its entry points.
 * loadPlugin goes through dlopen, a check that a host could load it too, and one lookup per entry
 * point, and stops at the first failure with the reason in `problem`. The table is complete only
 * when it returns true; after a failed lookup the handle and the pointers found so far stay set.
 */
#include "Plugin.h"

#include <dlfcn.h>

#include "LoadDiagnosis.h"
#include "RuntimeSymbols.h"

namespace probe {
namespace {

// `Function` is deduced from the field passed in. dlsym checks the name alone, so the field's
// signature has to match the plug-in's.
template <typename Function>
bool resolve(void* handle, const char* name, Function& function, std::string& problem) {
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        problem = std::string("the plug-in has no entry point ") + name;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

bool loadPlugin(const std::string& path, Plugin& plugin, std::string& problem) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    plugin.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin.handle == nullptr) {
        // Read once and copied, because a second dlerror() would return null.
        const char* error = dlerror();
        const std::string reason = error != nullptr ? error : "unknown error";
        problem = "cannot load " + path + ": " + reason;
        const std::string advice = explainLoadFailure(path, reason);
        if (!advice.empty()) {
            problem += "\n" + advice.substr(0, advice.size() - 1);
        }
        return false;
    }
    std::string hostError;
    if (!loadsInAHost(plugin.handle, hostError)) {
        problem = "cannot load " + path + " as a host would: " + hostError + "\n" +
                  explainLoadFailure(path, hostError);
        // Takes off the last character of the advice or, when there is none, the line feed just
        // added.
        problem.pop_back();
        return false;
    }
    void* h = plugin.handle;
    return resolve(h, "getVendorName", plugin.getVendorName, problem) &&
           resolve(h, "init", plugin.init, problem) &&
           resolve(h, "refreshMPIO", plugin.refreshMPIO, problem) &&
           resolve(h, "isPartitionDevice", plugin.isPartitionDevice, problem) &&
           resolve(h, "getPartitionDevices", plugin.getPartitionDevices, problem) &&
           resolve(h, "getMPIODevices", plugin.getMPIODevices, problem) &&
           resolve(h, "isMPIODevice", plugin.isMPIODevice, problem) &&
           resolve(h, "getUnderlyingDevices", plugin.getUnderlyingDevices, problem) &&
           resolve(h, "deleteMPIODevice", plugin.deleteMPIODevice, problem);
}

}  // namespace probe
