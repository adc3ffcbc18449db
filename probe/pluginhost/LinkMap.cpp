/*
 * Finds the host's runtime among the libraries the dynamic loader holds, and tells whether it
 * defines the system function under the symbol for this build's string ABI. loadsInAHost takes the
 * path from runtimeLibraryPath and looks the symbol up in that library alone and its dependencies,
 * so a definition in the probe does not count.
 */
#include "LinkMap.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace probe {

std::string runtimeLibraryPath(void* pluginHandle) {
    link_map* map = nullptr;
    if (pluginHandle == nullptr || dlinfo(pluginHandle, RTLD_DI_LINKMAP, &map) != 0) {
        return "";
    }
    for (link_map* l = map; l != nullptr; l = l->l_next) {
        // Only the file name is compared, and as a prefix of 14 characters, so
        // "/opt/libPemraLib.so.1" matches too. Entries without a slash are skipped.
        const char* name = l->l_name != nullptr ? std::strrchr(l->l_name, '/') : nullptr;
        if (name != nullptr && std::strncmp(name + 1, "libPemraLib.so", 14) == 0) {
            return l->l_name;
        }
    }
    return "";
}

bool loadsInAHost(void* pluginHandle, std::string& loaderError) {
#if _GLIBCXX_USE_CXX11_ABI
    const char* needed = kSystemCxx11;
#else
    const char* needed = kSystemOld;
#endif
    const std::string runtime = runtimeLibraryPath(pluginHandle);
    if (runtime.empty()) {
        return true;
    }
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so the question itself
    // loads nothing. A handle obtained this way still takes a reference, which the dlclose below
    // gives back.
    void* handle = dlopen(runtime.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    const bool defined = handle != nullptr && dlsym(handle, needed) != nullptr;
    if (handle != nullptr) {
        dlclose(handle);
    }
    if (!defined) {
        // The loader's own words, and why only the probe got past them.
        loaderError = runtime + ": undefined symbol: " + needed +
                      " (a host cannot load the plug-in; the probe could only through its own "
                      "PemraProcess::system)";
    }
    return defined;
}

}  // namespace probe
