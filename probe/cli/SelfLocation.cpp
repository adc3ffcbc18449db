// SPDX-License-Identifier: Apache-2.0
#include "SelfLocation.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FilePaths.h"

namespace probe {

namespace {

// The file `argv0` names, a path or a name found on PATH, links resolved;
// empty when it names none.
std::string namedProgram(const char* argv0) {
    // A null `argv0` becomes an empty name here, since building a std::string from a null pointer
    // is undefined.
    const std::string name = argv0 != nullptr ? argv0 : "";
    const char* path = std::getenv("PATH");
    // A name with a slash, such as ./probe, is taken relative to the current folder; a bare one,
    // such as probe, is looked up on PATH.
    const std::string file = name.find('/') != std::string::npos
                                 ? name
                                 : firstOnSearchPath(path != nullptr ? path : "", name);
    char real[PATH_MAX];
    // `real` is read only once realpath has succeeded; before that it is uninitialised.
    return !file.empty() && realpath(file.c_str(), real) != nullptr ? real : "";
}

}  // namespace

// The caller owns the descriptor returned and closes it; `problem` is written only on failure.
int openOwnProgram(const char* argv0, std::string& problem) {
    // Opening the link reaches the running file even if its name has since been removed or given
    // to another file.
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const std::string named = namedProgram(argv0);
        fd = named.empty() ? -1 : open(named.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        problem = std::string("cannot open the probe's own program for the plug-in's process: ") +
                  std::strerror(errno);
    }
    return fd;
}

bool programDirectory(const char* argv0, std::string& directory, std::string& problem) {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        // readlink writes no terminating null, so the length it returned bounds the string.
        directory = directoryOf(std::string(self, static_cast<size_t>(length)));
        return true;
    }
    const std::string real = namedProgram(argv0);
    if (!real.empty()) {
        directory = directoryOf(real);
        return true;
    }
    const std::string name = argv0 != nullptr ? argv0 : "";
    problem =
        "cannot tell where the probe is installed: /proc/self/exe cannot be read (is /proc "
        "mounted?) and the program name '" +
        name + "' names no file";
    return false;
}

}  // namespace probe
