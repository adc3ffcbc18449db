// SPDX-License-Identifier: Apache-2.0
#include "BenchFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "BareSpawn.h"

// Makes a folder or sets a variable in a constructor and undoes it in the destructor, so leaving
// the scope by any path cleans up. If mkdtemp fails, path_ stays empty, made() is false and
// nothing is removed later.
BenchFolder::BenchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vxdmp-bench.XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) {
        path_ = pattern;
    }
}

BenchFolder::~BenchFolder() {
    if (made()) {
        const char* args[] = {"/bin/rm", "-rf", path_.c_str(), nullptr};
        bareSpawnProgram(args[0], args);
    }
}

bool BenchFolder::write(const std::string& name, const std::string& text) const {
    const std::string path = file(name);
    std::ofstream(path, std::ios::binary) << text;
    const timespec settled[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    // This also fails when the file could not be created.
    return utimensat(AT_FDCWD, path.c_str(), settled, 0) == 0;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer.
    if (const char* was = std::getenv(name)) {
        previous_ = was;
    }
    setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
    // A variable that was set but empty is put back as empty, not removed.
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}
