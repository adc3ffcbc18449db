/*
 * Builds a temporary directory with a topology file, then changes this process's environment so
 * that commands it starts find the simulated tools first and read their settings from VXSIM
 * variables. The environment belongs to the whole process, so objects of this class must not
 * overlap in time: each would overwrite the other's settings. Results come back through the log
 * file, which takeInvocations parses and then deletes.
 */
#include "SimulatedServer.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "PercentCoding.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

SimulatedServer::SimulatedServer(const std::string& topology) {
    char dirTemplate[] = "/tmp/vxdmp-e2e.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    dir_ = dirTemplate;
    topologyPath_ = dir_ + "/topology";
    logPath_ = dir_ + "/args.log";
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // command can read it.
    std::ofstream(topologyPath_, std::ios::binary) << topology;

    const char* path = std::getenv("PATH");
    // Copied into a string because the setenv below may invalidate the pointer from getenv.
    savedPath_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (std::string(VXSIM_DIR) + ":" + savedPath_).c_str(), 1);
    setenv("VXSIM_TOPOLOGY", topologyPath_.c_str(), 1);
    setenv("VXSIM_LOG", logPath_.c_str(), 1);
    unsetenv("VXSIM_FAULT");
}

SimulatedServer::~SimulatedServer() {
    setenv("PATH", savedPath_.c_str(), 1);
    unsetenv("VXSIM_TOPOLOGY");
    unsetenv("VXSIM_LOG");
    unsetenv("VXSIM_FAULT");
    if (DIR* d = opendir(dir_.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                // rmdir removes only an empty directory, so the files go first.
                unlink((dir_ + "/" + name).c_str());
            }
        }
        closedir(d);
    }
    rmdir(dir_.c_str());
}

std::string SimulatedServer::exampleTopology() {
    return readFile(EXAMPLE_TOPOLOGY);
}

std::string SimulatedServer::topologyText() const {
    return readFile(topologyPath_);
}

std::vector<std::vector<std::string>> SimulatedServer::takeInvocations() {
    std::vector<std::vector<std::string>> invocations;
    // A missing log reads as empty text and gives an empty list.
    std::istringstream log(readFile(logPath_));
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::vector<std::string> argv;
        std::string word;
        while (words >> word) {
            // Decoding comes after the split, so an argument logged as a%20b stays one argument.
            argv.push_back(vxsim::percentDecode(word));
        }
        invocations.push_back(argv);
    }
    unlink(logPath_.c_str());
    return invocations;
}

void SimulatedServer::injectFault(const std::string& fault) {
    if (fault.empty()) {
        unsetenv("VXSIM_FAULT");
    } else {
        setenv("VXSIM_FAULT", fault.c_str(), 1);
    }
}
