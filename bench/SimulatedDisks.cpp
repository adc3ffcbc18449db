/*
 * Writes a topology file into a fresh folder under /tmp and points PATH and VXSIM_TOPOLOGY at the
 * simulator; the destructor undoes both and deletes the file, then the folder. The environment
 * belongs to the whole process, so only one object should live at a time.
 */
#include "SimulatedDisks.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

SimulatedDisks::SimulatedDisks(int count) {
    char dirTemplate[] = "/tmp/vxdmp-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = dirTemplate;
    std::ofstream topology(dir_ + "/topology");
    for (int i = 0; i < count; ++i) {
        const std::string name = "emc0_" + std::to_string(1000 + i);
        names_.push_back(name);
        topology << "disk " << name << " auto:cdsdisk " << name << " datadg online\n"
                 << "path " << name << " sd" << i << "a ENABLED(A) PRIMARY c0 EMC emc0\n"
                 << "path " << name << " sd" << i << "b ENABLED SECONDARY c1 EMC emc0\n";
    }
    // Closing flushes the buffered lines, so that a command started later reads the whole file.
    topology.close();
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (std::string(VXSIM_DIR) + ":" + savedPath_).c_str(), 1);
    setenv("VXSIM_TOPOLOGY", (dir_ + "/topology").c_str(), 1);
}

SimulatedDisks::~SimulatedDisks() {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("VXSIM_TOPOLOGY");
    unlink((dir_ + "/topology").c_str());
    rmdir(dir_.c_str());
}
