// SPDX-License-Identifier: Apache-2.0
#include "Plugin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ElfSymbols.h"
#include "LinkMap.h"
#include "LoadDiagnosis.h"
#include "ProcessState.h"
#include "RuntimeFile.h"
#include "TrustedPath.h"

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
std::string hostLoaderError(const std::string& file, const std::string& shown) {
    const std::string runtime = loadedLibraryNamed(runtimeFileName());
    if (runtime.empty()) {
        return "";
    }
    for (const StringAbi abi : neededRunners(file)) {
        std::string where;
        if (definitionOf(systemSymbol(abi), where) == nullptr) {
            char real[PATH_MAX];
            const std::string named =
                realpath(runtime.c_str(), real) != nullptr ? std::string(real) : runtime;
            return shown + ": undefined symbol: " + systemSymbol(abi) +
                   " (a host cannot load the plug-in: " + named +
                   " does not define it; the probe could load it only through its own "
                   "PemraProcess::system)";
        }
    }
    return "";
}

std::string fileKind(mode_t mode) {
    return S_ISFIFO(mode)   ? " (a FIFO)"
           : S_ISDIR(mode)  ? " (a folder)"
           : S_ISCHR(mode)  ? " (a character device)"
           : S_ISBLK(mode)  ? " (a block device)"
           : S_ISSOCK(mode) ? " (a socket)"
                            : "";
}

// Every mention of the name the loader was given, put back as `shown`.
std::string renamed(std::string text, const std::string& loaded, const std::string& shown) {
    for (size_t at = text.find(loaded); at != std::string::npos;
         at = text.find(loaded, at + shown.size())) {
        text.replace(at, loaded.size(), shown);
    }
    return text;
}

}  // namespace

std::string asFilePath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

std::string absoluteFilePath(const std::string& path) {
    std::string file = asFilePath(path);
    if (file[0] == '/') {
        return file;
    }
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) {
        return file;
    }
    return std::string(here) + "/" + (file.compare(0, 2, "./") == 0 ? file.substr(2) : file);
}

bool isPluginFile(const std::string& path, std::string& problem) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = path + ": not a regular file" + fileKind(info.st_mode);
        return false;
    }
    return true;
}

namespace {

// The plug-in's folder resolved and held, and the file in it checked: a
// regular file, and, run as root, one that only root could have put there
// (TrustedPath.h), both by the name given and by the file a link there
// leads to.
bool holdPluginFile(const std::string& file, const std::string& shown, common::TrustedFile& held,
                    struct stat& info, std::string& problem, bool& refused) {
    const auto failed = [&](const common::TrustedFile& walked) {
        problem = walked.error != 0 ? shown + ": " + std::strerror(walked.error) : problem;
        refused = walked.refused;
        return false;
    };
    if (!common::resolveTrusted(file, held, problem, true)) {
        return failed(held);
    }
    // O_NONBLOCK: a FIFO must not make the open wait for a writer.
    const common::UniqueFd fd(
        openat(held.folder.get(), held.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || fstat(fd.get(), &info) != 0) {
        problem = shown + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = shown + ": not a regular file" + fileKind(info.st_mode);
        return false;
    }
    // Where the name is a link, the file it leads to is held to the rule
    // too, with the folders above it.
    struct stat named {};
    if (fstatat(held.folder.get(), held.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(named.st_mode)) {
        return true;
    }
    common::TrustedFile target;
    return common::resolveTrusted(file, target, problem) || failed(target);
}

// The name the loader is given: through the held folder's descriptor,
// which stays open for the life of the process, since the loader resolves
// $ORIGIN through it; by name where /proc is missing, with `byName` saying
// so. Empty, with `problem`, when the file there is no longer the one held.
std::string nameToLoad(const std::string& file, const std::string& shown,
                       const common::TrustedFile& held, const struct stat& info,
                       std::string& byName, std::string& problem) {
    const std::string folder = "/proc/self/fd/" + std::to_string(held.folder.get());
    std::string loaded = folder + "/" + held.name;
    struct stat through {};
    if (stat(folder.c_str(), &through) != 0) {
        byName = "/proc is not mounted, so the folder could not be held while the plug-in loaded";
        return file;
    }
    if (stat(loaded.c_str(), &through) != 0 || through.st_ino != info.st_ino ||
        through.st_dev != info.st_dev) {
        problem = shown + ": the file was replaced while it was being loaded";
        return "";
    }
    return loaded;
}

}  // namespace

void* openPlugin(const std::string& file, const std::string& shown, std::string& loaderError,
                 std::string& byName, bool* refused) {
    common::TrustedFile held;
    struct stat info {};
    bool ruled = false;
    if (!holdPluginFile(file, shown, held, info, loaderError, ruled)) {
        if (refused != nullptr) {
            *refused = ruled;
        }
        return nullptr;
    }
    const std::string loaded = nameToLoad(file, shown, held, info, byName, loaderError);
    if (loaded.empty()) {
        return nullptr;
    }
    // Open for the life of the process: the loader resolves $ORIGIN, the
    // plug-in's folder, through it.
    held.folder.release();
    void* handle = nullptr;
    {
        // Where the program defines PemraProcess::system (the probe does,
        // runner/SystemDefinition.cpp), the plug-in binds to it here, and
        // each command it runs takes that hop to the runtime it loaded.
        // Its initialisers run in dlopen: what they do is its doing.
        const RunningCall running("its initialisers, in dlopen,");
        handle = dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
        const char* error = dlerror();
        loaderError = renamed(error != nullptr ? error : "unknown error", loaded, shown);
        return nullptr;
    }
    loaderError = hostLoaderError(file, shown);
    return loaderError.empty() ? handle : nullptr;
}

std::string resolveEntryPoints(void* handle, Plugin& plugin) {
    std::string missing;
#define MPIO_RESOLVE_ENTRY_POINT(name, shape) resolve(handle, #name, plugin.name, missing);
    MPIO_ENTRY_POINTS(MPIO_RESOLVE_ENTRY_POINT)
#undef MPIO_RESOLVE_ENTRY_POINT
    plugin.handle = handle;
    return missing;
}

std::string loadFailure(const std::string& shown, const std::string& file,
                        const std::string& reason) {
    // The loader's message starts with the path, which the probe's own
    // words name already.
    const std::string own = shown + ": ";
    const std::string message =
        reason.compare(0, own.size(), own) == 0 ? reason.substr(own.size()) : reason;
    std::string problem = "cannot load " + shown + ": " + message;
    const std::string advice = explainLoadFailure(file, reason);
    if (!advice.empty()) {
        problem += "\n" + advice.substr(0, advice.size() - 1);
    }
    return problem;
}

std::string missingEntryPoints(const std::string& missing) {
    return (missing.find(',') == std::string::npos ? "the plug-in has no entry point "
                                                   : "the plug-in has no entry points ") +
           missing;
}

bool loadPlugin(const std::string& given, Plugin& plugin, std::string& problem) {
    const std::string shown = asFilePath(given);
    const std::string file = absoluteFilePath(given);
    std::string reason;
    std::string byName;
    void* handle = openPlugin(file, shown, reason, byName);
    if (handle == nullptr) {
        problem = loadFailure(shown, file, reason);
        return false;
    }
    plugin.path = shown;
    const std::string missing = resolveEntryPoints(handle, plugin);
    if (!missing.empty()) {
        problem = missingEntryPoints(missing);
        return false;
    }
    return true;
}

}  // namespace probe
