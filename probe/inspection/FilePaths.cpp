// SPDX-License-Identifier: Apache-2.0
#include "FilePaths.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace probe {

// Resolves, splits and searches path strings; the functions share no state and hand back new
// strings. When realpath fails, the input comes back unchanged, so a caller cannot tell failure
// from a path already resolved.
std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string firstOnSearchPath(const std::string& searchPath, const std::string& program) {
    size_t start = 0;
    // The bound is <= so that an empty last entry counts: for "/bin:" the second pass has start 5
    // and size 5, and yields ".". An empty list likewise gives one pass over the current folder.
    while (start <= searchPath.size()) {
        size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        const std::string folder = end > start ? searchPath.substr(start, end - start) : ".";
        std::string candidate = folder + "/" + program;
        // As the shell finds a command: an executable regular file, not a
        // folder of the name.
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

}  // namespace probe
