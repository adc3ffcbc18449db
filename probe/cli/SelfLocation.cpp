// SPDX-License-Identifier: Apache-2.0
#include "SelfLocation.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

namespace probe {
namespace {

std::string folderOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// The executable file `name` as the shell would have found it on PATH.
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        std::string candidate =
            (end > start ? dirs.substr(start, end - start) : std::string(".")) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

}  // namespace

bool programDirectory(const char* argv0, std::string& directory, std::string& problem) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        directory = folderOf(std::string(self, static_cast<size_t>(length)));
        return true;
    }
    const std::string name = argv0 != nullptr ? argv0 : "";
    const std::string file = name.find('/') != std::string::npos ? name : onPath(name);
    char real[PATH_MAX];
    if (!file.empty() && realpath(file.c_str(), real) != nullptr) {
        directory = folderOf(real);
        return true;
    }
    problem =
        "cannot tell where the probe is installed: /proc/self/exe cannot be read (is /proc "
        "mounted?) and the program name '" +
        name + "' names no file";
    return false;
}

}  // namespace probe
