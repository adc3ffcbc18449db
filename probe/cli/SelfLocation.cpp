// SPDX-License-Identifier: Apache-2.0
#include "SelfLocation.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "FilePaths.h"

namespace probe {

bool programDirectory(const char* argv0, std::string& directory, std::string& problem) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        directory = directoryOf(std::string(self, static_cast<size_t>(length)));
        return true;
    }
    const std::string name = argv0 != nullptr ? argv0 : "";
    const char* path = std::getenv("PATH");
    const std::string file = name.find('/') != std::string::npos
                                 ? name
                                 : firstOnSearchPath(path != nullptr ? path : "", name);
    char real[PATH_MAX];
    if (!file.empty() && realpath(file.c_str(), real) != nullptr) {
        directory = directoryOf(real);
        return true;
    }
    problem =
        "cannot tell where the probe is installed: /proc/self/exe cannot be read (is /proc "
        "mounted?) and the program name '" +
        name + "' names no file";
    return false;
}

}  // namespace probe
