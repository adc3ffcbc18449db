#include "Simulation.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace probe {
namespace {

bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in.good() && out.good();
}

void removeDirectory(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(dir + "/" + name);
            }
        }
        closedir(d);
        for (const std::string& name : names) {
            unlink(name.c_str());
        }
    }
    rmdir(dir.c_str());
}

}  // namespace

bool Simulation::start(const std::string& installRoot, const std::string& topology,
                       std::string& problem) {
    const std::string simDir = installRoot + "/libexec/vxsim";
    if (access((simDir + "/vxdisk").c_str(), X_OK) != 0) {
        problem = "the simulated volume manager is not at " + simDir;
        return false;
    }
    std::string topologyPath = topology;
    if (topologyPath.empty()) {
        const std::string example = installRoot + "/share/vxsim/example.topology";
        char dirTemplate[] = "/tmp/mpio-probe.XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) {
            problem = std::string("cannot make a private folder: ") + std::strerror(errno);
            return false;
        }
        privateDir_ = dirTemplate;
        topologyPath = privateDir_ + "/topology";
        if (!copyFile(example, topologyPath)) {
            problem = "cannot copy the example topology " + example;
            return false;
        }
    } else if (access(topologyPath.c_str(), R_OK) != 0) {
        problem = "cannot read topology " + topologyPath + ": " + std::strerror(errno);
        return false;
    }
    const char* path = std::getenv("PATH");
    const std::string searchPath = simDir + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    setenv("PATH", searchPath.c_str(), 1);
    setenv("VXSIM_TOPOLOGY", topologyPath.c_str(), 1);
    return true;
}

Simulation::~Simulation() {
    if (!privateDir_.empty()) {
        removeDirectory(privateDir_);
    }
}

}  // namespace probe
